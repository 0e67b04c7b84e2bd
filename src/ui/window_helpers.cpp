/*
 * Implements the helpers that windows share: a printf-style message box passed to a Prompter,
 * placing a dialog over its owner, a screen-depth test, and keeping column widths, combo histories
 * and list rows in the settings store. Each stored form opens its key through a KeyScope for the
 * length of one call and builds numbered value names such as "item3" or "subitem2_0". The Qt
 * overloads only collect values from the controls, or apply them, and leave the reading and
 * writing to the vector forms. The remaining helpers follow a view's selection, treat drags as
 * moves, copy list lines and set progress values without an immediate repaint.
 */
#include "ui/window_helpers.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/settings_store.h"
#include "ui/text_conversions.h"

namespace harlowen {
namespace {

// A damaged store's count must not keep a window loading for hours.
constexpr int64_t kMostStoredEntries = 100000;

// Opens a registry key for the length of one helper call.
class KeyScope {
 public:
  // The destructor closes the key, so every read and write of a helper falls between these two
  // calls, even when the helper leaves early.
  explicit KeyScope(const std::string& name) { ProfileOpen(nullptr, name, key_, true); }
  ~KeyScope() { ProfileClose(key_); }
  ProfileKey& key() { return key_; }

 private:
  ProfileKey key_;
};

// Joins with a backslash: SubKey("harlowen", "search") gives "harlowen\search".
std::string SubKey(std::string_view key, std::string_view name) {
  std::string path(key);
  path += '\\';
  path += name;
  return path;
}

// The format must take exactly one size_t: Numbered("item%zu", 3) gives "item3". The 64-byte
// buffer holds any such name, and snprintf cuts anything longer.
std::string Numbered(const char* format, size_t a) {
  char name[64];
  std::snprintf(name, sizeof name, format, a);
  return name;
}

// Gives one caption per section, in section order, as UTF-8. Without a model every caption is
// empty, so ColumnWidthNames names the columns "width_", "width__1", "width__2" and so on.
std::vector<std::string> HeaderCaptions(const QHeaderView* header) {
  std::vector<std::string> captions;
  const QAbstractItemModel* model = header->model();
  for (int i = 0; i < header->count(); ++i) {
    captions.push_back(model ? TextToBytes(model->headerData(i, header->orientation()).toString()) : std::string());
  }
  return captions;
}

}  // namespace

// The first vsnprintf only measures the text, using a copy of the list because a va_list can be
// read only once. The second writes into length + 1 bytes to leave room for the terminator, which
// the resize then drops. A negative length (a format error) or an empty result leaves the text
// empty.
MessageReply MessageBoxF(Prompter& prompter, QWidget* parent, MessageStyle style, const std::string& caption,
                         const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return prompter.Message(parent, style, caption, text);
}

// Example: owner (0,0,800,600), size 795x400 and screen (0,0,1024,768) give top 100 and left 2.
// The widths differ by 5, so left becomes 17. Since 500 < 718 and 812 < 1024, the result is
// (17,100).
QPoint CenterFormPosition(const QRect& owner, const QSize& size, const QRect& screen) {
  int top = owner.top() + (owner.height() - size.height()) / 2;
  int left = owner.left() + (owner.width() - size.width()) / 2;
  top = std::max(top, screen.top());
  left = std::max(left, screen.left());
  // A dialog as large as its owner is offset, so it never hides the owner exactly.
  if (std::abs(owner.width() - size.width()) < 10) left += 15;
  if (std::abs(owner.height() - size.height()) < 10) top += 15;
  const int screenBottom = screen.top() + screen.height();
  const int screenRight = screen.left() + screen.width();
  // A 600-pixel-high window placed at top 200 reaches 800, which is at least 718, so top becomes
  // 768 - 600 - 50 = 118.
  if (top + size.height() >= screenBottom - 50) top = screenBottom - size.height() - 50;
  if (left + size.width() >= screenRight) left = screenRight - size.width();
  // A window larger than the screen keeps its title bar and left edge on screen.
  top = std::max(top, screen.top());
  left = std::max(left, screen.left());
  return {left, top};
}

void CenterForm(const QWidget* owner, QWidget* window) {
  if (!owner || !window) return;
  const QScreen* screen = owner->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The owner's top-level frame is used, so a child widget passed as owner centres the dialog over
  // its whole window.
  const QRect ownerRect = owner->window()->frameGeometry();
  // A window not shown yet and never sized takes its layout's size as it is shown: centre that
  // size, not the default one it has until then. Qt sizes it again when it shows it (the same).
  if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized)) {
    window->ensurePolished();
    window->adjustSize();
    // adjustSize resizes the window and so marks it as resized. Clearing the mark lets Qt still
    // size the window itself when it is shown.
    window->setAttribute(Qt::WA_Resized, false);
  }
  window->move(CenterFormPosition(ownerRect, window->frameGeometry().size(), screen->geometry()));
}

