#include "ControlChannel.h"

#include <sstream>
#include <stdexcept>

#include "Hex.h"

namespace {

uint8_t ServiceArg(const std::string& s) {
  int v = std::stoi(s);
  if (v < 0 || v > 255) throw std::invalid_argument("service out of range");
  return static_cast<uint8_t>(v);
}

std::vector<uint8_t> HexArg(const std::string& s) { return s == "-" ? std::vector<uint8_t>() : FromHex(s); }

// The rest of the line after n words.
std::string Rest(const std::string& line, int words) {
  size_t p = 0;
  for (int i = 0; i < words; ++i) {
    p = line.find_first_not_of(' ', p);
    if (p == std::string::npos) return "";
    p = line.find(' ', p);
    if (p == std::string::npos) return "";
  }
  return line.substr(p + 1);
}

}  // namespace

ControlChannel::ControlChannel(StandInServer& server, ObjectStore& store, std::function<void()> on_shutdown)
    : core_(server), store_(store), on_shutdown_(std::move(on_shutdown)) {}

void ControlChannel::Start(const std::string& host, uint16_t port) {
  server_.on_line = [this](plat::LineConnection& c, const std::string& line) { c.WriteLine(Execute(line)); };
  server_.Start(host, port);
}

std::string ControlChannel::Execute(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  try {
    if (verb == "WAIT") {
      std::string service, state;
      uint32_t ms = 5000;
      in >> service >> state >> ms;
      return core_.WaitFor(ServiceArg(service), state, ms) ? "OK" : "ERR time-out";
    }
    if (verb == "RELAY") {
      std::string service, name, hex;
      int64_t user = 0;
      uint32_t ms = 5000;
      in >> service >> user >> name >> hex >> ms;
      auto r = core_.Relay(ServiceArg(service), user, name, HexArg(hex), ms);
      if (!r.answered) return "ERR " + r.error;
      return "OK " + std::to_string(r.kind) + " " + ToHex(r.data);
    }
    if (verb == "BATCH") {
      // BATCH service user ms name:HEX name:HEX ...
      std::string service, item;
      int64_t user = 0;
      uint32_t ms = 5000;
      in >> service >> user >> ms;
      std::vector<std::pair<std::string, std::vector<uint8_t>>> commands;
      while (in >> item) {
        size_t colon = item.find(':');
        if (colon == std::string::npos) return "ERR expected name:HEX";
        commands.push_back({item.substr(0, colon), HexArg(item.substr(colon + 1))});
      }
      if (commands.empty()) return "ERR no commands";
      std::string out = "OK";
      for (const auto& r : core_.RelayBatch(ServiceArg(service), user, commands, ms)) {
        out += r.answered ? " " + std::to_string(r.kind) + ":" + ToHex(r.data) : " ERR";
      }
      return out;
    }
    if (verb == "EVENT") {
      std::string service, name, hex;
      int kind = 0;
      in >> service >> kind >> name >> hex;
      return core_.SendEvent(ServiceArg(service), static_cast<uint8_t>(kind), name, HexArg(hex)) ? "OK"
                                                                                                : "ERR not connected";
    }
    if (verb == "COREQUIT") {
      std::string service;
      int flag = 0;
      in >> service >> flag;
      TBufferProtocol data(32);
      data.WriteString(Rest(line, 3));
      data.WriteBoolean(flag != 0);
      std::vector<uint8_t> bytes(data.Memory(), data.Memory() + data.GetSize());
      return core_.SendEvent(ServiceArg(service), 0, "CoreQuit", bytes) ? "OK" : "ERR not connected";
    }
    if (verb == "RAW") {
      std::string service, hex;
      in >> service >> hex;
      return core_.SendRaw(ServiceArg(service), HexArg(hex)) ? "OK" : "ERR not connected";
    }
    if (verb == "ABORT") {
      std::string service;
      in >> service;
      return core_.AbortSession(ServiceArg(service)) ? "OK" : "ERR not connected";
    }
    if (verb == "FAULT") {
      std::string service, fault, on;
      in >> service >> fault >> on;
      return core_.SetFault(ServiceArg(service), fault, on == "on") ? "OK" : "ERR not connected or unknown fault";
    }
    if (verb == "RX") {
      std::string service;
      in >> service;
      return "OK " + ToHex(core_.Received(ServiceArg(service)));
    }
    if (verb == "NAMES") {
      std::string service;
      in >> service;
      return "OK " + core_.ReceivedNames(ServiceArg(service));
    }
    if (verb == "ENDEDNAMES") {
      std::string service;
      in >> service;
      return "OK " + core_.EndedNames(ServiceArg(service));
    }
    if (verb == "CLIENTSUPDATES") {
      std::string service;
      in >> service;
      std::string out;
      for (const std::string& line : core_.ClientsUpdates(ServiceArg(service))) out += (out.empty() ? "" : " | ") + line;
      return "OK " + out;
    }
    if (verb == "LOGINS") {
      std::string service;
      in >> service;
      return "OK " + std::to_string(core_.LoginCount(ServiceArg(service)));
    }
    if (verb == "SESSIONS") return "OK " + core_.Sessions();
    if (verb == "OBJECT") {
      int32_t id = 0;
      in >> id;
      StoredObject o;
      if (!store_.Find(id, o)) return "ERR unknown object";
      TBufferProtocol record(64);
      ObjectStore::WriteRecord(o, record);
      return "OK " + ToHex(record.Memory(), static_cast<size_t>(record.GetSize()));
    }
    if (verb == "PASSWORD") {
      core_.SetPassword(Rest(line, 1));
      return "OK";
    }
    if (verb == "REFUSE") {
      std::string service;
      in >> service;
      core_.SetRefusal(ServiceArg(service), Rest(line, 2));
      return "OK";
    }
    if (verb == "PANEL") {
      std::string name, mode;
      in >> name >> mode;
      StandInServer::PanelRule rule;
      if (mode == "ok" || mode == "hold") {
        if (mode == "hold") rule.mode = StandInServer::PanelRule::kHold;
        std::string hex;
        in >> hex;
        if (!hex.empty()) rule.result = HexArg(hex);
      } else if (mode == "fail") {
        rule.mode = StandInServer::PanelRule::kFail;
        rule.text = Rest(line, 3);
      } else if (mode == "silent") {
        rule.mode = StandInServer::PanelRule::kSilent;
      } else {
        return "ERR mode must be ok, fail, silent or hold";
      }
      core_.SetPanelRule(name, rule);
      return "OK";
    }
    if (verb == "PANELLOG") return "OK " + core_.PanelLog();
    if (verb == "PANELRELEASE") return "OK " + std::to_string(core_.ReleasePanel());
    if (verb == "SHUTDOWN") {
      if (on_shutdown_) on_shutdown_();
      return "OK";
    }
    return "ERR unknown request \"" + verb + "\"";
  } catch (const std::exception& e) {
    return std::string("ERR ") + e.what();
  }
}
