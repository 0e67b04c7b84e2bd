/*
 * Turns raw download figures into what the status window shows: thread labels, smoothed per-thread
 * throughput with its total and average, the picked list's pie slices and percent, and the picture
 * test for received names. The functions depend only on their arguments. ThroughputCell holds the
 * only state, its running average.
 */
#include "downloader/status_figures.h"

#include <cmath>
#include <string_view>

#include "articles/picked_list.h"
#include "platform/ascii.h"
#include "ui/folder_chooser.h"

namespace harlowen {

std::string ReportThreadName(int thread) {
  if (thread == 0) return "Header DL";
  return "Msg DL #" + std::to_string(thread);
}

void ThroughputCell::Report(int64_t amount) {
  if (amount >= 1) {
    // Exponential smoothing: starting from 0, a report of 100 gives 10, and a second 100 gives 19.
    smoothed = smoothed * 0.9 + static_cast<double>(amount) * 0.1;
    shown = static_cast<int64_t>(smoothed);
  } else {
    shown = amount;
  }
}

std::string ThroughputCell::BoxText() const { return shown > 0 ? std::to_string(shown) : std::string(); }

ThroughputSum SumThroughput(const std::array<ThroughputCell, 5>& cells) {
  ThroughputSum sum;
  int64_t count = 0;
  for (const ThroughputCell& c : cells) {
    if (c.shown > 0) {
      sum.total += c.shown;
      ++count;
    }
  }
  // Only threads showing above 0 count: 30 and 45 with three idle threads give a total of 75 and
  // an average of 37.
  if (count > 0) sum.average = sum.total / count;
  return sum;
}

PickProgress MakePickProgress(const std::array<double, 6>& totals) {
  PickProgress p;
  const double total = totals[kPickTotalAll];
  const double processed = totals[kPickTotalProcessed];
  const double downloaded = totals[kPickTotalDownloaded];
  const double failed = totals[kPickTotalFailed] + totals[kPickTotalAborted];
  // Failed and aborted are subtracted here too, so Remaining, Downloaded and Failed/Aborted add up
  // to the total.
  p.slices.push_back({"Remaining", total - downloaded - failed});
  p.slices.push_back({"Downloaded", downloaded});
  if (failed > 0) p.slices.push_back({"Failed/Aborted", failed});
  if (total > 0) p.percent = static_cast<int>(std::trunc(processed * 100 / total));
  p.bytesText = FormatByteSize(processed) + " of " + FormatByteSize(total);
  return p;
}

bool IsPictureFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Only the part after the last slash is searched, so a dot in a folder name is never taken for
  // an extension.
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = ToLowerAscii(c);
  if (ext == "jpg" || ext == "gif" || ext == "bmp" || ext == "dl" || ext == "wmf" || ext == "emf") return true;
  return ext.starts_with("jpe");
}

}  // namespace harlowen
