/*
 * A process-wide local-socket server that closes viewers on request. Each viewer registers two
 * callbacks: one that gives its current path and one that closes it. The first registration
 * creates the single instance and starts listening at SocketPath; the last unregistration closes
 * and frees it. Incoming bytes are parsed as close records, and each complete record's text is
 * matched against every viewer's path, closing those that match.
 */
#include "viewer/viewer_close_server.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>

#include <algorithm>
#include <cstdlib>

#include "sorter/close_request.h"
#include "ui/text_conversions.h"

namespace harlowen {

namespace {

constexpr const char* kBufferProperty = "closeRequestBuffer";

}  // namespace

// The pointer lives in a function-local static so that Register and Unregister can reset it to
// null.
ViewerCloseServer*& ViewerCloseServer::Instance() {
  static ViewerCloseServer* instance = nullptr;
  return instance;
}

ViewerCloseServer::ViewerCloseServer() = default;

ViewerCloseServer::~ViewerCloseServer() {
  if (server_ != nullptr) server_->close();
}

std::string ViewerCloseServer::SocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only absolute paths are used. For example, XDG_RUNTIME_DIR=/run/user/1000 gives
  // /run/user/1000/harlowen-viewer; otherwise the temp folder gets a name with the user id, such
  // as /tmp/harlowen-viewer-1000.
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/harlowen-viewer";
  const char* temp = std::getenv("TMPDIR");
  const std::string folder = (temp != nullptr && temp[0] == '/') ? temp : "/tmp";
  return folder + "/harlowen-viewer-" + std::to_string(static_cast<unsigned long>(getuid()));
}

bool ViewerCloseServer::Listening() {
  ViewerCloseServer* instance = Instance();
  return instance != nullptr && instance->server_ != nullptr && instance->server_->isListening();
}

void ViewerCloseServer::Register(QObject* owner, std::function<bool(std::string&)> currentPath,
                                 std::function<void()> close) {
  ViewerCloseServer*& instance = Instance();
  if (instance == nullptr) {
    instance = new ViewerCloseServer();
    instance->Start();
  }
  instance->entries_.push_back({owner, std::move(currentPath), std::move(close)});
  // Destroying the owner removes its entry without the viewer calling Unregister.
  QObject::connect(owner, &QObject::destroyed, instance, [owner] { Unregister(owner); });
}

void ViewerCloseServer::Unregister(QObject* owner) {
  ViewerCloseServer*& instance = Instance();
  if (instance == nullptr) return;
  auto& entries = instance->entries_;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [owner](const Entry& e) { return e.owner.isNull() || e.owner.data() == owner; }),
                entries.end());
  if (entries.empty()) {
    // The last viewer is gone: stop listening (deleted later, a request may be in hand).
    if (instance->server_ != nullptr) instance->server_->close();
    instance->deleteLater();
    instance = nullptr;
  }
}

void ViewerCloseServer::Start() {
  const QString path = BytesToText(SocketPath());
  {
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) return;  // another Harlowen answers there
  }
  // No server answered, so a socket left behind by an ended process is removed before listening.
  QLocalServer::removeServer(path);
  server_ = new QLocalServer(this);
  // UserAccessOption limits the socket to this user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // If listening fails, server_ stays set but not listening, and Listening reports false.
  if (!server_->listen(path)) return;
  connect(server_, &QLocalServer::newConnection, this, &ViewerCloseServer::Accept);
}

void ViewerCloseServer::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
      // Bytes still unread at disconnect are parsed once more, unless a bad record already
      // finished the socket.
      if (!socket->property("finished").toBool() && socket->bytesAvailable() > 0) ReadFrom(socket);
      Finish(socket);
    });
    if (socket->bytesAvailable() > 0) ReadFrom(socket);
  }
}

void ViewerCloseServer::ReadFrom(QLocalSocket* socket) {
  // At most one record is held: the header says how much more to take, never more than a
  // record may hold.
  constexpr qint64 kMostHeld = static_cast<qint64>(kCloseRecordHeader + kCloseRecordMaxLength);
  // Part of a record from earlier readyRead calls is kept on the socket as a property between
  // calls.
  QByteArray held = socket->property(kBufferProperty).toByteArray();
  const auto topUp = [&] { held.append(socket->read(kMostHeld - held.size())); };
  topUp();
  while (true) {
    CloseRecord record;
    size_t consumed = 0;
    const CloseRecordStatus status =
        ParseCloseRecord(std::string_view(held.constData(), static_cast<size_t>(held.size())), record, consumed);
    // A malformed record drops the buffer and the connection at once.
    if (status == CloseRecordStatus::kBad) {
      socket->setProperty(kBufferProperty, QByteArray());
      socket->abort();
      Finish(socket);
      return;
    }
    if (status == CloseRecordStatus::kNeedMore) {
      // An incomplete record reads more only while the socket has bytes and the buffer has room;
      // otherwise it waits for the next readyRead.
      if (socket->bytesAvailable() > 0 && held.size() < kMostHeld) {
        topUp();
        continue;
      }
      break;
    }
    // The parsed bytes are removed before acting, so the next loop parses what follows them.
    held.remove(0, static_cast<qsizetype>(consumed));
    CloseShowing(CloseRequestText(record));
    if (socket->bytesAvailable() > 0) topUp();
  }
  socket->setProperty(kBufferProperty, held);
}

void ViewerCloseServer::Finish(QLocalSocket* socket) {
  // Both the bad-record path and disconnected reach Finish; the property makes each socket count
  // and be deleted once.
  if (socket->property("finished").toBool()) return;
  socket->setProperty("finished", true);
  ++finished_;
  socket->deleteLater();
}

int64_t ViewerCloseServer::FinishedConnections() {
  ViewerCloseServer* instance = Instance();
  return instance == nullptr ? 0 : instance->finished_;
}

int ViewerCloseServer::CloseShowing(const std::string& requestText) {
  ViewerCloseServer* instance = Instance();
  if (instance == nullptr || requestText.empty()) return 0;
  // Closing a viewer unregisters it: act on a copy.
  std::vector<std::function<void()>> closes;
  for (const Entry& entry : instance->entries_) {
    if (entry.owner.isNull()) continue;
    std::string path;
    // A viewer is closed only when it reports a current path and that path matches the request
    // text.
    if (entry.currentPath && entry.currentPath(path) && CloseRequestMatches(requestText, path))
      closes.push_back(entry.close);
  }
  for (auto& close : closes) close();
  return static_cast<int>(closes.size());
}

}  // namespace harlowen
