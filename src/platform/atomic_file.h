#pragma once
// Safe replacement of a file: everything is written to a temporary file in the same folder,
// flushed, synced and renamed over the old one. On any failure the old file stays as it was and
// the temporary file is removed.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace harlowen {

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();  // Abandons an uncommitted file.

  // Starts a new version of `path`. `mode` applies to a new file; with `keepMode` an existing
  // file's permission bits are kept instead.
  bool Open(const std::string& path, mode_t mode = 0644, bool keepMode = false);
  bool Write(std::string_view bytes);
  // Flushes, syncs, renames over the target and syncs the folder. False leaves the old file.
  bool Commit();
  void Abort();
  // The reason for the last failure ("write /x/y.tmp: No space left on device").
  const std::string& Error() const { return error_; }

 private:
  bool Fail(const std::string& what);
  bool FlushBuffer();
  int fd_ = -1;
  std::string path_;
  std::string tempPath_;
  std::string buffer_;
  std::string error_;
  bool failed_ = false;
};

// One-shot form of AtomicFileWriter. On failure `error` (when given) says why.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0644,
                     std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read, errno then saying why.
bool ReadWholeFile(const std::string& path, std::string& out);

}  // namespace harlowen
