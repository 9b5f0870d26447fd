#pragma once
// An INI document in memory and its file. Lines are "[section]", "name=value",
// comments (";" or "#") and blank lines; comments and the order of lines
// survive a rewrite. Names of sections and values compare ignoring ASCII case,
// as registry names do. Values before the first section header belong to the
// unnamed section "".
//
// Values are text. Blanks around a name and around a value are not part of
// them; a value that has blanks at either end, or that begins and ends with a
// double quote, is written inside one pair of double quotes, which reading
// takes off again, so every value without line breaks round-trips.

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace plat {

class IniFile {
 public:
  IniFile();

  // Parses text; Origin names the file in error messages.
  // Throws RegistryError naming Origin and the line for a line that is not a
  // section header, a value, a comment or blank, and for a name given twice.
  static IniFile Parse(std::string_view text, const std::string& origin);
  // Reads Path. A missing file gives an empty document and sets *Existed to
  // false. Throws RegistryError for a file that cannot be read or parsed.
  static IniFile Load(const std::string& path, bool* existed = nullptr);

  std::string Format() const;
  // Writes the document to Path atomically: a temporary file in the same
  // folder (created when missing, mode 0700) is written, synced, given Mode
  // and renamed over Path, so readers see the old or the new file, never a
  // part. Throws RegistryError with the system's reason; Path is unchanged then.
  void Save(const std::string& path, mode_t mode = 0600) const;

  bool HasSection(std::string_view section) const;
  void AddSection(std::string_view section);
  bool HasValue(std::string_view section, std::string_view name) const;
  // Null when the value is missing. The pointer lives until the next change.
  const std::string* Find(std::string_view section, std::string_view name) const;
  // Sets a value, adding the section and the value when missing.
  // Throws RegistryError for a name or value that a line cannot hold.
  void Set(std::string_view section, std::string_view name, std::string_view value);
  // Removes a value; answers whether it was there.
  bool Erase(std::string_view section, std::string_view name);

 private:
  struct Line {
    std::string name;   // empty for comments and blank lines
    std::string value;  // the value, or the comment line as it stands
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };

  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;  // sections_[0] is the unnamed section
};

}  // namespace plat
