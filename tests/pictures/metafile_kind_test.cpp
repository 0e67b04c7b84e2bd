/*
 * Checks DetectMetafileKind against a table of byte strings. The table holds placeable and
 * standard WMF, EMF, the same files with one byte changed or cut short, empty input and a JPEG
 * header. Each changed, cut or foreign input must come out Unknown.
 */
#include "pictures/metafile_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "support/metafile_makers.h"

namespace harlowen {
namespace {

TEST(DetectMetafileKind, Table) {
  const std::string wmf = test::MakeWmf(20, 10, {});
  const std::string emf = test::MakeEmf(20, 10, {});
  std::string standard = wmf.substr(22);  // without the placeable header
  std::string disk = standard;
  // The standard header with its first byte set to 2, which the table names the on-disk form.
  disk[0] = 2;
  std::string emfWithoutSignature = emf;
  // Changes one byte of the EMF signature.
  emfWithoutSignature[41] = 'X';
  std::string notFirstRecord = emf;
  // The first record's type no longer matches that of the file's first record.
  notFirstRecord[0] = 2;
  const struct {
    const char* name;
    std::string bytes;
    MetafileKind kind;
  } cases[] = {
      {"placeable WMF", wmf, MetafileKind::Wmf},
      {"standard WMF in memory", standard, MetafileKind::Wmf},
      {"standard WMF on disk", disk, MetafileKind::Wmf},
      {"EMF", emf, MetafileKind::Emf},
      {"EMF without its signature", emfWithoutSignature, MetafileKind::Unknown},
      {"EMF not starting with its header", notFirstRecord, MetafileKind::Unknown},
      {"placeable key alone", wmf.substr(0, 4), MetafileKind::Unknown},
      {"standard header cut short", standard.substr(0, 17), MetafileKind::Unknown},
      {"EMF cut before its signature", emf.substr(0, 43), MetafileKind::Unknown},
      {"empty", "", MetafileKind::Unknown},
      {"JPEG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0", 20),
       MetafileKind::Unknown},
  };
  // Each cut case ends just short of what detection needs, so a short buffer must give Unknown.
  for (const auto& c : cases) {
    EXPECT_EQ(DetectMetafileKind(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.kind)
        << c.name;
  }
}

}  // namespace
}  // namespace harlowen
