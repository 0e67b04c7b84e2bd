#pragma once
// The filter window ("Filter"): edits the filter engine's four lists and its line and byte
// limits, and keeps them in the settings store. Created once at start-up, before any download
// starts: its creation loads the stored lists and limits into the engine. They are stored again
// whenever the window closes and when it is destroyed at exit.
#include <QWidget>

#include <memory>
#include <string>

#include "downloader/window_links.h"
#include "news/engine_settings.h"

class QStandardItemModel;
class QTreeView;

namespace Ui {
class TFormFilter;
}  // namespace Ui

namespace harlowen {

class Prompter;
class TReStringManager;

class TFormFilter : public QWidget, public FilterFormLink {
  Q_OBJECT

 public:
  TFormFilter(QWidget* parent, Prompter& prompter);
  ~TFormFilter() override;

  void RefreshWhiteList() override;
  void RefreshBlackList() override;

  // The list the buttons act on, from the active pages; `name` gets its descriptive name
  // ("white string", "black string", "white filename", "black filename").
  TReStringManager* CurrentList(std::string* name = nullptr) const;

  // Stores the four lists (in the engine's order) and the twelve settings; false with `error`
  // when the store could not be written.
  bool SaveFilterSettings(std::string* error);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct ListView {
    QTreeView* view;
    QStandardItemModel* model;
    TReStringManager* (*list)();
  };

  FilterSettings SettingsFromControls() const;
  void ShowSettings(const FilterSettings& f);
  void ApplyLimits();
  void ApplyStringSwitches();
  void ApplyFileSwitches();
  void UpdatePickNotice();
  const ListView* ViewOf(TReStringManager* list) const;
  void FillListView(TReStringManager* list);
  void FillAll();

  void AddItem();
  void UpdateDeleteButtons();
  void DeleteSelected();
  void ClearList();
  void ImportList();
  void ExportList();

  std::unique_ptr<Ui::TFormFilter> ui_;
  Prompter& prompter_;
  ListView views_[4];
};

}  // namespace harlowen
