/*
 * Buffers writes for a temporary file created beside the target, then replaces the target with it
 * by rename, so readers see either the old file or the whole new one. Open must come first; Write
 * fills a buffer of up to 64 KiB and flushes it to the descriptor; Commit flushes, syncs, closes,
 * renames and syncs the folder. Each failure records the first error and removes the temporary
 * file. ReadWholeFile is a separate whole-file read that retries interrupted reads.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/file_utils.h"
#include "platform/temp_files.h"

namespace harlowen {

namespace {

constexpr size_t kBufferSize = 1 << 16;

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Fail(const std::string& what) {
  // Only the first failure's text is kept, and errno is read here, so Fail must run straight after
  // the failing call.
  if (!failed_) error_ = what + " " + tempPath_ + ": " + std::strerror(errno);
  failed_ = true;
  return false;
}

bool AtomicFileWriter::Open(const std::string& path, mode_t mode, bool keepMode) {
  Abort();
  path_ = path;
  error_.clear();
  failed_ = false;
  buffer_.clear();
  // Same folder keeps the later rename on one file system; 0600 hides partial contents until
  // fchmod.
  TempFile temp = CreateTempBeside(ParentFolder(path), path.substr(path.rfind('/') + 1), 0600);
  fd_ = temp.fd;
  tempPath_ = temp.path;
  if (fd_ < 0) {
    tempPath_.clear();
    error_ = "create temporary file beside " + path + ": " + temp.error;
    failed_ = true;
    return false;
  }
  struct stat st;
  // When the target does not exist yet, the given mode stays.
  if (keepMode && stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  if (fchmod(fd_, mode) != 0) return Fail("chmod");
  return true;
}

bool AtomicFileWriter::FlushBuffer() {
  if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail("write");
  buffer_.clear();
  return true;
}

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (fd_ < 0 || failed_) return false;
  // Example: 60000 buffered plus 10000 new exceeds 65536, so the buffer is flushed first; a single
  // chunk over 65536 is written at once.
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!FlushBuffer()) return false;
    if (bytes.size() > kBufferSize) {
      buffer_.assign(bytes);
      return FlushBuffer();
    }
  }
  buffer_.append(bytes);
  return true;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  if (failed_ || !FlushBuffer() || ::fsync(fd_) != 0) {
    if (!failed_) Fail("sync");
    Abort();
    return false;
  }
  // Close can report delayed write errors, so a failure here still abandons the rename.
  if (::close(fd_) != 0) {
    fd_ = -1;
    Fail("close");
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  fd_ = -1;
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    Fail("rename");
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  tempPath_.clear();
  // The rename itself must reach the disk too.
  int dir = ::open(ParentFolder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void AtomicFileWriter::Abort() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
  }
  buffer_.clear();
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode, std::string* error) {
  AtomicFileWriter w;
  bool ok = w.Open(path, mode) && w.Write(bytes) && w.Commit();
  if (!ok && error != nullptr) *error = w.Error();
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved because close may overwrite errno, which callers read.
      const int why = errno;
      ::close(fd);
      errno = why;
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace harlowen
