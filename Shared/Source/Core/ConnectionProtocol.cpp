#include "ConnectionProtocol.h"

#include <limits>
#include <vector>

#include "Clock.h"
#include "NetError.h"

void TConnectionProtocol::CheckConnected(const char* operation) const {
  if (!client_.Connected())
    throw EBugCheckError(std::string("IOHandler not assigned in TConnectionProtocol.") + operation);
}

void TConnectionProtocol::SetFrameDeadline(uint32_t timeout_ms) {
  deadline_set_ = true;
  deadline_start_ = plat::Clock::Milliseconds();
  deadline_ms_ = timeout_ms;
}

uint32_t TConnectionProtocol::ReadTimeLeft() const {
  if (!deadline_set_) return client_.ReadTimeout;
  uint64_t spent = plat::Clock::Milliseconds() - deadline_start_;
  return spent >= deadline_ms_ ? 0 : static_cast<uint32_t>(deadline_ms_ - spent);
}

void TConnectionProtocol::WriteData(int32_t size, const void* value) {
  CheckConnected("WriteData");
  if (size > 0) client_.Write(value, static_cast<size_t>(size));
}

void TConnectionProtocol::ReadData(int32_t size, void* value) {
  CheckConnected("ReadData");
  if (size > 0) client_.ReadBytes(value, static_cast<size_t>(size), ReadTimeLeft());
}

void TConnectionProtocol::ReadStream(TStream& stream, bool withSize) {
  CheckConnected("ReadStream");
  std::vector<uint8_t> chunk(64 * 1024);
  if (withSize) {
    int32_t n = ReadLength("stream");
    while (n > 0) {
      int32_t part = std::min<int32_t>(n, static_cast<int32_t>(chunk.size()));
      client_.ReadBytes(chunk.data(), static_cast<size_t>(part), ReadTimeLeft());
      stream.WriteBuffer(chunk.data(), static_cast<size_t>(part));
      n -= part;
    }
    return;
  }
  // Until the peer closes; the cap still holds.
  int64_t total = 0;
  for (;;) {
    size_t have = client_.InputBufferSize();
    if (have == 0) {
      try {
        if (client_.WaitForInput(ReadTimeLeft()) == plat::WaitResult::kTimeout) throw plat::ReadTimeout();
        client_.ReadFromStack();
      } catch (const plat::ClosedGracefully&) {
        return;
      }
      continue;
    }
    size_t part = std::min(have, chunk.size());
    total += static_cast<int64_t>(part);
    CheckReadLength(total);
    client_.ReadBytes(chunk.data(), part, 0);
    stream.WriteBuffer(chunk.data(), part);
  }
}

void TConnectionProtocol::WriteStream(TStream& stream, bool withSize) {
  CheckConnected("WriteStream");
  int64_t size = stream.Size();
  if (size > std::numeric_limits<int32_t>::max()) throw EBugCheckError("Stream too big!");
  stream.SetPosition(0);
  if (withSize) WriteInteger(static_cast<int32_t>(size));
  std::vector<uint8_t> chunk(64 * 1024);
  while (size > 0) {
    size_t part = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(chunk.size())));
    stream.ReadBuffer(chunk.data(), part);
    client_.Write(chunk.data(), part);
    size -= static_cast<int64_t>(part);
  }
}
