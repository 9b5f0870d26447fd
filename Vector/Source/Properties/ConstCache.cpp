/*
 * Maps fixed indexes to shared property and value name strings, and maps names back to indexes.
 * The table is a function-local static, so it is built on the first call to Get or IndexOf, and
 * every later call returns the same strings.
 */
#include "ConstCache.h"

#include <array>

namespace {

const std::array<std::string, TConstCache::Count>& Table() {
  static const std::array<std::string, TConstCache::Count> table = {
      "ID", "Tag", "Name", "Left", "Top", "Width", "Height", "Visible", "Hint", "ShowHint",
      "Layer", "Layers", "Reference", "UserData", "Transparency", "Selectable", "Source",
      "Moveable", "Resizable", "ReadOnly", "Default", "Document", "Grid", "Arial", "Bitmap",
      "Graphic", "Version", "Background", "ConnectorsMinGap", "ConnectorLinkToPoint", "Brush",
      "Pen", "Roundness", "BeginAngle", "EndAngle", "ArcAxes", "AutoSize", "Picture",
      "FrameIndex", "BeginCap", "EndCap", "IsSolid", "Points", "PathPoints", "Text", "Font",
      "WordWrap", "Grayed", "Angle", "Alignment", "LeftJustify", "RightJustify", "Center",
      "Bottom", "Layout", "Precise", "PreciseJustify", "AutoScaleFontSize", "MaxFontSize",
      "RerouteMode", "Always", "AsNeeded", "Never", "Ortogonal", "LinkA", "LinkB", "MinimalGap",
      "Sides", "Anchor", "Style", "Color", "(Text)", "(Data)", "(Brush)", "(LineCap)", "(Pen)",
      "(Font)", "(Picture)", "(BackgroundOptions)",
  };
  return table;
}

}  // namespace

const std::string& TConstCache::Get(int index) {
  static const std::string empty;
  // An index out of range, whether negative or Count and above, returns a reference to one static
  // empty string instead of throwing.
  return index >= 0 && index < Count ? Table()[index] : empty;
}

int TConstCache::IndexOf(std::string_view name) {
  // A linear scan with a byte-exact comparison, so "name" does not find "Name".
  for (int i = 0; i < Count; ++i)
    if (Table()[i] == name) return i;
  return -1;
}
