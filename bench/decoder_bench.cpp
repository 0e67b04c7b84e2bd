// The article decoder through the line path the download uses (ScanHeaderLine, then
// DecodeLine), in MB/s of decoded output per core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "news/decoder.h"
#include "news/file_finisher.h"
#include "news/jpeg_virus_check.h"
#include "news/line_codecs.h"
#include "platform/file_utils.h"
#include "platform/temp_files.h"
// The plain reference encoders the decoder tests use.
#include "../tests/news/decoder_test_support.h"

namespace harlowen {
namespace {

constexpr size_t kFileSize = 8 << 20;

// Counts the bytes and keeps none: the figures are the decoder's, not the disk's.
class TNullOutput final : public TDecoderOutput {
 public:
  bool Write(const uint8_t*, size_t length) override {
    size_ += static_cast<int64_t>(length);
    return true;
  }
  bool Truncate(int64_t size) override {
    size_ = size;
    return true;
  }
  int64_t Size() const override { return size_; }
  bool Close() override { return true; }
  std::string Error() const override { return ""; }

 private:
  int64_t size_ = 0;
};

// Takes every byte it is fed: the staging cost without the picture decoding.
class TNullPreview final : public TJpegPreview {
 public:
  void Start() override {}
  bool Feed(uint8_t*, size_t* length) override {
    *length = 0;
    return true;
  }
  void Finish() override {}
  bool PictureStarted() const override { return true; }
};

// Random file bytes; a JPEG's start when asked, and never the exploit's marker.
std::string FileBytes(bool jpeg) {
  std::mt19937_64 rng(42);
  std::string data(kFileSize, '\0');
  for (size_t i = 0; i < data.size(); i += 8) {
    uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < data.size(); ++k) data[i + k] = static_cast<char>(v >> (8 * k));
  }
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (static_cast<uint8_t>(data[i]) == 0xFF && static_cast<uint8_t>(data[i + 1]) == 0xFE) data[i + 1] = 0;
  }
  if (jpeg) {
    data[0] = static_cast<char>(0xFF);
    data[1] = static_cast<char>(0xD8);
  }
  return data;
}

std::vector<std::string> YencLines(const std::string& data, size_t lineLength) {
  return test::YencEncode(data, lineLength);
}

std::vector<std::string> UuLines(const std::string& data) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < data.size(); at += 45) lines.push_back(test::UuEncodeLine(std::string_view(data).substr(at, 45)));
  return lines;
}

std::vector<std::string> Base64Lines(const std::string& data) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < data.size(); at += 57) lines.push_back(test::Base64Encode(std::string_view(data).substr(at, 57)));
  return lines;
}

void RunLines(benchmark::State& state, const std::vector<std::string>& lines, int32_t mode, const char* name) {
  TDecoder decoder(std::make_unique<TNullPreview>());
  int64_t bytes = 0;
  for (auto _ : state) {
    decoder.OpenOutputStream(std::make_unique<TNullOutput>(), name, false, mode == kModeBase64);
    decoder.SetEncoding(mode);
    for (const auto& line : lines) {
      if (!decoder.ScanHeaderLine(line)) decoder.DecodeLine(line);
    }
    bytes += decoder.TotalBytes();
    decoder.CloseOutput();
  }
  state.SetBytesProcessed(bytes);
}

void BM_DecodeYenc128(benchmark::State& state) {
  static const auto lines = YencLines(FileBytes(false), 128);
  RunLines(state, lines, kModeYenc, "file.bin");
}
BENCHMARK(BM_DecodeYenc128)->Unit(benchmark::kMillisecond);

void BM_DecodeYenc256(benchmark::State& state) {
  static const auto lines = YencLines(FileBytes(false), 256);
  RunLines(state, lines, kModeYenc, "file.bin");
}
BENCHMARK(BM_DecodeYenc256)->Unit(benchmark::kMillisecond);

// A JPEG: the exploit check looks at every byte and the preview staging copies them (to a
// preview that takes them without decoding).
void BM_DecodeYenc128Jpeg(benchmark::State& state) {
  static const auto lines = YencLines(FileBytes(true), 128);
  RunLines(state, lines, kModeYenc, "file.jpg");
}
BENCHMARK(BM_DecodeYenc128Jpeg)->Unit(benchmark::kMillisecond);

void BM_DecodeUu(benchmark::State& state) {
  static const auto lines = UuLines(FileBytes(false));
  RunLines(state, lines, kModeUuXx, "file.bin");
}
BENCHMARK(BM_DecodeUu)->Unit(benchmark::kMillisecond);

void BM_DecodeBase64(benchmark::State& state) {
  static const auto lines = Base64Lines(FileBytes(false));
  RunLines(state, lines, kModeBase64, "file.bin");
}
BENCHMARK(BM_DecodeBase64)->Unit(benchmark::kMillisecond);

