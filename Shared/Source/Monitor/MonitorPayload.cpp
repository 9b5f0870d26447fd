#include "MonitorPayload.h"

std::string PayloadHeader(uint32_t size) {
  return {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
}

uint32_t PayloadLength(const uint8_t* head) {
  return (uint32_t{head[0]} << 24) | (uint32_t{head[1]} << 16) | (uint32_t{head[2]} << 8) | head[3];
}