namespace {
std::optional<int> g_depthForTests;
}  // namespace

void SetScreenDepthForTests(std::optional<int> depth) { g_depthForTests = depth; }

bool IsLowColourScreen(const QWidget* window) {
  int depth = 0;
  if (g_depthForTests) {
    depth = *g_depthForTests;
  } else {
    const QScreen* screen = window != nullptr ? window->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    depth = screen->depth();
  }
  // An unknown depth (0) counts as not low-colour. A depth of 8 gives true and 16 gives false.
  return depth > 0 && depth <= 8;
}

// Captions {"Size","Subject","Size"} give "width_Size", "width_Subject" and "width_Size_2". The
// suffix is the column index, not a count of repeats, and the first occurrence never has one.
std::vector<std::string> ColumnWidthNames(const std::vector<std::string>& captions) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (size_t i = 0; i < captions.size(); ++i) {
    std::string name = "width_" + captions[i];
    if (seen[captions[i]]++ > 0) name += "_" + std::to_string(i);
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<int64_t> LoadColumnWidths(std::string_view key, const std::vector<std::string>& captions,
                                      const std::vector<int64_t>& current) {
  std::vector<int64_t> widths = current;
  // The current widths are the defaults for values that are not stored. A shorter list is padded
  // with 0 and a longer one is cut to the number of captions.
  widths.resize(captions.size(), 0);
  const std::vector<std::string> names = ColumnWidthNames(captions);
  KeyScope scope{std::string(key)};
  for (size_t i = 0; i < names.size(); ++i) widths[i] = ProfileReadInt(scope.key(), names[i], widths[i]);
  return widths;
}

void SaveColumnWidths(std::string_view key, const std::vector<std::string>& captions,
                      const std::vector<int64_t>& widths) {
  const std::vector<std::string> names = ColumnWidthNames(captions);
  KeyScope scope{std::string(key)};
  // Only the columns that both lists cover are written; stored widths of other columns stay as
  // they were.
  for (size_t i = 0; i < names.size() && i < widths.size(); ++i) ProfileWriteInt(scope.key(), names[i], widths[i]);
}

void LoadColumnWidths(QHeaderView* header, std::string_view key) {
  const std::vector<std::string> captions = HeaderCaptions(header);
  std::vector<int64_t> current;
  for (int i = 0; i < header->count(); ++i) current.push_back(header->sectionSize(i));
  const std::vector<int64_t> widths = LoadColumnWidths(key, captions, current);
  for (int i = 0; i < header->count(); ++i) {
    const int64_t w = widths[static_cast<size_t>(i)];
    // A stored value outside 0..99999, such as -1 or a damaged large number, keeps the section's
    // current size.
    if (w >= 0 && w < 100000) header->resizeSection(i, static_cast<int>(w));
  }
}

void SaveColumnWidths(const QHeaderView* header, std::string_view key) {
  std::vector<int64_t> widths;
  for (int i = 0; i < header->count(); ++i) widths.push_back(header->sectionSize(i));
  SaveColumnWidths(key, HeaderCaptions(header), widths);
}

std::vector<std::string> LoadComboHistory(std::string_view key, std::string_view name) {
  KeyScope scope(SubKey(key, name));
  std::vector<std::string> items;
  // A negative count reads nothing. Empty entries are skipped, so a gap in the store never becomes
  // a blank line in the box.
  const int64_t count = std::min(ProfileReadInt(scope.key(), "count", 0), kMostStoredEntries);
  for (int64_t i = 0; i < count; ++i) {
    std::string item = ProfileReadString(scope.key(), Numbered("item%zu", static_cast<size_t>(i)), "", 1024);
    if (!item.empty()) items.push_back(std::move(item));
  }
  return items;
}

// Example: current "b", items {"a","b","c"} and maximum 2 store item0 "b" and item1 "a" with count
// 2. Only copies of the current text are skipped, so other duplicates stay. A non-empty current
// text is stored even with a maximum of 0 or less. Entries beyond the new count remain in the
// store, but loading stops at count.
void SaveComboHistory(std::string_view key, std::string_view name, const std::string& currentText,
                      const std::vector<std::string>& items, int64_t maximum) {
  KeyScope scope(SubKey(key, name));
  int64_t n = 0;
  if (!currentText.empty()) {
    ProfileWriteString(scope.key(), "item0", currentText);
    n = 1;
  }
  for (const auto& item : items) {
    if (n >= maximum) break;
    if (item == currentText) continue;
    ProfileWriteString(scope.key(), Numbered("item%zu", static_cast<size_t>(n)), item);
    ++n;
  }
  ProfileWriteInt(scope.key(), "count", n);
}

void LoadComboHistory(QComboBox* combo, std::string_view key, std::string_view name, int flags) {
  // Clearing first keeps repeated loads from piling up entries. Entries added with AddComboItemA
  // keep their bytes, so a picked entry saves back unchanged.
  combo->clear();
  for (const auto& item : LoadComboHistory(key, name)) AddComboItemA(combo, item);
  if ((flags & 1) && combo->count() > 0) combo->setCurrentIndex(0);
}

void SaveComboHistory(const QComboBox* combo, std::string_view key, std::string_view name, int64_t maximum) {
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); ++i) items.push_back(ComboItemA(combo, i));
  SaveComboHistory(key, name, GetComboTextA(combo), items, maximum);
}

