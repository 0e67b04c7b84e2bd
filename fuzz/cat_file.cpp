// .cat files come from anywhere (made here, on Windows, or by hand): any bytes load without
// harm, the table always holds a bank, and a saved table loads back and saves to the same file.
// A file whose load passed anything over is never saved over.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/atomic_file.h"
#include "platform/settings_store.h"
#include "sorter/category_table.h"
#include "support/temp_folder.h"

namespace {

const std::string& TempFolder() {
  static const std::string& folder = [] () -> const std::string& {
    const std::string& made = harlowen::fuzz::TempFolder("cat_file");
    harlowen::SettingsStoreSetPath(made + "/registry.ini");
    return made;
  }();
  return folder;
}

// A profile file holds one line per value: the store writes NUL, CR and LF as blanks, and
// blanks around a value are trimmed when it is read back.
std::string Flat(std::string text) {
  for (char& c : text) {
    if (c == '\0' || c == '\r' || c == '\n') c = ' ';
  }
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string Dump() {
  using namespace harlowen;
  std::string out;
  CatLockHold hold;
  for (int i = 0; i < CatCount(); ++i) {
    const CategoryRecord* r = CatLiveRecord(i);
    if (r == nullptr) continue;
    out += Flat(r->bank) + '\1' + Flat(r->name) + '\1' + Flat(r->path) + '\1' + std::to_string(r->moveKey) + '\1' +
           std::to_string(r->copyKey) + '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace harlowen;
  const std::string folder = TempFolder();
  const std::string input = folder + "/input.cat";
  const std::string saves[3] = {folder + "/first.cat", folder + "/second.cat", folder + "/third.cat"};
  for (const std::string& save : saves) ::unlink(save.c_str());
  if (!WriteFileAtomic(input, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  CatInit();
  CatReset();
  std::string fault;
  if (!CatLoad("glimmerd", input, &fault)) std::abort();
  if (!fault.empty()) {
    std::string after;
    if (CatSave("glimmerd", input) || !ReadWholeFile(input, after) ||
        after != std::string_view(reinterpret_cast<const char*>(data), size)) {
      std::abort();
    }
  }
  if (CatCount() < 1 || CatCount() > kCategorySlots || CatBankNames().empty()) std::abort();
  for (const std::string& bank : CatBankNames()) CatCategoryLabels(bank);
  const std::string loaded = Dump();
  // The first save may still change texts (blanks for line ends); from then on a save loads
  // back to the same table and saves to the same file.
  for (const std::string& save : saves) {
    if (!CatSave("glimmerd", save) || !CatLoad("glimmerd", save) || Dump() != loaded) std::abort();
  }
  std::string second, third;
  if (!ReadWholeFile(saves[1], second) || !ReadWholeFile(saves[2], third) || second != third) std::abort();
  return 0;
}
