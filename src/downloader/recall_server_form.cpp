/*
 * Holds the remembered servers. items_ and the tree rows match index for index, so every add,
 * delete and load changes both together. LoadList and SaveList move items_ to and from the stored
 * list under "server_recall". Each item holds the server as its caption, the user and two
 * "yes"/"no" flags as sub-items, and the password as data. Recall copies the selected item into
 * recalled_ and ends the dialog with 1; Cancel ends it with 2.
 */
#include "downloader/recall_server_form.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "articles/config.h"
#include "ui/text_conversions.h"
#include "ui/window_helpers.h"
#include "ui_recall_server_form.h"

namespace harlowen {

namespace {

constexpr std::string_view kListKey = "server_recall";

// Compares whole names, folding only ASCII A to Z, so "News.A.com" matches "news.a.com" but
// "news.a.com.au" does not.
bool SameServer(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

TFormRecallServer::TFormRecallServer(Prompter& prompter, QWidget* owner)
    : QDialog(owner), ui_(std::make_unique<Ui::TFormRecallServer>()), prompter_(prompter) {
  ui_->setupUi(this);
  QHeaderView* header = ui_->ListViewServers->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  // The server column takes the spare width; the other three fit their content.
  for (int column = 1; column < 4; ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  connect(ui_->ButtonRecall, &QPushButton::clicked, this, &TFormRecallServer::ButtonRecallClick);
  connect(ui_->ButtonDelete, &QPushButton::clicked, this, &TFormRecallServer::ButtonDeleteClick);
  connect(ui_->ButtonCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(ui_->ListViewServers, &QTreeWidget::itemDoubleClicked, this, &TFormRecallServer::ButtonRecallClick);
  // Recall and Delete are enabled only while a row is selected.
  FollowSelection(ui_->ListViewServers, [this](int rows) {
    ui_->ButtonRecall->setEnabled(rows > 0);
    ui_->ButtonDelete->setEnabled(rows > 0);
  });
}

TFormRecallServer::~TFormRecallServer() = default;

void TFormRecallServer::AppendRow(const StoredListItem& item) {
  // Giving the tree as parent appends the row at the end, keeping row i matched to items_[i];
  // sub-items beyond three are not shown.
  auto* row = new QTreeWidgetItem(ui_->ListViewServers);
  row->setText(0, BytesToText(item.caption));
  for (size_t i = 0; i < item.subItems.size() && i < 3; ++i) row->setText(int(i) + 1, BytesToText(item.subItems[i]));
}

void TFormRecallServer::AddServer(const std::string& server, const std::string& user, bool sendAuth, bool useTls,
                                  const std::string& password) {
  // Only the same server is replaced: a name that merely begins another (news.a.com and
  // news.a.com.au) is a different server.
  for (size_t i = 0; i < items_.size(); ++i) {
    if (SameServer(items_[i].caption, server)) {
      // Removed from both lists, so later rows shift the same way in each; only the first match
      // goes.
      items_.erase(items_.begin() + std::ptrdiff_t(i));
      delete ui_->ListViewServers->takeTopLevelItem(int(i));
      break;
    }
  }
  // The flags are stored as "yes" or "no", the form Recall reads back; a replaced entry moves to
  // the end.
  items_.push_back({server, {user, sendAuth ? "yes" : "no", useTls ? "yes" : "no"}, password});
  AppendRow(items_.back());
}

void TFormRecallServer::LoadList() {
  ui_->ListViewServers->clear();
  // The tree is cleared first so that it holds exactly the rows of the loaded items.
  items_ = LoadListViewFromRegistry(RegKeyName(), kListKey, 1);
  for (const StoredListItem& item : items_) AppendRow(item);
}

void TFormRecallServer::SaveList() const { SaveListViewToRegistry(RegKeyName(), kListKey, items_, 1); }

int TFormRecallServer::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = ui_->ListViewServers->selectedItems();
  if (selected.isEmpty()) return -1;
  const int row = ui_->ListViewServers->indexOfTopLevelItem(selected.front());
  // Only the first selected row counts; no selection, or a row without an item, gives -1.
  return row >= 0 && size_t(row) < items_.size() ? row : -1;
}

void TFormRecallServer::ButtonRecallClick() {
  const int row = SelectedRow();
  if (row < 0) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Please select an item in the list first");
    return;
  }
  const StoredListItem& item = items_[size_t(row)];
  recalled_ = {};
  recalled_.server = item.caption;
  // Missing sub-items leave the defaults: an empty user and both flags false; any text but "yes"
  // counts as false.
  if (!item.subItems.empty()) recalled_.user = item.subItems[0];
  recalled_.sendAuth = item.subItems.size() >= 2 && item.subItems[1] == "yes";
  recalled_.useTls = item.subItems.size() >= 3 && item.subItems[2] == "yes";
  recalled_.password = item.data;
  // Result 1 tells the caller that Recalled() is filled.
  done(1);
}

void TFormRecallServer::ButtonDeleteClick() {
  const int row = SelectedRow();
  if (row < 0) {
    prompter_.Message(this, {MessageButtons::Ok, MessageIcon::Error}, "Error", "Please select an item in the list first");
    return;
  }
  // Only the list in memory changes; the stored list changes at SaveList.
  items_.erase(items_.begin() + row);
  delete ui_->ListViewServers->takeTopLevelItem(row);
}

}  // namespace harlowen
