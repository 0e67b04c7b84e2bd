#pragma once
// Small helpers every window shares: the formatted message box, placing a dialog over its owner,
// and keeping column widths, combo-box histories and list contents in the settings store. The
// stored forms work over plain vectors; the Qt overloads read and fill the controls.
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/prompter.h"

class QAbstractItemView;
class QComboBox;
class QEvent;
class QMimeData;
class QPoint;
class QHeaderView;
class QListWidget;
class QProgressBar;
class QWidget;

namespace harlowen {

// A message box whose text is a printf format of the caller's own (never user text: pass that
// as a "%s" value).
MessageReply MessageBoxF(Prompter& prompter, QWidget* parent, MessageStyle style, const std::string& caption,
                         const char* format, ...) __attribute__((format(printf, 5, 6)));

// Where a window of `size` goes over an owner at `owner` on a screen whose available area is
// `screen`: centred, 15 pixels right and down when the sizes nearly match, lifted to leave 50
// pixels under it and moved left to stay on screen, the top never above the screen.
QPoint CenterFormPosition(const QRect& owner, const QSize& size, const QRect& screen);
// Moves `window` there, on the owner's screen. Nothing happens when either is missing.
void CenterForm(const QWidget* owner, QWidget* window);

// Whether the screen `window` is on (the primary screen without one) shows at most 256
// colours: a depth of 8 bits per pixel or less. Tests replace the depth (nullopt: the screen's).
bool IsLowColourScreen(const QWidget* window);
void SetScreenDepthForTests(std::optional<int> depth);

// Column widths under the settings key `key` ("harlowen\status"): "width_<caption>", and for a
// caption met again in the same list "width_<caption>_<column>".
std::vector<std::string> ColumnWidthNames(const std::vector<std::string>& captions);
std::vector<int64_t> LoadColumnWidths(std::string_view key, const std::vector<std::string>& captions,
                                      const std::vector<int64_t>& current);
void SaveColumnWidths(std::string_view key, const std::vector<std::string>& captions,
                      const std::vector<int64_t>& widths);
// The same for a view's header: captions from the model's horizontal header data.
void LoadColumnWidths(QHeaderView* header, std::string_view key);
void SaveColumnWidths(const QHeaderView* header, std::string_view key);

// Combo-box history under "<key>\<name>": most recent first, the box's text once as entry 0.
std::vector<std::string> LoadComboHistory(std::string_view key, std::string_view name);
void SaveComboHistory(std::string_view key, std::string_view name, const std::string& currentText,
                      const std::vector<std::string>& items, int64_t maximum);
// Bit 0 of `flags`: select the first entry.
void LoadComboHistory(QComboBox* combo, std::string_view key, std::string_view name, int flags);
void SaveComboHistory(const QComboBox* combo, std::string_view key, std::string_view name, int64_t maximum);

// One row of a stored list: its caption, its sub-items and, optionally, its data text.
struct StoredListItem {
  std::string caption;
  std::vector<std::string> subItems;
  std::string data;
  bool operator==(const StoredListItem&) const = default;
};
// Under `key`, or "<key>\<subKey>" when a sub-key is given. Bit 0 of `flags`: with the data texts.
void SaveListViewToRegistry(std::string_view key, std::optional<std::string_view> subKey,
                            const std::vector<StoredListItem>& items, int flags);
std::vector<StoredListItem> LoadListViewFromRegistry(std::string_view key, std::optional<std::string_view> subKey,
                                                     int flags);

// Buttons that act on the selection: `update` gets the number of selected rows now and again
// whenever the selection, the model or the view's model changes; it enables its buttons. Set
// the view's model first.
void FollowSelection(QAbstractItemView* view, std::function<void(int selectedRows)> update);

// For a list viewport's event filter: drags of rows are taken as moves. `accepts` says whether
// a drag's data may be dropped here (else the "no" cursor shows); `drop` carries out an accepted
// drop at its position in the viewport. True when `event` was a drag or a drop (it is handled).
bool HandleMoveDrop(QEvent* event, const std::function<bool(const QMimeData*)>& accepts,
                    const std::function<void(const QMimeData*, const QPoint&)>& drop);

// Every line, or only the selected ones in list order, each ended by CR LF.
QString ListBoxText(const QListWidget* list, bool onlySelected);
void CopyListBoxToClipboard(const QListWidget* list, bool onlySelected);

// QProgressBar::setValue repaints at once, and a synchronous repaint paints every pending region
// of its window (the previews too): the value is set unpainted and painted with the next frame.
void SetProgressValue(QProgressBar* bar, int value);

}  // namespace harlowen
