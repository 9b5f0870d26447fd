#include "PlanContainer.h"

#include <zlib.h>

#include <cstring>

std::string InflateCapped(std::string_view compressed, size_t cap) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EPlanContainerError("Cannot start inflating the plan");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  constexpr size_t kChunk = 64 * 1024;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (out.size() >= cap) {
      inflateEnd(&z);
      throw EPlanContainerError("Plan inflates to more than " + std::to_string(cap) + " bytes");
    }
    const size_t room = std::min(kChunk, cap - out.size());
    const size_t old = out.size();
    out.resize(old + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    z.avail_out = static_cast<uInt>(room);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(old + room - z.avail_out);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with input left over means no progress was possible.
    if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_out == 0)) {
      std::string reason = z.msg ? z.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "data error");
      inflateEnd(&z);
      throw EPlanContainerError("Plan data corrupt: " + reason);
    }
    if (z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw EPlanContainerError("Plan data corrupt: unexpected end of data");
    }
  }
  inflateEnd(&z);
  return out;
}

std::optional<std::string_view> FindStreamBlock(std::string_view blocks, uint8_t tag) {
  size_t pos = 0;
  while (pos < blocks.size()) {
    if (blocks.size() - pos < 9) throw EPlanContainerError("Plan block header cut short");
    const uint8_t t = static_cast<uint8_t>(blocks[pos]);
    uint64_t raw = 0;
    for (int i = 7; i >= 0; --i) raw = (raw << 8) | static_cast<uint8_t>(blocks[pos + 1 + static_cast<size_t>(i)]);
    const int64_t length = static_cast<int64_t>(raw);
    pos += 9;
    // A negative length would step backwards for ever; one beyond the data
    // would read someone else's bytes.
    if (length < 0 || static_cast<uint64_t>(length) > blocks.size() - pos)
      throw EPlanContainerError("Plan block length " + std::to_string(length) + " outside the data");
    if (t == tag) return blocks.substr(pos, static_cast<size_t>(length));
    pos += static_cast<size_t>(length);
  }
  return std::nullopt;
}

std::optional<std::string> ExtractPlanDocument(std::string_view container, size_t cap) {
  if (container.empty()) return std::nullopt;
  const std::string blocks = InflateCapped(container, cap);
  std::optional<std::string_view> doc = FindStreamBlock(blocks, 0);
  if (!doc) return std::nullopt;
  return std::string(*doc);
}

std::string PlanBlock(uint8_t tag, std::string_view data) {
  std::string b(1, static_cast<char>(tag));
  const uint64_t n = data.size();
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  b.append(data);
  return b;
}

std::string MakePlanContainer(const std::string& blocks) {
  uLongf size = compressBound(static_cast<uLong>(blocks.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(blocks.data()),
                static_cast<uLong>(blocks.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw EPlanContainerError("Cannot compress the plan");
  out.resize(size);
  return out;
}
