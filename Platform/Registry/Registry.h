#pragma once
// The settings of one service key ("Software\Zelkor\PanicAlarm"): the file
// named after the key's last part ("PanicAlarm.conf") in the settings folder.
// Subkeys of the key are the file's sections; the unnamed section "" is the
// key itself. Names compare ignoring ASCII case.
//
// Kinds of value: strings are stored as they stand; integers (and check boxes
// and list indexes, which are integers) as signed decimal text in the 32-bit
// range, e.g. "4701" or "-1". Reading an integer accepts an optional sign and
// decimal digits only, with blanks around them; anything else is an error
// that names the value, the file and the text found.
//
// Not thread-safe; one object per use. Changes stay in memory until Save.

#include <cstdint>
#include <string>
#include <string_view>

#include "IniFile.h"

namespace plat {

class Registry {
 public:
  // The settings folder: $ZELKOR_CONFIG_DIR when set and not empty, else /etc/zelkor.
  static std::string ConfigDir();
  // "Software\ZelKor\1-Wire" -> "1-Wire.conf". Throws RegistryError for a key
  // whose last part cannot name a file.
  static std::string FileName(std::string_view keyPath);

  // Binds to the key's file in Dir (ConfigDir() when empty); reads nothing yet.
  explicit Registry(std::string_view keyPath, std::string dir = "");

  const std::string& FilePath() const { return path_; }
  // Whether the key exists, i.e. its file does (as of the last Load).
  bool KeyExists() const { return exists_; }

  // Reads the file; a missing file is an empty key. Throws RegistryError for
  // a file that cannot be read or parsed; the text names the file.
  void Load();
  // Writes the key atomically with mode 0600 and creates the folder when
  // missing. Throws RegistryError with the system's reason.
  void Save();

  bool SubKeyExists(std::string_view subKey) const { return ini_.HasSection(subKey); }
  void CreateSubKey(std::string_view subKey) { ini_.AddSection(subKey); }
  bool ValueExists(std::string_view subKey, std::string_view name) const { return ini_.HasValue(subKey, name); }

  // Read a value. Throw RegistryError when it is missing, and for an integer
  // whose text is not a whole number in the 32-bit range.
  std::string ReadString(std::string_view subKey, std::string_view name) const;
  int32_t ReadInteger(std::string_view subKey, std::string_view name) const;

  void WriteString(std::string_view subKey, std::string_view name, std::string_view value);
  void WriteInteger(std::string_view subKey, std::string_view name, int32_t value);
  // Answers whether the value was there.
  bool DeleteValue(std::string_view subKey, std::string_view name) { return ini_.Erase(subKey, name); }
  // Renames a value keeping its text; false when Old is missing or New exists.
  bool RenameValue(std::string_view subKey, std::string_view oldName, std::string_view newName);

 private:
  const std::string& Raw(std::string_view subKey, std::string_view name) const;
  std::string Where(std::string_view subKey) const;

  std::string path_;
  bool exists_ = false;
  IniFile ini_;
};

}  // namespace plat
