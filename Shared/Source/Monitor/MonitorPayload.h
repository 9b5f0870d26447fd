#pragma once
// The payload that follows some monitor replies (GetBackground, Upgrade,
// GetClients, 207): its length as a 32-bit number in network byte order,
// then that many bytes. Unlike the buffer encoding inside it, which is
// little-endian, only this outer length is big-endian.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kPayloadHeaderSize = 4;

// The four bytes that announce a payload of Size bytes.
std::string PayloadHeader(uint32_t size);

// The length that the kPayloadHeaderSize bytes at Head announce.
uint32_t PayloadLength(const uint8_t* head);