// The yEnc line decoder alone, each implementation.
void BM_YencKernel128(benchmark::State& state, YencKernel kernel) {
  static const auto lines = YencLines(FileBytes(false), 128);
  if (!YencKernelSupported(kernel)) {
    state.SkipWithError("not supported by this processor");
    return;
  }
  std::vector<uint8_t> out(256);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& line : lines) {
      bytes += static_cast<int64_t>(DecodeYencDataWith(kernel, line.data(), line.size(), out.data()));
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK_CAPTURE(BM_YencKernel128, scalar, YencKernel::kScalar)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YencKernel128, sse2, YencKernel::kSse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_YencKernel128, avx512, YencKernel::kAvx512)->Unit(benchmark::kMillisecond);

// The exploit check alone, over 126-byte chunks of a JPEG.
void BM_ExploitCheck(benchmark::State& state) {
  static const std::string data = FileBytes(true);
  int64_t bytes = 0;
  for (auto _ : state) {
    JpegVirusState virus;
    JpegVirusReset(virus);
    for (size_t at = 0; at + 126 <= data.size(); at += 126) {
      benchmark::DoNotOptimize(JpegVirusCheckBuffer(virus, reinterpret_cast<const uint8_t*>(data.data()) + at, 126));
    }
    bytes += static_cast<int64_t>(data.size() / 126 * 126);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ExploitCheck)->Unit(benchmark::kMillisecond);

// The lines decoded into the file `name` in `folder` (or into `fd`, a name reserved there);
// false when it could not be opened.
bool DecodeToFile(TDecoder& decoder, const std::vector<std::string>& lines, const std::string& folder,
                  const std::string& name, int fd, int64_t* bytes) {
  if (!decoder.OpenOutputEx(folder, name, false, fd)) return false;
  decoder.SetEncoding(kModeYenc);
  for (const auto& line : lines) {
    if (!decoder.ScanHeaderLine(line)) decoder.DecodeLine(line);
  }
  *bytes += decoder.TotalBytes();
  decoder.CloseOutput();
  return true;
}

// The same yEnc lines into a real file (page cache), through the file output; with `digest`
// the contents digest for the duplicate database is taken as the bytes are written.
void RunYencToFile(benchmark::State& state, bool digest) {
  static const auto lines = YencLines(FileBytes(false), 128);
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr ? tmp : "/tmp";
  std::string name = "harlowen-bench-" + std::to_string(::getpid()) + ".bin";
  TDecoder decoder;
  decoder.SetContentDigest(digest);
  int64_t bytes = 0;
  for (auto _ : state) {
    ::unlink((folder + "/" + name).c_str());
    if (!DecodeToFile(decoder, lines, folder, name, -1, &bytes)) {
      state.SkipWithError("cannot open the output file");
      break;
    }
  }
  ::unlink((folder + "/" + name).c_str());
  state.SetBytesProcessed(bytes);
}

// What a person waits for until the files are there, as the worker does it: each file decoded
// into a temporary file on this thread, then handed to a finisher that syncs it, names it and
// syncs its folder while the next one is decoded (argument 1), or named on this thread before
// the next one begins (argument 0). An iteration is a batch of files, all named.
void BM_DecodeYenc128ToDurableFile(benchmark::State& state) {
  static const auto lines = YencLines(FileBytes(false), 128);
  constexpr int kBatch = 8;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp != nullptr ? tmp : "/tmp") + "/harlowen-bench-" + std::to_string(::getpid());
  if (::mkdir(folder.c_str(), 0700) != 0) {
    state.SkipWithError("cannot make the output folder");
    return;
  }
  TDecoder decoder;
  TFileFinisher finisher;
  std::atomic<bool> failed{false};
  int64_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      TempFile temp = CreateTempBeside(folder, "file.bin");
      if (temp.fd < 0 || !DecodeToFile(decoder, lines, folder, temp.name, temp.fd, &bytes)) {
        state.SkipWithError("cannot open the output file");
        break;
      }
      auto publish = [&folder, &failed, name = temp.name, i] {
        PublishedFile published = PublishFile(folder, name, "file" + std::to_string(i) + ".bin");
        if (!published.ok) failed = true;
        ::unlink(JoinPath(folder, published.name).c_str());
      };
      if (state.range(0) != 0) {
        finisher.Post(publish);
      } else {
        publish();
      }
    }
    finisher.Drain();
  }
  finisher.Drain();
  RemoveTempFiles(folder);
  ::rmdir(folder.c_str());
  if (failed.load()) state.SkipWithError("a file could not be named");
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DecodeYenc128ToDurableFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeYenc128ToFile(benchmark::State& state) { RunYencToFile(state, false); }
BENCHMARK(BM_DecodeYenc128ToFile)->Unit(benchmark::kMillisecond);

void BM_DecodeYenc128ToFileDigest(benchmark::State& state) { RunYencToFile(state, true); }
BENCHMARK(BM_DecodeYenc128ToFileDigest)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace harlowen

BENCHMARK_MAIN();
