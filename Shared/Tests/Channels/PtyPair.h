#pragma once
// A pseudo-terminal pair standing in for a serial cable: the channel opens the
// slave through a link named like a port device in a private folder, the test
// talks on the master.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

class PtyPair {
 public:
  // Links <folder>/COM<port> to the slave.
  explicit PtyPair(int port = 1) {
    char tmpl[] = "/tmp/zk-serial-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = tmpl;
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("no pseudo-terminal");
    slave_name_ = ptsname(master_);
    Link(port, slave_name_);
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
  int master() const { return master_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  void Send(const std::string& bytes) const {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("master write failed");
  }
  // Reads until n bytes arrived; gives up after about a second.
  std::string Receive(size_t n) const {
    std::string got;
    for (int i = 0; i < 100 && got.size() < n; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char buf[256];
      ssize_t r = read(master_, buf, std::min(sizeof buf, n - got.size()));
      if (r > 0) got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }

 private:
  std::string folder_;
  std::string slave_name_;
  int master_ = -1;
};
