#pragma once
// A pseudo-terminal pair standing in for a serial cable: the channel opens the
// slave through a link named like a port device in a private folder, the test
// talks on the master.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "PseudoTerminal.h"

class PtyPair {
 public:
  // Links <folder>/COM<port> to the slave.
  explicit PtyPair(int port = 1) {
    char tmpl[] = "/tmp/zk-serial-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    Link(port, pty_.SlaveName());
  }
  ~PtyPair() {
    CloseMaster();
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The pattern that makes port n open <folder>/COMn.
  std::string Pattern() const { return folder_ + "/COM{port}"; }
  void Link(int port, const std::string& target) const {
    std::filesystem::create_symlink(target, folder_ + "/COM" + std::to_string(port));
  }
  void CloseMaster() { pty_.CloseMaster(); }
  // The device end, for peers that serve the line themselves.
  plat::PseudoTerminal& Terminal() { return pty_; }
  // The line settings the channel applied to the slave.
  termios SlaveSettings() const { return pty_.SlaveSettings(); }

  void Send(const std::string& bytes) { pty_.Write(bytes); }
  // Reads until n bytes arrived; gives up after about a second.
  std::string Receive(size_t n) { return pty_.Read(n, 1000); }

 private:
  plat::PseudoTerminal pty_;
  std::string folder_;
};
