#pragma once
// The line-command server for text protocols: one thread per connection, a
// per-connection read time-out (DefaultReadTimeout), OnExecute when a read
// yields an empty line or times out, command handlers matched by their word,
// replies in the numbered-line form, a greeting, and OnMaxConnections before
// a caller above the cap is refused.
//
// Configure before Start(); handlers run on the connection's thread. An
// exception from a handler is answered with a 500 reply unless it is a
// network error, which ends the connection.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "LineServer.h"

class TZelKorCmdTCPServer {
 public:
  using TContext = plat::LineConnection;
  using TCommandHandler = std::function<void(TContext& context, const std::string& params)>;

  TZelKorCmdTCPServer() = default;
  ~TZelKorCmdTCPServer() { Stop(); }
  TZelKorCmdTCPServer(const TZelKorCmdTCPServer&) = delete;
  TZelKorCmdTCPServer& operator=(const TZelKorCmdTCPServer&) = delete;

  std::string BindAddress;                 // "" = every IPv4 address
  uint16_t DefaultPort = 0;
  int32_t DefaultReadTimeout = 0;          // ms; 0 or less = none
  size_t MaxConnections = 0;               // 0 = no cap
  int GreetingCode = 0;                    // 0 = no greeting
  std::string GreetingText;
  int MaxConnectionReplyCode = 300;
  std::string MaxConnectionReplyText = "Too many connections. Try again later.";
  std::string UnknownCommandText = "Unknown Command";  // sent as 400 when no handler matches

  std::function<void(TContext&)> OnConnect;     // before the greeting; throw to refuse
  std::function<void(TContext&)> OnExecute;     // empty line or read time-out
  std::function<void(TContext&)> OnDisconnect;
  std::function<void(plat::LineConnection&)> OnMaxConnections;
  std::function<void(TContext&, const std::exception&)> OnException;

  // Handlers are matched without regard to case: a line matches when it
  // equals the word or begins with the word and a blank; params is the rest.
  void AddCommandHandler(const std::string& command, TCommandHandler handler);

  // Listens and starts serving. Throws plat::SocketError.
  void Start();
  // Stops listening and ends every connection.
  void Stop();
  bool Active() const { return active_; }
  uint16_t Port() const { return server_.Port(); }
  size_t ConnectionCount() { return server_.ConnectionCount(); }
  void ForEachConnection(const std::function<void(TContext&)>& fn) { server_.ForEachConnection(fn); }

  // Writes a reply: each line but the last as "code-text", the last as
  // "code text"; an empty text takes the text of the code's class.
  static void SendReply(TContext& context, int code, const std::string& text);
  // The same reply as the bytes on the wire.
  static std::string ReplyBytes(int code, const std::string& text);
  // The class text: 1xx "Information", 2xx "Ok", 3xx "Temporary Error",
  // 4xx "Permanent Error", 5xx "Unknown Internal Error".
  static std::string DefaultReplyText(int code);

 private:
  void HandleLine(TContext& context, const std::string& line);

  struct Handler {
    std::string word;
    TCommandHandler handler;
  };
  std::vector<Handler> handlers_;
  plat::LineServer server_;
  bool active_ = false;
};
