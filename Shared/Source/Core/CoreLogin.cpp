#include "CoreLogin.h"

#include <vector>

#include "BufferProtocol.h"

bool CoreLogin(TBaseProtocol& protocol, uint8_t service_id, const std::string& password) {
  // One send, so the core server never sees a partial login.
  TBufferProtocol request(32);
  request.WriteByte(service_id);
  request.WriteString(kCoreProtocolVersion);
  request.WriteString(password);
  protocol.WriteData(request.GetSize(), request.Memory());
  if (!protocol.ReadBoolean()) {
    std::string reason = protocol.ReadString();
    if (reason.find("NonFatal:") != std::string::npos) throw ENonFatalError(reason);
    throw Exception(reason);
  }
  int32_t n = protocol.ReadInteger();
  protocol.CheckReadLength(n);
  std::vector<uint8_t> skip(4096);
  while (n > 0) {
    int32_t part = std::min<int32_t>(n, static_cast<int32_t>(skip.size()));
    protocol.ReadData(part, skip.data());
    n -= part;
  }
  return true;
}
