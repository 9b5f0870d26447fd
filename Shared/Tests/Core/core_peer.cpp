// A second service process for the two-process tests: logs into the core at
// 127.0.0.1:<port> as <service id>, answers "Echo" (the String parameter
// followed by " from <id>" and the commanding user), prints "connected" once
// connected and ends when its standard input closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TestService.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: core_peer <port> <service id>\n");
    return 2;
  }
  int port = std::atoi(argv[1]);
  int id = std::atoi(argv[2]);
  if (port <= 0 || port > 65535 || id <= 0 || id > 255) {
    std::fprintf(stderr, "core_peer: bad port or service id\n");
    return 2;
  }
  TestService svc(static_cast<uint16_t>(port), static_cast<uint8_t>(id));
  svc.link.RegisterCommand("Echo", [id](TZelCommand& c) {
    std::string text = c.Params.ReadString();
    c.Result.WriteString(text + " from " + std::to_string(id));
    c.Result.WriteInt64(c.UserID);
  });
  svc.Start();
  if (!svc.WaitConnects(1)) return 1;
  std::printf("connected\n");
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
