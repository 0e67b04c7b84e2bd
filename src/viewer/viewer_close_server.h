#pragma once
// The viewers' local socket: another program asks every viewer showing a file to close before
// it deletes or replaces it (records in sorter/close_request.h). The server listens while at
// least one viewer is registered, at $XDG_RUNTIME_DIR/harlowen-viewer (without that folder: the
// temporary folder, "harlowen-viewer-<uid>"), user-only. A name held by a live server (another
// Harlowen) is left alone; a stale socket file is removed.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace harlowen {

class ViewerCloseServer : public QObject {
  Q_OBJECT

 public:
  // What a viewer registers: its current path taken quietly (false: none, or several files
  // selected) and how it closes.
  struct Entry {
    QPointer<QObject> owner;
    std::function<bool(std::string& path)> currentPath;
    std::function<void()> close;
  };

  // Registers a viewer until Unregister (or until `owner` is destroyed).
  static void Register(QObject* owner, std::function<bool(std::string&)> currentPath, std::function<void()> close);
  static void Unregister(QObject* owner);
  // The socket's path; whether this process is listening there.
  static std::string SocketPath();
  static bool Listening();
  // Closes every registered viewer whose path contains `requestText` (already lower-cased).
  static int CloseShowing(const std::string& requestText);
  // Connections read to their end or refused since listening began (tests wait on it).
  static int64_t FinishedConnections();

 private:
  ViewerCloseServer();
  ~ViewerCloseServer() override;
  static ViewerCloseServer*& Instance();
  void Start();
  void Accept();
  void ReadFrom(QLocalSocket* socket);
  void Finish(QLocalSocket* socket);

  QLocalServer* server_ = nullptr;
  std::vector<Entry> entries_;
  int64_t finished_ = 0;
};

}  // namespace harlowen
