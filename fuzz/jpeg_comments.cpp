// Loads any bytes as a JPEG file's comments, sets the name/value block, saves and loads again:
// the saved comments must read back as they were kept, and a refused save must leave the file
// byte for byte as it was.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pictures/jpeg_comments.h"
#include "platform/atomic_file.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    dir += "/harlowen-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    return dir + "/f.jpg";
  }();
  return path;
}

std::vector<std::string> Texts(const harlowen::TJpegComments& c) {
  std::vector<std::string> texts;
  for (const harlowen::TJpegComment& node : c.Comments()) texts.push_back(node.text);
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FilePath();
  const std::string original(reinterpret_cast<const char*>(data), size);
  if (!harlowen::WriteFileAtomic(path, original)) std::abort();

  harlowen::TJpegComments comments;
  if (!comments.Load(path)) return 0;
  harlowen::TNameValueList list;
  int created = 0;
  comments.GetNameValues(list, created);
  comments.SetNameValue(list, "Subject", "fuzz");
  comments.SetNameValueInt(list, "Number", static_cast<int64_t>(size));
  comments.StoreNameValues(list);
  const std::vector<std::string> kept = Texts(comments);

  if (!comments.Save(path)) {
    std::string now;
    if (!harlowen::ReadWholeFile(path, now) || now != original) std::abort();
    return 0;
  }
  harlowen::TJpegComments again;
  if (!again.Load(path) || Texts(again) != kept) std::abort();
  return 0;
}
