#pragma once
// File versions. An executable carries its version Major.Minor.Release.Build
// in an ELF note (owner "Zelkor", type 1, four little-endian 16-bit words)
// that one source file of each deliverable declares with ZK_VERSION_NOTE.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

struct TFileVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;

  auto operator<=>(const TFileVersion&) const = default;
  // "Major.Minor.Release.Build".
  std::string ToString() const;
};

// The note's layout in the file: an ELF note header, the owner name padded to
// four bytes, then the version words.
struct TVersionNote {
  uint32_t NameSize;
  uint32_t DescSize;
  uint32_t Type;
  char Name[8];
  uint16_t Version[4];
};
constexpr uint32_t kVersionNoteType = 1;

// Declares the version of the executable it is linked into. Use once per
// executable, at namespace scope; a second use fails to link.
#define ZK_VERSION_NOTE(major, minor, release, build)                                       \
  extern "C" __attribute__((section(".note.zelkor.version"), used, aligned(4)))             \
  const TVersionNote zk_version_note = {7, 8, kVersionNoteType, "Zelkor",                   \
                                        {(major), (minor), (release), (build)}}

// The version note of the executable or library file at path. Without one
// (not an ELF file, no note, a damaged file) the result is empty and *why,
// when given, says why.
std::optional<TFileVersion> ReadFileVersion(const std::string& path, std::string* why = nullptr);

// The running executable's version. False, with all four set to 0, when it
// carries no version note.
bool GetFileVersion(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build);
