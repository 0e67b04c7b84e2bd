#pragma once
// Remembered news servers: the list the Store button of the configuration window adds to and its
// Recall button picks from. Kept under "server_recall" of the program's key, passwords included
// (the store file is private to the user). Window thread only.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "ui/prompter.h"
#include "ui/window_helpers.h"

namespace Ui {
class TFormRecallServer;
}

namespace harlowen {

// What Recall hands back.
struct RecalledServer {
  std::string server;
  std::string user;
  bool sendAuth = false;
  bool useTls = false;
  std::string password;
  bool operator==(const RecalledServer&) const = default;
};

class TFormRecallServer : public QDialog {
  Q_OBJECT

 public:
  explicit TFormRecallServer(Prompter& prompter, QWidget* owner = nullptr);
  ~TFormRecallServer() override;

  // Replaces the entry of the same server (the whole name, ignoring ASCII case) or appends one.
  void AddServer(const std::string& server, const std::string& user, bool sendAuth, bool useTls,
                 const std::string& password);
  // The stored list under "server_recall", in place of the shown one.
  void LoadList();
  void SaveList() const;
  const std::vector<StoredListItem>& Items() const { return items_; }
  // Filled by Recall (result 1).
  const RecalledServer& Recalled() const { return recalled_; }

 private:
  void ButtonRecallClick();
  void ButtonDeleteClick();
  int SelectedRow() const;
  void AppendRow(const StoredListItem& item);

  std::unique_ptr<Ui::TFormRecallServer> ui_;
  Prompter& prompter_;
  std::vector<StoredListItem> items_;  // One per row, in row order.
  RecalledServer recalled_;
};

}  // namespace harlowen
