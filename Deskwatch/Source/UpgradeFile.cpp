#include "UpgradeFile.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AtomicFile.h"
#include "DeskwatchPaths.h"
#include "Exceptions.h"
#include "FileOps.h"

namespace {

bool ReadAt(int fd, uint64_t off, void* buf, size_t len) {
  ssize_t n = ::pread(fd, buf, len, static_cast<off_t>(off));
  return n == static_cast<ssize_t>(len);
}

struct TElfIdentity {
  unsigned char Class = 0;
  unsigned char Data = 0;
  uint16_t Machine = 0;
};

// Class, byte order and machine of the ELF file open at fd; the headers it
// names must lie inside Size bytes.
template <class Ehdr, class Phdr>
bool CheckTables(int fd, uint64_t size, TElfIdentity& id, std::string& why) {
  Ehdr h;
  if (!ReadAt(fd, 0, &h, sizeof(h))) {
    why = "truncated ELF header";
    return false;
  }
  id.Machine = h.e_machine;
  if (h.e_type != ET_EXEC && h.e_type != ET_DYN) {
    why = "not an executable";
    return false;
  }
  if (h.e_phnum == 0 || h.e_phentsize != sizeof(Phdr) || h.e_phoff > size ||
      uint64_t{h.e_phnum} * sizeof(Phdr) > size - h.e_phoff) {
    why = "truncated program headers";
    return false;
  }
  for (uint16_t i = 0; i < h.e_phnum; ++i) {
    Phdr p;
    if (!ReadAt(fd, h.e_phoff + uint64_t{i} * sizeof(Phdr), &p, sizeof(p))) {
      why = "truncated program headers";
      return false;
    }
    if (p.p_offset > size || p.p_filesz > size - p.p_offset) {
      why = "truncated: a segment lies beyond the end of the file";
      return false;
    }
  }
  if (h.e_shoff != 0 && (h.e_shoff > size || uint64_t{h.e_shnum} * h.e_shentsize > size - h.e_shoff)) {
    why = "truncated section headers";
    return false;
  }
  return true;
}

// Mine: the running program's identity, whose class and byte order the file
// must share before its tables are read; none when reading our own.
bool ElfIdentity(int fd, uint64_t size, TElfIdentity& id, std::string& why, const TElfIdentity* mine) {
  unsigned char ident[EI_NIDENT];
  if (!ReadAt(fd, 0, ident, sizeof(ident)) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    why = "not an ELF file";
    return false;
  }
  id.Class = ident[EI_CLASS];
  id.Data = ident[EI_DATA];
  if (mine != nullptr && (id.Class != mine->Class || id.Data != mine->Data)) {
    why = "built for another machine (class " + std::to_string(id.Class) + ", byte order " +
          std::to_string(id.Data) + ")";
    return false;
  }
  if (id.Class == ELFCLASS64) return CheckTables<Elf64_Ehdr, Elf64_Phdr>(fd, size, id, why);
  if (id.Class == ELFCLASS32) return CheckTables<Elf32_Ehdr, Elf32_Phdr>(fd, size, id, why);
  why = "unknown ELF class";
  return false;
}

const TElfIdentity& OwnIdentity() {
  static const TElfIdentity own = [] {
    TElfIdentity id;
    std::string why;
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) ElfIdentity(fd, static_cast<uint64_t>(st.st_size), id, why, nullptr);
    if (fd >= 0) ::close(fd);
    return id;
  }();
  return own;
}

}  // namespace

TFileVersion OwnFileVersion() {
  TFileVersion v;
  GetFileVersion(v.Major, v.Minor, v.Release, v.Build);
  return v;
}

bool VerifyUpgradeFile(const std::string& path, TUpgradeOffer offer, TFileVersion own, std::string* why,
                       uint64_t max_size) {
  std::string reason;
  auto refuse = [&](const std::string& text) {
    if (why != nullptr) *why = "Upgrade file " + path + " refused: " + text;
    return false;
  };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return refuse(std::strerror(errno));
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_size) return refuse("larger than " + std::to_string(max_size) + " bytes");
  TElfIdentity id;
  const TElfIdentity& mine = OwnIdentity();
  if (!ElfIdentity(fd, size, id, reason, &mine)) return refuse(reason);
  if (id.Machine != mine.Machine) return refuse("built for another machine (machine " + std::to_string(id.Machine) + ")");
  // Read the note through the descriptor already checked, not the name again.
  std::optional<TFileVersion> v = ReadFileVersion("/proc/self/fd/" + std::to_string(fd), &reason);
  if (!v) return refuse(reason);
  if (v->Major != offer.Major || v->Minor != offer.Minor)
    return refuse("version " + v->ToString() + " is not the offered " + std::to_string(offer.Major) + "." +
                  std::to_string(offer.Minor));
  if (uint32_t{v->Major} * 1000 + v->Minor <= uint32_t{own.Major} * 1000 + own.Minor)
    return refuse("version " + v->ToString() + " is not newer than " + own.ToString());
  return true;
}

bool StoreUpgradeFile(const std::string& path, const std::string& bytes, TUpgradeOffer offer, TFileVersion own,
                      std::string* why) {
  std::string dir = FolderOf(path);
  std::string tmp = dir + ".DeskwatchUpdate.XXXXXX";
  try {
    MakePrivateFolder(dir.substr(0, dir.size() - 1));
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) throw Exception("Cannot create a file in " + dir + ": " + std::strerror(errno));
    ::close(fd);
    plat::WriteFileAtomic(tmp, bytes, 0700);
    if (!VerifyUpgradeFile(tmp, offer, own, why)) {
      ::unlink(tmp.c_str());
      return false;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0)
      throw Exception("Cannot replace " + path + ": " + std::strerror(errno));
    return true;
  } catch (const std::exception& e) {
    ::unlink(tmp.c_str());
    if (why != nullptr) *why = e.what();
    return false;
  }
}
