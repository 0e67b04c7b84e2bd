#pragma once
// TFormAddGroup ("Add Newsgroup"): subscribes groups typed by the user or picked from the
// server's list of newsgroup names, filtered by a search pattern with a 16-entry history. Made
// for each use and run modally. The view holds copies of the names, so a new list swapped in by
// the group-list download never pulls names from under it.
#include <QAbstractListModel>
#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFormAddGroup;
}

class QItemSelection;
class QTimer;

namespace harlowen {

class ConfigFormLink;
class Prompter;
class TFormGrabber;

// The filtered newsgroup names, sorted, each with its subscribed mark.
class AddGroupModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit AddGroupModel(QObject* parent = nullptr);
  void SetNames(std::vector<std::string> names);
  // Marks the names that are groups of the group table (read under its lock).
  void MarkSubscribed();
  const std::vector<std::string>& Names() const { return names_; }
  bool Subscribed(int row) const { return subscribed_[static_cast<size_t>(row)] != 0; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<std::string> names_;
  std::vector<char> subscribed_;
};

// The search history: most recent first, no two equal. Answers whether it changed.
bool SearchHistoryAdd(std::array<std::string, 16>& history, const std::string& pattern);

class TFormAddGroup : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kHistorySize = 16;
  // The edit takes selected names while its text stays below this length.
  static constexpr size_t kMaxEditLength = 1023;
  // Ticks of Timer1 without typing before the pattern enters the history.
  static constexpr int kHistoryTicks = 30;

  // `grabber` (may be null) runs the Refresh button's download; `prompter` (may be null: no
  // box) says why a name typed was not subscribed.
  TFormAddGroup(ConfigFormLink& config, TFormGrabber* grabber, QWidget* owner = nullptr, Prompter* prompter = nullptr);
  ~TFormAddGroup() override;

  QTimer* Timer1() const { return timer1_; }
  AddGroupModel& Model() { return model_; }
  const std::array<std::string, kHistorySize>& History() const { return history_; }

  void done(int result) override;

 private:
  void Timer1Timer();
  void Rebuild();
  void PatternChanged();
  void SelectionChanged();
  void ButtonAddClick();
  void ButtonRefreshClick();
  void FillComboItems();
  void LoadHistory();
  void SaveHistory();

  std::unique_ptr<Ui::TFormAddGroup> ui_;
  ConfigFormLink& config_;
  QPointer<TFormGrabber> grabber_;
  Prompter* prompter_;
  AddGroupModel model_;
  QTimer* timer1_;
  int64_t lastVersion_ = -1;
  int ticks_ = 0;
  std::string pattern_;
  std::array<std::string, kHistorySize> history_;
  bool historySaved_ = false;
};

}  // namespace harlowen
