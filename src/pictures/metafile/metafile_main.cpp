// harlowen-metafile: reads a WMF or EMF file on stdin and writes it as SVG to stdout.
// The parsers are old C code reading strangers' bytes; running them here, under tight limits,
// means a crash or a hang costs one blank view, never the program.
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictures/metafile_kind.h"

namespace {

constexpr size_t kMaxInput = size_t{64} << 20;
constexpr rlim_t kCpuSeconds = 10;
constexpr rlim_t kAddressSpace = rlim_t{1} << 30;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void SetLimit(int resource, rlim_t value) {
  rlimit r{value, value};
  setrlimit(resource, &r);
}

void LimitOurselves() {
  SetLimit(RLIMIT_CPU, kCpuSeconds);
  SetLimit(RLIMIT_CORE, 0);
  SetLimit(RLIMIT_FSIZE, 0);  // nothing to write but stdout
  if (!kSanitized) SetLimit(RLIMIT_AS, kAddressSpace);
}

bool ReadAll(int fd, std::vector<uint8_t>& out) {
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (out.size() + static_cast<size_t>(n) > kMaxInput) return false;
    out.insert(out.end(), buf, buf + n);
  }
}

bool WriteAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int ConvertWmf(std::vector<uint8_t>& in) {
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_svg_function;
  wmfAPI* api = nullptr;
  const unsigned long flags =
      WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    if (api != nullptr) wmf_api_destroy(api);
    return 2;
  }
  int status = 2;
  wmf_svg_t* svg = WMF_SVG_GetData(api);
  wmfD_Rect bbox;
  unsigned int width = 0;
  unsigned int height = 0;
  if (wmf_mem_open(api, in.data(), static_cast<long>(in.size())) == wmf_E_None) {
    if (wmf_scan(api, 0, &bbox) == wmf_E_None &&
        wmf_display_size(api, &width, &height, 72, 72) == wmf_E_None && width > 0 &&
        height > 0) {
      svg->out = wmf_stream_create(api, nullptr);
      svg->Description = const_cast<char*>("harlowen");
      svg->bbox = bbox;
      svg->width = width;
      svg->height = height;
      if (svg->out != nullptr) {
        const bool played = wmf_play(api, 0, &bbox) == wmf_E_None;
        char* text = nullptr;
        unsigned long length = 0;
        wmf_stream_destroy(api, svg->out, &text, &length);
        svg->out = nullptr;
        if (played && text != nullptr && length > 0 && WriteAll(text, length)) status = 0;
        // The memory stream's text belongs to the API's allocator, freed with it.
      }
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return status;
}

int ConvertEmf(std::vector<uint8_t>& in) {
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  options.nameSpace = const_cast<char*>("");
  options.svgDelimiter = true;
  options.emfplus = true;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(in.data()), in.size(), &out, &length, &options);
  int status = 2;
  if (ok != 0 && out != nullptr && length > 0 && WriteAll(out, length)) status = 0;
  std::free(out);
  return status;
}

}  // namespace

// A one-shot process: whatever the parsers leave allocated goes with it.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

int main() {
  LimitOurselves();
  std::vector<uint8_t> in;
  if (!ReadAll(STDIN_FILENO, in)) return 3;
  switch (harlowen::DetectMetafileKind(in.data(), in.size())) {
    case harlowen::MetafileKind::Wmf:
      return ConvertWmf(in);
    case harlowen::MetafileKind::Emf:
      return ConvertEmf(in);
    case harlowen::MetafileKind::Unknown:
      break;
  }
  return 1;
}
