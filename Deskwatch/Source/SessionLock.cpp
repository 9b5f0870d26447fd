#include "SessionLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>

#include "Clock.h"
#include "Debug.h"
#include "Exceptions.h"

namespace {

// A message is one short line; anything longer is not ours.
constexpr qint64 kMaxMessage = 64;

bool PeerIsOwnUser(QLocalSocket* socket) {
  struct ucred cred;
  socklen_t len = sizeof(cred);
  if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == ::geteuid();
}

}  // namespace

TSessionLock::TSessionLock(std::string lock_path, std::string socket_path)
    : lock_path_(std::move(lock_path)), socket_path_(std::move(socket_path)) {}

TSessionLock::~TSessionLock() {
  server_.reset();
  if (fd_ >= 0) ::close(fd_);
}

bool TSessionLock::TryAcquire() {
  if (fd_ >= 0) return true;
  int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Exception("Cannot open " + lock_path_ + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return false;
    throw Exception("Cannot lock " + lock_path_ + ": " + std::strerror(err));
  }
  fd_ = fd;
  // The lock is ours, so a socket file left there belongs to an ended process.
  QString name = QString::fromStdString(socket_path_);
  QLocalServer::removeServer(name);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name))
    throw Exception("Cannot listen on " + socket_path_ + ": " + server_->errorString().toStdString());
  connect(server_.get(), &QLocalServer::newConnection, this, &TSessionLock::Accept);
  return true;
}

void TSessionLock::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsOwnUser(socket)) {
      DebugWrite("Session message from another user refused");
      socket->abort();
      continue;
    }
    auto read = [this, socket] {
      auto drop = [socket] {
        DebugWrite("Session message too long, connection dropped");
        socket->abort();
      };
      while (socket->canReadLine()) {
        QByteArray line = socket->readLine(kMaxMessage + 1);
        if (!line.endsWith('\n')) return drop();
        // The sender waits for this answer, so it knows the message arrived.
        socket->write("ok\n");
        socket->flush();
        emit MessageReceived(QString::fromUtf8(line).trimmed());
      }
      if (socket->bytesAvailable() > kMaxMessage) drop();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();  // what arrived with the connection
  }
}

bool TSessionLock::IsHeld(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

bool TSessionLock::Send(const std::string& socket_path, const QString& message, int timeout_ms) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socket_path));
  if (!socket.waitForConnected(timeout_ms)) return false;
  socket.write((message + "\n").toUtf8());
  if (!socket.waitForBytesWritten(timeout_ms)) return false;
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeout_ms)) return false;
  bool answered = socket.readLine(kMaxMessage).trimmed() == "ok";
  socket.disconnectFromServer();
  return answered;
}

bool CheckSingleInstance(TSessionLock& lock) {
  if (lock.TryAcquire()) return false;
  // The other instance may hold the lock but not listen yet: try a while.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (TSessionLock::Send(lock.SocketPath(), "show", 1000)) return true;
    if (lock.TryAcquire()) return false;  // it ended meanwhile
    plat::Clock::SleepMs(100);
  }
  DebugWrite("The running monitor did not answer \"show\"");
  return true;
}
