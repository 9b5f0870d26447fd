#include "ZelKorCmdTCPServer.h"

#include <strings.h>

#include "NetError.h"
#include "ZelKorStack.h"

void TZelKorCmdTCPServer::AddCommandHandler(const std::string& command, TCommandHandler handler) {
  handlers_.push_back(Handler{command, std::move(handler)});
}

std::string TZelKorCmdTCPServer::DefaultReplyText(int code) {
  switch (code / 100) {
    case 1: return "Information";
    case 2: return "Ok";
    case 3: return "Temporary Error";
    case 4: return "Permanent Error";
    default: return "Unknown Internal Error";
  }
}

void TZelKorCmdTCPServer::SendReply(TContext& context, int code, const std::string& text) {
  std::string out = ReplyBytes(code, text);
  context.Write(out.data(), out.size());
}

std::string TZelKorCmdTCPServer::ReplyBytes(int code, const std::string& text) {
  std::string body = text.empty() ? DefaultReplyText(code) : text;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == '\n' || body[i] == '\r') {
      lines.push_back(body.substr(start, i - start));
      if (i + 1 < body.size() && body[i] == '\r' && body[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  std::string out;
  std::string num = std::to_string(code);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += num + (i + 1 < lines.size() ? "-" : " ") + lines[i] + "\r\n";
  }
  return out;
}

void TZelKorCmdTCPServer::HandleLine(TContext& context, const std::string& line) {
  for (const Handler& h : handlers_) {
    size_t n = h.word.size();
    if (line.size() < n || strncasecmp(line.c_str(), h.word.c_str(), n) != 0) continue;
    if (line.size() > n && line[n] != ' ') continue;
    std::string params = line.size() > n ? line.substr(n + 1) : std::string();
    try {
      h.handler(context, params);
    } catch (const plat::NetError&) {
      throw;
    } catch (const std::exception& e) {
      if (OnException) OnException(context, e);
      SendReply(context, 500, e.what());
    }
    return;
  }
  SendReply(context, 400, UnknownCommandText);
}

void TZelKorCmdTCPServer::Start() {
  if (active_) return;
  server_.accept_filter = TZelKorStack::AcceptFilter();
  server_.max_connections = MaxConnections;
  server_.max_connections_reply.clear();
  server_.read_timeout = DefaultReadTimeout > 0 ? static_cast<uint32_t>(DefaultReadTimeout) : plat::kInfinite;
  server_.on_max_connections = [this](plat::LineConnection& c) {
    if (OnMaxConnections) OnMaxConnections(c);
    SendReply(c, MaxConnectionReplyCode, MaxConnectionReplyText);
  };
  server_.on_connect = [this](TContext& c) {
    if (OnConnect) OnConnect(c);
    if (GreetingCode != 0) SendReply(c, GreetingCode, GreetingText);
  };
  server_.on_idle = [this](TContext& c) {
    if (OnExecute) OnExecute(c);
  };
  server_.on_line = [this](TContext& c, const std::string& line) { HandleLine(c, line); };
  server_.on_disconnect = [this](TContext& c) {
    if (OnDisconnect) OnDisconnect(c);
  };
  server_.on_error = [this](TContext& c, const std::exception& e) {
    if (OnException) OnException(c, e);
  };
  server_.Start(BindAddress, DefaultPort);
  active_ = true;
}

void TZelKorCmdTCPServer::Stop() {
  if (!active_) return;
  server_.Stop();
  active_ = false;
}
