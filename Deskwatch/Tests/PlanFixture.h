#pragma once
// Hand-written plan documents in the text form for the monitor's plan tests.

#include <string>
#include <vector>

namespace plantest {

using TLines = std::vector<std::string>;

inline std::string Join(const TLines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// A document of one layer and one scheme of the given class holding Body.
inline std::string Document(const TLines& body, const std::string& schemeClass = "TVektScheme") {
  TLines lines{"document Document", "  Height = 0", "  ID = 1", "  Version = 170", "  Width = 0",
               "  object Layer1: TVektLayer", "    ID = 3", "  end", "  object Scheme1: " + schemeClass,
               "    Default = True", "    ID = 2"};
  for (const std::string& l : body) lines.push_back("    " + l);
  lines.insert(lines.end(), {"  end", "end"});
  return Join(lines);
}

// A box at (Left, Top) of W x H document units.
inline TLines Box(const std::string& name, int id, int left, int top, int w, int h, int color = 255) {
  return {"object " + name + ": TVektBox", "  property Brush", "    Color = " + std::to_string(color), "  end",
          "  Height = " + std::to_string(h), "  ID = " + std::to_string(id), "  Layer = Layer1",
          "  Left = " + std::to_string(left), "  Top = " + std::to_string(top), "  Width = " + std::to_string(w),
          "end"};
}

inline TLines Concat(std::initializer_list<TLines> parts) {
  TLines out;
  for (const TLines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace plantest
