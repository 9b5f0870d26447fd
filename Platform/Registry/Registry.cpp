#include "Registry.h"

#include <charconv>
#include <cstdlib>

#include "RegistryError.h"

namespace plat {

std::string Registry::ConfigDir() {
  const char* dir = std::getenv("ZELKOR_CONFIG_DIR");
  return dir && *dir ? std::string(dir) : std::string("/etc/zelkor");
}

std::string Registry::FileName(std::string_view keyPath) {
  while (!keyPath.empty() && keyPath.back() == '\\') keyPath.remove_suffix(1);
  size_t sep = keyPath.find_last_of('\\');
  std::string_view last = sep == keyPath.npos ? keyPath : keyPath.substr(sep + 1);
  if (last.empty() || last == "." || last == ".." || last.find('/') != last.npos ||
      last.find('\0') != last.npos)
    throw RegistryError("Settings key \"" + std::string(keyPath) + "\" cannot name a settings file");
  return std::string(last) + ".conf";
}

Registry::Registry(std::string_view keyPath, std::string dir) {
  if (dir.empty()) dir = ConfigDir();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  path_ = dir + "/" + FileName(keyPath);
}

void Registry::Load() { ini_ = IniFile::Load(path_, &exists_); }

void Registry::Save() {
  ini_.Save(path_, 0600);
  exists_ = true;
}

std::string Registry::Where(std::string_view subKey) const {
  return subKey.empty() ? path_ : path_ + " [" + std::string(subKey) + "]";
}

const std::string& Registry::Raw(std::string_view subKey, std::string_view name) const {
  const std::string* v = ini_.Find(subKey, name);
  if (!v) throw RegistryError("Value \"" + std::string(name) + "\" is missing in " + Where(subKey));
  return *v;
}

std::string Registry::ReadString(std::string_view subKey, std::string_view name) const {
  return Raw(subKey, name);
}

int32_t Registry::ReadInteger(std::string_view subKey, std::string_view name) const {
  const std::string& text = Raw(subKey, name);
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  bool plus = !s.empty() && s.front() == '+';
  if (plus) s.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, 10);
  if (s.empty() || (plus && s.front() == '-') || ec != std::errc() || end != s.data() + s.size()) {
    const char* why = ec == std::errc::result_out_of_range ? "is out of the 32-bit range"
                                                            : "is not a whole number";
    throw RegistryError("Invalid data type for \"" + std::string(name) + "\" in " + Where(subKey) +
                        ": \"" + text + "\" " + why);
  }
  return value;
}

void Registry::WriteString(std::string_view subKey, std::string_view name, std::string_view value) {
  ini_.Set(subKey, name, value);
}

void Registry::WriteInteger(std::string_view subKey, std::string_view name, int32_t value) {
  ini_.Set(subKey, name, std::to_string(value));
}

bool Registry::RenameValue(std::string_view subKey, std::string_view oldName, std::string_view newName) {
  const std::string* old = ini_.Find(subKey, oldName);
  if (!old || ini_.HasValue(subKey, newName)) return false;
  std::string value = *old;
  ini_.Erase(subKey, oldName);
  ini_.Set(subKey, newName, value);
  return true;
}

}  // namespace plat
