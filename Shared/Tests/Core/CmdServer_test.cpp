// The line-command server and the socket error wording of the stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Clock.h"
#include "ConnectionProtocol.h"
#include "MemoryStream.h"
#include "ZelKorCmdTCPServer.h"
#include "ZelKorStack.h"
#include "ZelKorTCPClient.h"

namespace {

// Tests the line-command server and the stack's socket error wording, each server case on
// loopback. A test sets the server's fields and handlers before Start, then connects a Client.
// Client's Line reads one reply line within 5000 ms and returns "<timeout>" on a miss, so a
// missing reply fails as a mismatch rather than hanging. The last test drives TConnectionProtocol
// through a raw Listener to check its length-prefixed values byte for byte.
struct Client {
  plat::LineConnection c;
  explicit Client(uint16_t port) : c(plat::Socket::Connect("127.0.0.1", port, 2000)) {}
  std::string Line() {
    auto l = c.ReadLine(5000);
    return l ? *l : "<timeout>";
  }
};

}  // namespace

TEST(ZelKorStack, SocketErrorTextsAreOneLine) {
  // Both give one line. A CR/LF break and a trailing period are dropped, and the number is
  // rewritten as "#10054 - text".
  EXPECT_EQ(TZelKorStack::ErrorText(10061), "Socket error #10061 - Connection refused");
  EXPECT_EQ(TZelKorStack::CompactText("Socket Error # 10054\r\nConnection reset by peer."),
            "Socket error #10054 - Connection reset by peer");
}

TEST(ZelKorCmdTCPServer, MatchesWordsRepliesInNumberedLinesAndGreets) {
  TZelKorCmdTCPServer s;
  s.BindAddress = "127.0.0.1";
  s.GreetingCode = 200;
  s.GreetingText = "Welcome";
  s.AddCommandHandler("Poll", [](TZelKorCmdTCPServer::TContext& c, const std::string& params) {
    TZelKorCmdTCPServer::SendReply(c, 200, "poll:" + params);
  });
  s.AddCommandHandler("Multi", [](TZelKorCmdTCPServer::TContext& c, const std::string&) {
    TZelKorCmdTCPServer::SendReply(c, 200, "Hello\r\nVersion 1.2\nSend ID");
  });
  s.AddCommandHandler("Boom", [](TZelKorCmdTCPServer::TContext&, const std::string&) {
    throw std::runtime_error("went wrong");
  });
  s.Start();
  Client a(s.Port());
  // The greeting arrives on connect, before any command, as code, space and text.
  EXPECT_EQ(a.Line(), "200 Welcome");
  // Only the first word is matched, in any case and only as a whole word: "Polling" is unknown
  // (400). The rest of the line becomes params. Reply text is split on CRLF or LF, and every line
  // but the last takes "-" after the code. A handler's exception becomes 500 with its message.
  struct Case {
    const char* sent;
    std::vector<std::string> expected;
  } cases[] = {
      {"POLL", {"200 poll:"}},
      {"poll now please", {"200 poll:now please"}},
      {"Polling", {"400 Unknown Command"}},
      {"multi", {"200-Hello", "200-Version 1.2", "200 Send ID"}},
      {"Boom", {"500 went wrong"}},
  };
  for (const Case& c : cases) {
    a.c.WriteLine(c.sent);
    // Streaming c.sent names the failing command in the output.
    for (const std::string& line : c.expected) EXPECT_EQ(a.Line(), line) << c.sent;
  }
  EXPECT_EQ(TZelKorCmdTCPServer::DefaultReplyText(404), "Permanent Error");
}