// Row 2 with three sub-items is stored as "caption2", "subItemCount2" = 3 and "subitem2_0" to
// "subitem2_2". Without bit 0, any "dataString" values stored earlier are left in place.
void SaveListViewToRegistry(std::string_view key, std::optional<std::string_view> subKey,
                            const std::vector<StoredListItem>& items, int flags) {
  KeyScope scope(subKey ? SubKey(key, *subKey) : std::string(key));
  ProfileKey& k = scope.key();
  ProfileWriteInt(k, "count", static_cast<int64_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const StoredListItem& item = items[i];
    ProfileWriteString(k, Numbered("caption%zu", i), item.caption);
    ProfileWriteInt(k, Numbered("subItemCount%zu", i), static_cast<int64_t>(item.subItems.size()));
    for (size_t j = 0; j < item.subItems.size(); ++j) {
      char name[64];
      std::snprintf(name, sizeof name, "subitem%zu_%zu", i, j);
      ProfileWriteString(k, name, item.subItems[j]);
    }
    if (flags & 1) ProfileWriteString(k, Numbered("dataString%zu", i), item.data);
  }
}

std::vector<StoredListItem> LoadListViewFromRegistry(std::string_view key, std::optional<std::string_view> subKey,
                                                     int flags) {
  KeyScope scope(subKey ? SubKey(key, *subKey) : std::string(key));
  ProfileKey& k = scope.key();
  std::vector<StoredListItem> items;
  // Each count is capped, and empty captions are kept so that row indices match the stored names.
  // A missing value reads as "".
  const int64_t count = std::min(ProfileReadInt(k, "count", 0), kMostStoredEntries);
  for (int64_t i = 0; i < count; ++i) {
    const auto n = static_cast<size_t>(i);
    StoredListItem item;
    item.caption = ProfileReadString(k, Numbered("caption%zu", n), "", 1024);
    const int64_t subCount = std::min(ProfileReadInt(k, Numbered("subItemCount%zu", n), 0), kMostStoredEntries);
    for (int64_t j = 0; j < subCount; ++j) {
      char name[64];
      std::snprintf(name, sizeof name, "subitem%zu_%zu", n, static_cast<size_t>(j));
      item.subItems.push_back(ProfileReadString(k, name, "", 1024));
    }
    if (flags & 1) item.data = ProfileReadString(k, Numbered("dataString%zu", n), "", 1024);
    items.push_back(std::move(item));
  }
  return items;
}

