#include "news/decoder_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_utils.h"

namespace harlowen {

namespace {

// A finished file is synced before it is named: its bytes are handed to the disk as they come,
// in steps of this size, so that sync finds little left to write.
constexpr int64_t kWritebackStep = 256 * 1024;

std::string ErrorText(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

std::unique_ptr<TFileOutput> TFileOutput::Open(const std::string& path, bool append, std::string* error,
                                               int* errorNumber) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? 0 : O_EXCL);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    if (error != nullptr) *error = ErrorText(("open " + path).c_str(), err);
    if (errorNumber != nullptr) *errorNumber = err;
    return nullptr;
  }
  return Adopt(fd, error, errorNumber);
}

std::unique_ptr<TFileOutput> TFileOutput::Adopt(int fd, std::string* error, int* errorNumber) {
  struct stat st;
  int err = 0;
  if (fd < 0) {
    err = EBADF;
  } else if (::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_END) < 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;  // A device or a pipe cannot be cut back to a mark.
  }
  if (err != 0) {
    if (error != nullptr) *error = ErrorText("output", err);
    if (errorNumber != nullptr) *errorNumber = err;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TFileOutput>(new TFileOutput(fd, st.st_size));
}

TFileOutput::~TFileOutput() {
  if (fd_ >= 0) ::close(fd_);
}

bool TFileOutput::Fail(const char* what, int err) {
  error_ = ErrorText(what, err);
  errorNumber_ = err;
  return false;
}

bool TFileOutput::Write(const uint8_t* data, size_t length) {
  if (fd_ < 0) return Fail("write", EBADF);
  size_t written = 0;
  bool ok = WriteAll(fd_, data, length, &written);
  size_ += static_cast<int64_t>(written);
  if (!ok) return Fail("write", errno);
  if (size_ - written_ >= kWritebackStep) {
    // Starts the writing only; an error shows in the sync that makes the file durable.
    ::sync_file_range(fd_, written_, size_ - written_, SYNC_FILE_RANGE_WRITE);
    written_ = size_;
  }
  return true;
}

bool TFileOutput::Truncate(int64_t size) {
  if (fd_ < 0) return Fail("truncate", EBADF);
  if (size < 0 || size > size_) return Fail("truncate", EINVAL);
  if (::ftruncate(fd_, size) != 0) return Fail("truncate", errno);
  if (::lseek(fd_, size, SEEK_SET) < 0) return Fail("seek", errno);
  size_ = size;
  written_ = std::min(written_, size);
  return true;
}

bool TFileOutput::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  // close(2) reports a delayed write error (NFS, quota); EINTR still closed the descriptor.
  if (::close(fd) != 0 && errno != EINTR) return Fail("close", errno);
  return true;
}

bool TMemoryOutput::Write(const uint8_t* bytes, size_t length) {
  if (limit_ >= 0 && static_cast<int64_t>(data_->size() + length) > limit_) {
    error_ = "write: No space left on device";
    errorNumber_ = ENOSPC;
    return false;
  }
  data_->append(reinterpret_cast<const char*>(bytes), length);
  return true;
}

bool TMemoryOutput::Truncate(int64_t size) {
  if (size < 0 || size > static_cast<int64_t>(data_->size())) {
    error_ = "truncate: Invalid argument";
    errorNumber_ = EINVAL;
    return false;
  }
  data_->resize(static_cast<size_t>(size));
  return true;
}

}  // namespace harlowen