TEST(ZelKorCmdTCPServer, IdleConnectionsRunOnExecuteAtTheReadTimeOut) {
  // At speed 1000 the 60000 ms read timeout passes in about 60 ms of real time, so three idle
  // calls fit well inside the 60 s real bound.
  plat::Clock::SetSpeed(1000);
  TZelKorCmdTCPServer s;
  s.BindAddress = "127.0.0.1";
  s.DefaultReadTimeout = 60000;  // one minute of clock time
  std::atomic<int> idle{0};
  s.OnExecute = [&](TZelKorCmdTCPServer::TContext&) { ++idle; };
  s.Start();
  Client a(s.Port());
  auto t0 = std::chrono::steady_clock::now();
  while (idle < 3 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(idle.load(), 3);
  plat::Clock::SetSpeed(1);
}

TEST(ZelKorCmdTCPServer, AcceptFilterAndConnectionCap) {
  TZelKorCmdTCPServer s;
  s.BindAddress = "127.0.0.1";
  s.MaxConnections = 1;
  s.GreetingCode = 200;
  std::atomic<int> over{0};
  s.OnMaxConnections = [&](plat::LineConnection&) { ++over; };
  s.Start();
  Client first(s.Port());
  // Without GreetingText the greeting text is "Ok".
  EXPECT_EQ(first.Line(), "200 Ok");
  Client second(s.Port());
  // With MaxConnections 1 the second client gets this 300 line, and OnMaxConnections runs once for
  // it.
  EXPECT_EQ(second.Line(), "300 Too many connections. Try again later.");
  EXPECT_EQ(over.load(), 1);
  s.Stop();

  // The filter refuses every peer. It is cleared before the client connects, so this expects the
  // server to use the filter it had at Start.
  TZelKorStack::SetAcceptFilter([](const std::string&, uint16_t, const std::string&, uint16_t) { return false; });
  TZelKorCmdTCPServer closed;
  closed.BindAddress = "127.0.0.1";
  closed.GreetingCode = 200;
  closed.Start();
  TZelKorStack::SetAcceptFilter(nullptr);
  // The reset may already come with the connect.
  EXPECT_THROW(
      {
        Client refused(closed.Port());
        refused.c.ReadLine(5000);
      },
      plat::NetError);
}

TEST(ConnectionProtocol, ReadsWholeValuesChecksLengthsAndRefusesWithoutConnection) {
  plat::Listener l;
  l.Listen("127.0.0.1", 0);
  TZelKorTCPClient client;
  client.Port = l.Port();
  TConnectionProtocol p(client);
  EXPECT_THROW(p.ReadByte(), EBugCheckError);  // no connection yet
  client.Connect();
  plat::Socket server = l.Accept(2000);

  TZelkorMemoryStream stream;
  stream.WriteBuffer("stream!", 7);
  p.WriteString("abc");
  p.WriteStream(stream, true);
  // 18 bytes: length 3 (4 bytes LE) + "abc" + length 7 + "stream!", the size written because the
  // flag is true.
  uint8_t got[18];
  server.ReadExact(got, sizeof got, 2000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), sizeof got),
            std::string("\x03\x00\x00\x00" "abc" "\x07\x00\x00\x00" "stream!", 18));

  // A length beyond the cap is refused before anything is allocated.
  const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0x7F};
  server.SendAll(huge, 4);
  // 0x7FFFFFFF is the declared length.
  EXPECT_THROW(p.ReadString(), EBufferError);

  // A value that stops arriving halfway times out instead of hanging.
  const uint8_t half[] = {0x10, 0x00, 0x00, 0x00, 'x'};
  server.SendAll(half, sizeof half);
  p.SetFrameDeadline(100);
  // Length 16 with only one byte sent. The 100 ms frame deadline throws instead of waiting, and
  // ClearDeadline keeps it off the next read.
  EXPECT_THROW(p.ReadString(), plat::ReadTimeout);
  p.ClearDeadline();

  // Without size the stream runs to the peer's close.
  const char rest[] = "tail";
  server.SendAll(rest, 4);
  server.Close();
  TZelkorMemoryStream into;
  client.ReadTimeout = 2000;
  // With false no length is read, so it takes bytes until the close: the 4 of "tail".
  p.ReadStream(into, false);
  EXPECT_EQ(into.Size(), 4);
}