// Every line, including the last, ends in CR LF. An empty list, or onlySelected with nothing
// selected, gives "".
QString ListBoxText(const QListWidget* list, bool onlySelected) {
  QString text;
  for (int i = 0; i < list->count(); ++i) {
    const QListWidgetItem* item = list->item(i);
    if (onlySelected && !item->isSelected()) continue;
    text += item->text();
    text += QStringLiteral("\r\n");
  }
  return text;
}

void CopyListBoxToClipboard(const QListWidget* list, bool onlySelected) {
  QGuiApplication::clipboard()->setText(ListBoxText(list, onlySelected));
}

void FollowSelection(QAbstractItemView* view, std::function<void(int selectedRows)> update) {
  // The view is captured as a plain QObject so that the cast inside can detect a view already half
  // destroyed. The connections use the view as context, so Qt drops them when the view is
  // destroyed. A model or selection model set after this call is not followed.
  QObject* object = view;
  auto refresh = [object, update] {
    // A view's own model may report its rows going while the view is being destroyed: the
    // cast fails then (only the QWidget part is left), and the buttons are left alone.
    const auto* alive = qobject_cast<const QAbstractItemView*>(object);
    if (alive == nullptr) return;
    const QItemSelectionModel* selection = alive->selectionModel();
    update(selection != nullptr ? static_cast<int>(selection->selectedRows().size()) : 0);
  };
  if (QItemSelectionModel* selection = view->selectionModel()) {
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, view, refresh);
  }
  // A reset or removal drops selected rows without always saying so.
  if (QAbstractItemModel* model = view->model()) {
    QObject::connect(model, &QAbstractItemModel::modelReset, view, refresh);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, refresh);
  }
  // The first call sets the buttons for the current selection before any signal arrives.
  refresh();
}

bool HandleMoveDrop(QEvent* event, const std::function<bool(const QMimeData*)>& accepts,
                    const std::function<void(const QMimeData*, const QPoint&)>& drop) {
  switch (event->type()) {
    // A DragEnter event is also a QDragMoveEvent, so both are handled alike. The action is forced
    // to Move, whatever the drag proposed.
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (accepts(drag->mimeData())) {
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    // The data is checked again on drop. True is returned for ignored events too, so the filter
    // stops them; other event types return false and go on to the viewport.
    case QEvent::Drop: {
      auto* dropped = static_cast<QDropEvent*>(event);
      if (!accepts(dropped->mimeData())) {
        dropped->ignore();
        return true;
      }
      dropped->setDropAction(Qt::MoveAction);
      dropped->accept();
      drop(dropped->mimeData(), dropped->position().toPoint());
      return true;
    }
    default:
      return false;
  }
}

// An unchanged value returns at once and causes no repaint. Turning updates off around setValue
// stops its immediate repaint, and turning them on again schedules one.
void SetProgressValue(QProgressBar* bar, int value) {
  if (bar->value() == value) return;
  bar->setUpdatesEnabled(false);
  bar->setValue(value);
  bar->setUpdatesEnabled(true);  // schedules the paint
}

}  // namespace harlowen
