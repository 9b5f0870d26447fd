#include "IniFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "RegistryError.h"

namespace plat {

namespace {

// Settings files are a few hundred bytes; anything this large is not one.
constexpr off_t kMaxFileSize = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

bool IsQuoted(std::string_view s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }

bool HasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

IniFile::IniFile() { sections_.push_back(Section{}); }

IniFile IniFile::Parse(std::string_view text, const std::string& origin) {
  IniFile ini;
  Section* current = &ini.sections_[0];
  int lineNo = 0;
  // Editors on other systems may start the file with a UTF-8 byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == text.npos ? text.size() : eol + 1);
    ++lineNo;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    auto fail = [&](const std::string& why) {
      throw RegistryError(origin + ", line " + std::to_string(lineNo) + ": " + why);
    };
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      current->lines.push_back(Line{"", std::string(raw)});
      continue;
    }
    if (line.front() == '[') {
      if (line.back() != ']') fail("a section header must end with \"]\"");
      std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name.empty()) fail("empty section name");
      if (ini.FindSection(name)) fail("section [" + std::string(name) + "] is given twice");
      ini.sections_.push_back(Section{std::string(name), {}});
      current = &ini.sections_.back();
      continue;
    }
    size_t eq = line.find('=');
    if (eq == line.npos) fail("expected \"name=value\" or \"[section]\"");
    std::string_view name = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (name.empty()) fail("a value needs a name before \"=\"");
    for (const Line& l : current->lines)
      if (SameName(l.name, name)) fail("value \"" + std::string(name) + "\" is given twice");
    if (IsQuoted(value)) value = value.substr(1, value.size() - 2);
    current->lines.push_back(Line{std::string(name), std::string(value)});
  }
  return ini;
}

IniFile IniFile::Load(const std::string& path, bool* existed) {
  if (existed) *existed = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return IniFile();
    throw RegistryError(SystemError("Cannot read", path));
  }
  std::string data;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw RegistryError("Cannot read " + path + ": not a regular file");
  }
  if (ok && st.st_size > kMaxFileSize) {
    ::close(fd);
    throw RegistryError("Cannot read " + path + ": file too large for a settings file");
  }
  char buf[4096];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (static_cast<off_t>(data.size()) > kMaxFileSize) {
      ::close(fd);
      throw RegistryError("Cannot read " + path + ": file too large for a settings file");
    }
  }
  if (!ok) {
    std::string why = SystemError("Cannot read", path);
    ::close(fd);
    throw RegistryError(why);
  }
  ::close(fd);
  if (existed) *existed = true;
  return Parse(data, path);
}

std::string IniFile::Format() const {
  std::string out;
  for (const Section& s : sections_) {
    if (!s.name.empty()) {
      // A blank line between sections, unless the file already has one there.
      if (!out.empty() && !(out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0)) out += '\n';
      out += '[' + s.name + "]\n";
    }
    for (const Line& l : s.lines) {
      if (l.name.empty()) {
        out += l.value;
      } else {
        out += l.name + '=';
        bool quote = l.value != Trim(l.value) || IsQuoted(l.value);
        out += quote ? '"' + l.value + '"' : l.value;
      }
      out += '\n';
    }
  }
  return out;
}

void IniFile::Save(const std::string& path, mode_t mode) const {
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeFolders(path.substr(0, slash));
  WriteFileAtomic(path, Format(), mode);
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
  for (Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
  for (const Section& s : sections_)
    if (SameName(s.name, name)) return &s;
  return nullptr;
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

void IniFile::AddSection(std::string_view section) {
  if (FindSection(section)) return;
  if (section != Trim(section) || section.find(']') != section.npos || HasLineBreak(section))
    throw RegistryError("Invalid settings section name \"" + std::string(section) + "\"");
  sections_.push_back(Section{std::string(section), {}});
}

bool IniFile::HasValue(std::string_view section, std::string_view name) const {
  return Find(section, name) != nullptr;
}

const std::string* IniFile::Find(std::string_view section, std::string_view name) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Line& l : s->lines)
    if (!l.name.empty() && SameName(l.name, name)) return &l.value;
  return nullptr;
}

void IniFile::Set(std::string_view section, std::string_view name, std::string_view value) {
  if (name.empty() || name != Trim(name) || name.find('=') != name.npos || HasLineBreak(name) ||
      name.front() == '[' || name.front() == ';' || name.front() == '#')
    throw RegistryError("Invalid settings value name \"" + std::string(name) + "\"");
  if (HasLineBreak(value))
    throw RegistryError("The value of \"" + std::string(name) + "\" cannot hold a line break");
  AddSection(section);
  Section* s = FindSection(section);
  for (Line& l : s->lines) {
    if (!l.name.empty() && SameName(l.name, name)) {
      l.value = std::string(value);
      return;
    }
  }
  // New values go after the section's last value, before trailing blank lines.
  auto pos = s->lines.end();
  while (pos != s->lines.begin() && std::prev(pos)->name.empty()) --pos;
  s->lines.insert(pos, Line{std::string(name), std::string(value)});
}

bool IniFile::Erase(std::string_view section, std::string_view name) {
  Section* s = FindSection(section);
  if (!s) return false;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    if (!it->name.empty() && SameName(it->name, name)) {
      s->lines.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace plat
