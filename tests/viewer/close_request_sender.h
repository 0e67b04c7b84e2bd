#pragma once
// Sends bytes to the viewers' close-request socket over a fresh connection, as another program
// would, and waits until the server has let the connection go.
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "qtsupport/qt_test_support.h"
#include "ui/text_conversions.h"
#include "viewer/viewer_close_server.h"

namespace harlowen::test {

inline void SendCloseRequest(const std::string& bytes) {
  const int64_t finished = ViewerCloseServer::FinishedConnections();
  QLocalSocket socket;
  socket.connectToServer(BytesToText(ViewerCloseServer::SocketPath()));
  ASSERT_TRUE(socket.waitForConnected(5000));
  socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
  ASSERT_TRUE(socket.waitForBytesWritten(5000));
  socket.disconnectFromServer();
  ASSERT_TRUE(SpinUntil([&] { return ViewerCloseServer::FinishedConnections() > finished; }));
}

}  // namespace harlowen::test
