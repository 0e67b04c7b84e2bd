// Loads any bytes as a JPEG file's comments, sets the name/value block, saves and loads again:
// the saved comments must read back as they were kept, and a refused save must leave the file
// byte for byte as it was.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pictures/jpeg_comments.h"
#include "platform/atomic_file.h"

namespace {

// A private folder for the file and the saves' temporary files, removed at exit.
class ScratchFolder {
 public:
  ScratchFolder() {
    folder_ = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    folder_ += "/harlowen-fuzz-XXXXXX";
    if (mkdtemp(folder_.data()) == nullptr) std::abort();
    file_ = folder_ + "/f.jpg";
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  const std::string& file() const { return file_; }

 private:
  std::string folder_;
  std::string file_;
};

const std::string& FilePath() {
  static ScratchFolder scratch;
  return scratch.file();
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
