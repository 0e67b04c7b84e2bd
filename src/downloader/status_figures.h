#pragma once
// The status window's figures, apart from its controls: thread names, the smoothed KB/s of each
// thread with their total and average, the picked-list pie and progress, and the picture names
// a double-click may open without asking.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace harlowen {

// "Header DL" for thread 0, else "Msg DL #n".
std::string ReportThreadName(int thread);

// One thread's KB/s. An amount of at least 1 moves the smoothed value a tenth of the way and
// shows it truncated; a smaller one is shown as it is and leaves the smoothed value alone.
struct ThroughputCell {
  double smoothed = 0;
  int64_t shown = 0;
  void Report(int64_t amount);
  // The box is empty unless the value is above 0.
  std::string BoxText() const;
};

struct ThroughputSum {
  int64_t total = 0;
  int64_t average = 0;  // truncated; 0 when no thread is above 0
};
ThroughputSum SumThroughput(const std::array<ThroughputCell, 5>& cells);

struct PieSlice {
  std::string label;
  double value = 0;
  bool operator==(const PieSlice&) const = default;
};

struct PickProgress {
  std::vector<PieSlice> slices;  // "Remaining", "Downloaded", and "Failed/Aborted" when above 0
  int percent = 0;               // processed x 100 / total, 0 without a total
  std::string bytesText;         // "<processed> of <total>"
};
// From PickStatistics' totals (all, processed, downloaded, failed, aborted, ...).
PickProgress MakePickProgress(const std::array<double, 6>& totals);

// A name the picture viewer opens, judged by its last extension: jpg, gif, bmp, jpe..., dl, wmf,
// emf, without case (so "x.jpg.exe" is no picture).
bool IsPictureFileName(const std::string& path);

}  // namespace harlowen
