#pragma once
// The newer program that the panic alarm service offers. Nothing is started
// from the updater's place unless it passed VerifyUpgradeFile, and the file
// there only ever is one that did.

#include <cstdint>
#include <string>

#include "FileVersion.h"

// Larger files are refused unread.
constexpr uint64_t kMaxUpgradeFileSize = 256ull << 20;

struct TUpgradeOffer {
  uint16_t Major = 0;
  uint16_t Minor = 0;
};

// Accepts only a regular file (not a link) of at most max_size bytes that is
// a whole ELF executable of the running program's class, byte order and
// machine (every program header's bytes inside the file) and whose version
// note carries the offered Major.Minor, which must be newer than Own's.
// False with *why set otherwise.
bool VerifyUpgradeFile(const std::string& path, TUpgradeOffer offer, TFileVersion own, std::string* why,
                       uint64_t max_size = kMaxUpgradeFileSize);

// Puts Bytes at Path (the updater's place) only when they pass
// VerifyUpgradeFile: written to a temporary name in the same folder (0700),
// checked there, then renamed. A refused file leaves nothing behind.
bool StoreUpgradeFile(const std::string& path, const std::string& bytes, TUpgradeOffer offer, TFileVersion own,
                      std::string* why);

// The running program's own version (all 0 without a note).
TFileVersion OwnFileVersion();
