#pragma once
// Test data shared by the benchmarks: a deterministic generator and overview lines shaped like
// those of a binary picture group.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace harlowen::bench {

// A small deterministic generator, so every run sees the same lines.
struct Rng {
  uint64_t state;
  uint64_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  }
  uint64_t Below(uint64_t n) { return Next() % n; }
};

inline const char* const kWords[] = {"Summer", "Beach",     "Holiday",    "Mountains", "Sunset", "Garden",
                                     "City",   "Night",     "Autumn",     "Lake",      "Portraits", "Collection",
                                     "Vintage", "Studio",   "Travel",     "Flowers"};
inline const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline std::string DateText(Rng& rng) {
  char text[64];
  static const char* const kZones[] = {"GMT", "+0000", "+0100", "-0500", "UTC", "+0200"};
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %s", kDays[rng.Below(7)],
                static_cast<int>(1 + rng.Below(28)), kMonths[rng.Below(12)], static_cast<int>(2020 + rng.Below(8)),
                static_cast<int>(rng.Below(24)), static_cast<int>(rng.Below(60)), static_cast<int>(rng.Below(60)),
                kZones[rng.Below(6)]);
  return text;
}

// Overview lines as a binary picture group sends them: posts of several parts, each part its
// own line, posters with many posts, dates of a few years. Another seed gives other subjects.
// Made one at a time, so that a run of any length holds none but the current ones.
class OverviewLineSource {
 public:
  explicit OverviewLineSource(uint64_t seed = 12345) : rng_{seed} {}

  void Next(std::string& out) {
    if (part_ > parts_) {
      if (++file_ > files_) StartSet();
      parts_ = static_cast<int>(1 + rng_.Below(6));
      part_ = 1;
    }
    int64_t bytes = 200000 + static_cast<int64_t>(rng_.Below(600000));
    char line[512];
    std::snprintf(line, sizeof line,
                  "%lld\t%s - [%02d/%02d] - \"img_%05d.jpg\" yEnc (%d/%d)\tPoster %d <user%d@host%d.example>\t%s\t"
                  "<part%dof%d.%llx@news.example>\t\t%lld\t%lld\tXref: news.example alt.binaries.pictures:%lld",
                  static_cast<long long>(number_), set_.c_str(), file_, files_, file_, part_, parts_, poster_, poster_,
                  poster_ % 40, date_.c_str(), part_, parts_, static_cast<unsigned long long>(rng_.Next()),
                  static_cast<long long>(bytes), static_cast<long long>(bytes / 128), static_cast<long long>(number_));
    out.assign(line);
    ++part_;
    number_ += 1 + static_cast<int64_t>(rng_.Below(2));
  }

 private:
  void StartSet() {
    poster_ = static_cast<int>(rng_.Below(3000));
    set_ = std::string(kWords[rng_.Below(16)]) + " " + kWords[rng_.Below(16)] + " " + std::to_string(rng_.Below(100000));
    files_ = static_cast<int>(1 + rng_.Below(20));
    date_ = DateText(rng_);
    file_ = 1;
  }

  Rng rng_;
  int64_t number_ = 500000000;
  int poster_ = 0;
  std::string set_;
  std::string date_;
  int files_ = 0;
  int file_ = 0;
  int parts_ = 0;
  int part_ = 1;
};

inline std::vector<std::string> MakeOverviewLines(size_t count, uint64_t seed = 12345) {
  OverviewLineSource source(seed);
  std::vector<std::string> lines(count);
  for (std::string& line : lines) source.Next(line);
  return lines;
}

inline int64_t ResidentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(resident) * sysconf(_SC_PAGESIZE);
}

// The process's resident high-water mark (VmHWM), 0 when unknown.
inline int64_t PeakResidentBytes() {
  long kib = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
  }
  return static_cast<int64_t>(kib) * 1024;
}

}  // namespace harlowen::bench
