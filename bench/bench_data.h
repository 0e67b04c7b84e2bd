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
inline std::vector<std::string> MakeOverviewLines(size_t count, uint64_t seed = 12345) {
  Rng rng{seed};
  std::vector<std::string> lines;
  lines.reserve(count);
  int64_t number = 500000000;
  char line[512];
  while (lines.size() < count) {
    int poster = static_cast<int>(rng.Below(3000));
    std::string set = std::string(kWords[rng.Below(16)]) + " " + kWords[rng.Below(16)] + " " +
                      std::to_string(rng.Below(100000));
    int files = static_cast<int>(1 + rng.Below(20));
    std::string date = DateText(rng);
    for (int file = 1; file <= files && lines.size() < count; ++file) {
      int parts = static_cast<int>(1 + rng.Below(6));
      for (int part = 1; part <= parts && lines.size() < count; ++part) {
        int64_t bytes = 200000 + static_cast<int64_t>(rng.Below(600000));
        std::snprintf(line, sizeof line,
                      "%lld\t%s - [%02d/%02d] - \"img_%05d.jpg\" yEnc (%d/%d)\tPoster %d <user%d@host%d.example>\t%s\t"
                      "<part%dof%d.%llx@news.example>\t\t%lld\t%lld\tXref: news.example alt.binaries.pictures:%lld",
                      static_cast<long long>(number), set.c_str(), file, files, file, part, parts, poster, poster,
                      poster % 40, date.c_str(), part, parts, static_cast<unsigned long long>(rng.Next()),
                      static_cast<long long>(bytes), static_cast<long long>(bytes / 128),
                      static_cast<long long>(number));
        lines.emplace_back(line);
        number += 1 + static_cast<int64_t>(rng.Below(2));
      }
    }
  }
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
