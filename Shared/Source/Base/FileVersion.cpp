#include "FileVersion.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>


namespace {

// Note sections larger than this are not ours; they are skipped unread.
constexpr uint64_t kMaxNoteBlock = 1 << 20;

class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ElfFile() {
    if (fd_ >= 0) close(fd_);
  }
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;

  int fd() const { return fd_; }
  uint64_t size = 0;

  // Reads exactly len bytes at off; false when the file is shorter.
  bool ReadAt(uint64_t off, void* buf, uint64_t len) const {
    if (off > size || len > size - off) return false;
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
      ssize_t n = pread(fd_, p, len, static_cast<off_t>(off));
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return false;
      }
      p += n;
      off += static_cast<uint64_t>(n);
      len -= static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
};

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Looks for our note in one block of notes.
std::optional<TFileVersion> FindNote(const std::vector<uint8_t>& block) {
  size_t pos = 0;
  auto align4 = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
  while (block.size() - pos >= 12) {
    uint32_t namesz = Le32(&block[pos]);
    uint32_t descsz = Le32(&block[pos + 4]);
    uint32_t type = Le32(&block[pos + 8]);
    uint64_t name_off = pos + 12;
    uint64_t desc_off = name_off + align4(namesz);
    uint64_t next = desc_off + align4(descsz);
    if (desc_off + descsz > block.size()) return std::nullopt;  // damaged: stop here
    if (namesz == 7 && type == kVersionNoteType && descsz == 8 &&
        std::memcmp(&block[name_off], "Zelkor", 7) == 0) {
      const uint8_t* d = &block[desc_off];
      return TFileVersion{Le16(d), Le16(d + 2), Le16(d + 4), Le16(d + 6)};
    }
    if (next >= block.size()) break;
    pos = static_cast<size_t>(next);
  }
  return std::nullopt;
}

struct Region {
  uint64_t offset;
  uint64_t size;
};

// Adds the region of every entry of one header table whose type is note_type.
template <class Entry, class Get>
void TableRegions(const ElfFile& f, uint64_t off, uint16_t entsize, uint16_t count, Get get,
                  std::vector<Region>& regions) {
  if (off == 0 || entsize < sizeof(Entry)) return;
  for (uint16_t i = 0; i < count; ++i) {
    Entry e;
    if (!f.ReadAt(off + uint64_t{i} * entsize, &e, sizeof(e))) return;
    if (auto r = get(e)) regions.push_back(*r);
  }
}

// The note regions of an ELF file of one class: the note segments of the
// program headers (kept when a file is stripped) and the note sections.
template <class Ehdr, class Phdr, class Shdr>
bool ClassNoteRegions(const ElfFile& f, std::vector<Region>& regions, std::string& why) {
  Ehdr h;
  if (!f.ReadAt(0, &h, sizeof(h))) {
    why = "truncated ELF header";
    return false;
  }
  auto note_segment = [](const Phdr& p) -> std::optional<Region> {
    if (p.p_type != PT_NOTE) return std::nullopt;
    return Region{p.p_offset, p.p_filesz};
  };
  auto note_section = [](const Shdr& s) -> std::optional<Region> {
    if (s.sh_type != SHT_NOTE) return std::nullopt;
    return Region{s.sh_offset, s.sh_size};
  };
  TableRegions<Phdr>(f, h.e_phoff, h.e_phentsize, h.e_phnum, note_segment, regions);
  TableRegions<Shdr>(f, h.e_shoff, h.e_shentsize, h.e_shnum, note_section, regions);
  return true;
}

bool NoteRegions(const ElfFile& f, std::vector<Region>& regions, std::string& why) {
  unsigned char ident[EI_NIDENT];
  if (!f.ReadAt(0, ident, sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    why = "not an ELF file";
    return false;
  }
  if (ident[EI_DATA] != ELFDATA2LSB) {
    why = "not a little-endian ELF file";
    return false;
  }
  if (ident[EI_CLASS] == ELFCLASS64) return ClassNoteRegions<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(f, regions, why);
  if (ident[EI_CLASS] == ELFCLASS32) return ClassNoteRegions<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(f, regions, why);
  why = "unknown ELF class";
  return false;
}

}  // namespace

std::string TFileVersion::ToString() const {
  return std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release) + "." +
         std::to_string(Build);
}

std::optional<TFileVersion> ReadFileVersion(const std::string& path, std::string* why) {
  std::string reason;
  auto fail = [&](const std::string& text) -> std::optional<TFileVersion> {
    if (why != nullptr) *why = path + ": no version: " + text;
    return std::nullopt;
  };
  ElfFile f(path);
  if (f.fd() < 0) return fail(std::strerror(errno));
  struct stat st;
  if (fstat(f.fd(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  f.size = static_cast<uint64_t>(st.st_size);
  std::vector<Region> regions;
  if (!NoteRegions(f, regions, reason)) return fail(reason);
  for (const Region& r : regions) {
    if (r.size == 0 || r.size > kMaxNoteBlock) continue;
    std::vector<uint8_t> block(static_cast<size_t>(r.size));
    if (!f.ReadAt(r.offset, block.data(), r.size)) continue;
    if (auto v = FindNote(block)) return v;
  }
  return fail("the file carries no version note");
}

bool GetFileVersion(uint16_t& major, uint16_t& minor, uint16_t& release, uint16_t& build) {
  std::optional<TFileVersion> v = ReadFileVersion("/proc/self/exe");
  TFileVersion found = v.value_or(TFileVersion{});
  major = found.Major, minor = found.Minor, release = found.Release, build = found.Build;
  return v.has_value();
}
