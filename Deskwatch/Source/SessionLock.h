#pragma once
// One monitor per user and session. The instance that holds an flock on the
// session's lock file (opened close-on-exec, so nothing it starts inherits
// it; released by the kernel when the process ends) is the session's monitor
// and listens on the session's local socket for the messages "show" and
// "close", one per line, from processes of the same user only; each is
// answered "ok" once it was taken.
//
// Main thread only (the server runs on the Qt event loop).

#include <QObject>
#include <QString>
#include <memory>
#include <string>

class QLocalServer;

class TSessionLock : public QObject {
  Q_OBJECT

 public:
  TSessionLock(std::string lock_path, std::string socket_path);
  ~TSessionLock() override;
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

  // Takes the lock and starts listening; false when another process holds
  // it. Throws Exception when the lock file or the socket cannot be had.
  bool TryAcquire();
  bool Held() const { return fd_ >= 0; }
  const std::string& LockPath() const { return lock_path_; }
  const std::string& SocketPath() const { return socket_path_; }

  // Whether some process holds the lock at Path now.
  static bool IsHeld(const std::string& lock_path);
  // Sends one message to the session's monitor and waits for its "ok";
  // false when none answered within timeout_ms (each step).
  static bool Send(const std::string& socket_path, const QString& message, int timeout_ms);

 signals:
  // A message from another process of this user ("show" or "close"; other
  // texts are passed on for the receiver to refuse).
  void MessageReceived(const QString& message);

 private:
  void Accept();

  std::string lock_path_;
  std::string socket_path_;
  int fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

// Takes the session lock. When another monitor holds it, asks that one to
// show its window and answers true (this process must end); false when this
// process is the session's monitor now.
bool CheckSingleInstance(TSessionLock& lock);
