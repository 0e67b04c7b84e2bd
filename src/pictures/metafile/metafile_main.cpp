// harlowen-metafile: reads a WMF or EMF file on stdin and writes it as SVG to stdout.
// The parsers are old C code reading strangers' bytes; running them here, under tight limits,
// means a crash or a hang costs one blank view, never the program.
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/ipa.h>
#include <libwmf/svg.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/metafile_kind.h"
#include "pictures/svg_check.h"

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
  std::signal(SIGXFSZ, SIG_IGN);  // a refused write is an error, not the end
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

// The SVG layer writes a text's bytes between its tags as they are: they are escaped here, and
// taken as Latin-1 (the file's 8-bit text) so that the document stays UTF-8.
void (*wmfDrawText)(wmfAPI*, wmfDrawText_t*) = nullptr;

std::string EscapedText(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20) {
          out.push_back(' ');
        } else if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else {
          out.push_back(static_cast<char>(0xC0 | (c >> 6)));
          out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
  }
  return out;
}

void DrawEscapedText(wmfAPI* api, wmfDrawText_t* text) {
  if (text->str == nullptr) return;
  std::string escaped = EscapedText(text->str);
  char* original = text->str;
  text->str = escaped.data();
  wmfDrawText(api, text);
  text->str = original;
}

// The SVG layer names an external DTD; the document needs none.
void DropDoctype(std::string& svg) {
  const size_t start = svg.find("<!DOCTYPE");
  const size_t root = svg.find("<svg");
  if (start == std::string::npos || root == std::string::npos || start > root) return;
  const size_t end = svg.find('>', start);
  if (end != std::string::npos && end < root) svg.erase(start, end + 1 - start);
}

int ConvertWmf(std::vector<uint8_t>& in, std::string& svgOut) {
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
  auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
  wmfDrawText = functions->draw_text;
  functions->draw_text = DrawEscapedText;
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
        if (played && text != nullptr && length > 0) {
          svgOut.assign(text, length);
          DropDoctype(svgOut);
          status = 0;
        }
        // The memory stream's text belongs to the API's allocator, freed with it.
      }
    }
    wmf_mem_close(api);
  }
  wmf_api_destroy(api);
  return status;
}

uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
  return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
         static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& in, size_t at) {
  return static_cast<uint16_t>(in[at] | in[at + 1] << 8);
}
void Put16(std::vector<uint8_t>& in, size_t at, uint16_t v) {
  in[at] = static_cast<uint8_t>(v);
  in[at + 1] = static_cast<uint8_t>(v >> 8);
}

constexpr uint32_t kEmrExtCreateFontIndirectW = 82;
constexpr uint32_t kEmrExtTextOutA = 83;
constexpr uint32_t kEmrExtTextOutW = 84;

// The EMF converter copies a font's name into an attribute and a text into a CDATA section
// as they are. Before it runs, names lose the characters that would end the attribute, and a
// "]]>" in a text becomes "]]\u203A", which looks the same and leaves the section whole.
void DefuseEmfTexts(std::vector<uint8_t>& in) {
  size_t at = 0;
  while (at + 8 <= in.size()) {
    const uint32_t type = Get32(in, at);
    const uint32_t size = Get32(in, at + 4);
    if (size < 8 || size % 4 != 0 || size > in.size() - at) return;
    if (type == kEmrExtCreateFontIndirectW && size >= 104) {
      for (size_t i = at + 40; i < at + 104; i += 2) {
        const uint16_t c = Get16(in, i);
        if (c == 0) break;
        if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '\\') {
          Put16(in, i, '_');
        }
      }
    } else if ((type == kEmrExtTextOutA || type == kEmrExtTextOutW) && size >= 76) {
      const bool wide = type == kEmrExtTextOutW;
      const uint64_t chars = Get32(in, at + 44);
      const uint64_t offset = Get32(in, at + 48);
      const uint64_t unit = wide ? 2 : 1;
      if (offset <= size && chars <= (size - offset) / unit) {
        int brackets = 0;
        for (uint64_t k = 0; k < chars; ++k) {
          const size_t i = at + offset + k * unit;
          const uint16_t c = wide ? Get16(in, i) : in[i];
          if (c == '>' && brackets >= 2) {
            if (wide) {
              Put16(in, i, 0x203A);
            } else {
              in[i] = ')';
            }
          }
          brackets = c == ']' ? brackets + 1 : 0;
        }
      }
    }
    at += size;
  }
}

int ConvertEmf(std::vector<uint8_t>& in, std::string& svgOut) {
  DefuseEmfTexts(in);
  generatorOptions options;
  std::memset(&options, 0, sizeof options);
  options.nameSpace = const_cast<char*>("");
  options.svgDelimiter = true;
  options.emfplus = true;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(reinterpret_cast<char*>(in.data()), in.size(), &out, &length, &options);
  int status = 2;
  if (ok != 0 && out != nullptr && length > 0) {
    svgOut.assign(out, length);
    status = 0;
  }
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
  std::string svg;
  int status = 1;
  switch (harlowen::DetectMetafileKind(in.data(), in.size())) {
    case harlowen::MetafileKind::Wmf:
      status = ConvertWmf(in, svg);
      break;
    case harlowen::MetafileKind::Emf:
      status = ConvertEmf(in, svg);
      break;
    case harlowen::MetafileKind::Unknown:
      break;
  }
  if (status != 0) return status;
  // Whatever slipped past the escaping above is refused here, and again by the reader.
  const harlowen::SvgCheck check = harlowen::CheckMetafileSvg(svg);
  if (!check.ok) {
    std::fprintf(stderr, "harlowen-metafile: %s\n", check.reason.c_str());
    return 4;
  }
  return WriteAll(svg.data(), svg.size()) ? 0 : 3;
}
