/*
 * Shared helpers for the message windows: picking the message font, wiring the two-item Font menu,
 * adding a default extension to a saved file name, and splitting text into lines.
 */
#include "downloader/news_window_services.h"

#include <QAction>
#include <QActionGroup>
#include <QStringList>

namespace harlowen {

QFont MessageFont(const QFont& base, bool fixed) {
  QFont font(base);
  font.setFamilies(QStringList{fixed ? QStringLiteral("Courier New") : QStringLiteral("MS Sans Serif")});
  font.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
  font.setFixedPitch(fixed);
  return font;
}

void ConnectFontMenu(QObject* owner, QAction* courier, QAction* sans, std::function<void(bool fixed)> setFont) {
  // The group is owned by `owner` and keeps the two items mutually exclusive.
  auto* fonts = new QActionGroup(owner);
  fonts->addAction(courier);
  fonts->addAction(sans);
  // Each connection keeps its own copy of `setFont`, so the caller's function may go away.
  QObject::connect(courier, &QAction::triggered, owner, [setFont] { setFont(true); });
  QObject::connect(sans, &QAction::triggered, owner, [setFont] { setFont(false); });
}

std::string WithDefaultExtension(const std::string& path, const std::string& extension) {
  const size_t slash = path.rfind('/');
  // Only '/' counts as a separator, so the last part is the text after the last '/'.
  const std::string_view last = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
  // Example: "dir/name" becomes "dir/name.txt", while "dir/a.b" and "dir/" are returned unchanged.
  if (last.empty() || last.find('.') != std::string_view::npos) return path;
  return path + "." + extension;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // `next` is taken before `end` is adjusted, so the CR never alters where the next line starts.
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    // A CR is dropped only before an LF: "a\r\nb" gives "a" and "b", but a final "a\r" keeps its
    // CR, and "\n" gives one empty line.
    if (end > start && text[end - 1] == '\r' && end < text.size()) --end;
    lines.emplace_back(text.substr(start, end - start));
    start = next;
  }
  return lines;
}

}  // namespace harlowen
