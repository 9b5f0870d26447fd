// Services in separate processes meet through one ZelCoreStandIn.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CoreErrors.h"
#include "StandIn.h"
#include "TestService.h"

#ifndef ZK_CORE_PEER
#error "ZK_CORE_PEER must name the core_peer executable"
#endif

namespace {

// Runs core_peer as service id; it ends when this object closes its stdin.
class Peer {
 public:
  Peer(uint16_t port, int id) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string p = std::to_string(port), s = std::to_string(id);
      execl(ZK_CORE_PEER, ZK_CORE_PEER, p.c_str(), s.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    connected = line == "connected";
  }
  ~Peer() {
    close(stdin_);
    for (int i = 0; i < 500; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(10000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool connected = false;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

std::string Ask(TServiceCommander& to, const std::string& text, int64_t* user) {
  TServiceCommandPtr c = StartCommand(to, "Echo");
  c->WriteString(text);
  TBufferProtocol& reply = ExecuteCommand(*c);
  std::string answer = reply.ReadString();
  *user = reply.ReadInt64();
  FreeCommand(std::move(c));
  return answer;
}

}  // namespace

TEST(TwoServices, FFCommandTravelsToTheOtherProcessAndBack) {
  StandIn core;
  Peer one_wire(core.port, 9);
  ASSERT_TRUE(one_wire.connected);
  TestService panic(core.port, 8);
  panic.Start();
  ASSERT_TRUE(panic.WaitConnects(1));
  TServiceCommander to9(&panic.link, 9);
  int64_t user = 0;
  EXPECT_EQ(Ask(to9, "ping", &user), "ping from 9");
  EXPECT_EQ(user, -1);  // relayed on behalf of a service, not an operator
  // Replies pair with commands in order, also when many follow each other.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Ask(to9, "n" + std::to_string(i), &user), "n" + std::to_string(i) + " from 9");
  // An operator's command relayed by the core carries the operator.
  std::string relayed = core.Control("RELAY 9 1234 Echo 020000006869 60000");
  EXPECT_EQ(relayed.substr(0, 5), "OK 1 ");
  EXPECT_EQ(relayed.substr(relayed.size() - 16), "D204000000000000");  // user 1234

  // A target that is not connected is an error reply, not a hang.
  TServiceCommander to3(&panic.link, 3);
  EXPECT_THROW(Ask(to3, "anyone?", &user), EZelReplyError);
}

TEST(TwoServices, StatusAndBroadcastEventsReachTheServicesThatRegistered) {
  StandIn core;
  TestService panic(core.port, 8);
  std::atomic<int32_t> status_of{0};
  std::atomic<int> clients_updates{0};
  std::atomic<int> configs{0};
  panic.link.RegisterEvent("SysObjectConfig", 0, [&](TZelEvent&) { ++configs; });
  panic.link.RegisterEvent("SysObjectStatus", 0, [&](TZelEvent& e) { status_of = e.Data.ReadInteger(); });
  panic.link.RegisterEvent("ClientsUpdate", 0, [&](TZelEvent&) { ++clients_updates; });
  TestService one_wire(core.port, 9);
  panic.Start();
  one_wire.Start();
  ASSERT_TRUE(panic.WaitConnects(1));
  ASSERT_TRUE(one_wire.WaitConnects(1));
  ASSERT_EQ(core.Control("WAIT 8 registered 60000"), "OK");

  auto status = StartEvent(one_wire.link.DefaultCommander(), "SysObjectStatus");
  status->WriteInteger(9);
  status->WriteInteger(2);
  status->WriteBoolean(true);
  status->WriteByte(2);
  PostEvent(std::move(status));
  // A broadcast: Variant Null, then its data as a sized block (here the
  // acceptance of the global alarm, one byte).
  auto broadcast = StartEvent(one_wire.link.DefaultCommander(), "ClientsUpdate");
  broadcast->WriteWord(1);
  broadcast->WriteInteger(1);
  broadcast->WriteByte(11);
  PostEvent(std::move(broadcast));
  // The 1-Wire service deletes object 100 (the area): action 6, the ID.
  auto config = StartEvent(one_wire.link.DefaultCommander(), "SysObjectConfig");
  config->WriteByte(6);
  config->WriteInteger(100);
  PostEvent(std::move(config));
  for (int i = 0; i < 60000 && (status_of != 9 || clients_updates == 0 || configs == 0); ++i) usleep(1000);
  EXPECT_EQ(configs.load(), 1);
  EXPECT_EQ(core.Control("OBJECT 100"), "ERR unknown object");
  EXPECT_EQ(status_of.load(), 9);
  EXPECT_EQ(clients_updates.load(), 1);
  // The core keeps the newest status of the object: record of 9 ends in
  // status length 2 and the two status bytes.
  std::string record = core.Control("OBJECT 9");
  EXPECT_EQ(record.substr(record.size() - 12), "020000000102");
}
