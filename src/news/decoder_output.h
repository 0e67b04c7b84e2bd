#pragma once
// Where the article decoder puts a file's bytes. The decoder buffers; an output only stores.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace harlowen {

class TDecoderOutput {
 public:
  virtual ~TDecoderOutput() = default;
  // Appends every byte; false when they were not all stored.
  virtual bool Write(const uint8_t* data, size_t length) = 0;
  // Cuts the output to `size` bytes; the next write goes there.
  virtual bool Truncate(int64_t size) = 0;
  // Bytes in the output.
  virtual int64_t Size() const = 0;
  // Ends the output; false when something written may not have been stored.
  virtual bool Close() = 0;
  // Why the last operation failed.
  virtual std::string Error() const = 0;
  // Its errno, 0 when none applies.
  virtual int ErrorNumber() const { return 0; }
};

// A file on disk, written with write(2) at its end.
class TFileOutput final : public TDecoderOutput {
 public:
  // A new file, refused when the name exists; with `append` an existing file (created when
  // missing) continued at its end. Symbolic links are never followed. Null with `error` set on
  // failure.
  static std::unique_ptr<TFileOutput> Open(const std::string& path, bool append, std::string* error,
                                           int* errorNumber = nullptr);
  // Takes over an open descriptor (a name reserved with O_EXCL), written from its end.
  static std::unique_ptr<TFileOutput> Adopt(int fd, std::string* error, int* errorNumber = nullptr);
  ~TFileOutput() override;

  bool Write(const uint8_t* data, size_t length) override;
  bool Truncate(int64_t size) override;
  int64_t Size() const override { return size_; }
  bool Close() override;
  std::string Error() const override { return error_; }
  int ErrorNumber() const override { return errorNumber_; }

 private:
  explicit TFileOutput(int fd, int64_t size) : fd_(fd), size_(size), written_(size) {}
  bool Fail(const char* what, int err);
  int fd_;
  int64_t size_;
  int64_t written_;  // bytes before this offset were handed to the disk already
  std::string error_;
  int errorNumber_ = 0;
};

// Bytes kept in a string owned by the caller; writes that would pass `limit` bytes fail.
class TMemoryOutput final : public TDecoderOutput {
 public:
  explicit TMemoryOutput(std::string* data, int64_t limit = -1) : data_(data), limit_(limit) {}
  bool Write(const uint8_t* bytes, size_t length) override;
  bool Truncate(int64_t size) override;
  int64_t Size() const override { return static_cast<int64_t>(data_->size()); }
  bool Close() override { return true; }
  std::string Error() const override { return error_; }
  int ErrorNumber() const override { return errorNumber_; }

 private:
  std::string* data_;
  int64_t limit_;
  std::string error_;
  int errorNumber_ = 0;
};

}  // namespace harlowen
