/*
 * Builds and parses link names and holds the three replaceable hooks that resolve panel names and
 * picture buffering. Each hook lives in a function-local static that starts with a default, and
 * setting a null hook puts the default back. GetLinkName writes a control's ID, cleaned name and
 * optional property name, prefixed by a panel part that may be quoted. ParseLinkName reads the
 * same parts back, resolves the panel through the find hook, translates the ID when asked and
 * looks up the control and property. The public PanelNameOf, FindPanelByName and
 * VektPictureBuffering simply call the current hook.
 */
#include "VektLinkNames.h"

#include <charconv>
#include <cstdint>

#include "VektControl.h"
#include "VektPicture.h"
#include "VektPropRefList.h"
#include "VektSchemes.h"

namespace {

void DefaultPanelName(TVektPanelLink* panel, std::string& name) { name = panel ? panel->PanelName() : std::string(); }

// The default finds no panel, so any text with a non-empty panel part fails to parse.
void DefaultFindPanel(const std::string&, TVektPanelLink*& panel) { panel = nullptr; }

void DefaultPictureBuffering(TPictureProp* prop, bool& buffered, bool& activeScheme) {
  // Both outputs stay false unless the property's owner list leads to a control with a panel;
  // activeScheme is computed only when buffering is on.
  buffered = activeScheme = false;
  TVektControl* control = prop && prop->OwnerList() ? dynamic_cast<TVektControl*>(prop->OwnerList()->Control()) : nullptr;
  TVektPanelLink* panel = control ? control->Owner() : nullptr;
  if (!panel) return;
  buffered = panel->PicturesAutoBuffering();
  if (buffered) activeScheme = control->GetParentScheme() == panel->ActiveScheme();
}

TPanelNameHook& PanelNameHook() {
  // A function-local static exists on first use, whatever the order of static initialisation.
  static TPanelNameHook hook = DefaultPanelName;
  return hook;
}
TFindPanelHook& FindPanelHook() {
  static TFindPanelHook hook = DefaultFindPanel;
  return hook;
}
TPictureBufferingHook& BufferingHook() {
  static TPictureBufferingHook hook = DefaultPictureBuffering;
  return hook;
}

bool NeedsQuoting(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < '!' || c == '"' || c == '\\') return true;
  return false;
}

// StrToIntDef(..., 0) over the identifier's text.
uint32_t ReadId(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text, a negative value or one above UINT32_MAX yields 0: "12x", "-3" and "" all give
  // 0.
  if (ec != std::errc() || end != s.data() + s.size() || v < 0 || v > UINT32_MAX) return 0;
  return static_cast<uint32_t>(v);
}

}  // namespace

void SetPanelNameHook(TPanelNameHook hook) { PanelNameHook() = hook ? std::move(hook) : DefaultPanelName; }
void SetFindPanelHook(TFindPanelHook hook) { FindPanelHook() = hook ? std::move(hook) : DefaultFindPanel; }
void SetVektPictureBufferingHook(TPictureBufferingHook hook) {
  BufferingHook() = hook ? std::move(hook) : DefaultPictureBuffering;
}

std::string PanelNameOf(TVektPanelLink* panel) {
  std::string name;
  PanelNameHook()(panel, name);
  return name;
}

TVektPanelLink* FindPanelByName(const std::string& name) {
  TVektPanelLink* panel = nullptr;
  FindPanelHook()(name, panel);
  return panel;
}

void VektPictureBuffering(TPictureProp* prop, bool& buffered, bool& activeScheme) { BufferingHook()(prop, buffered, activeScheme); }

std::string GetLinkName(TVektControl* control, TCustomProp* prop, bool withPanelName) {
  if (!control) return {};
  std::string name;
  for (char c : control->GetName())
    if (static_cast<unsigned char>(c) >= ' ' && c != '\\') name += c;
  std::string text = "\\" + std::to_string(control->GetID()) + ":" + name;
  // The property part is added only for a property of the control's own list.
  if (prop && prop->OwnerList() == &control->Props()) text += "\\" + prop->PropName();
  if (!withPanelName) return text;
  std::string panel = PanelNameOf(control->Owner());
  if (!NeedsQuoting(panel)) return panel + text;
  std::string quoted = "\"";
  for (char c : panel) {
    // Quotes are doubled: the panel name a"b c becomes "a""b c".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"" + text;
}

bool ParseLinkName(const std::string& text, TVektPanelLink* panel, TVektControl*& control, TVektControl* scope,
                   const TPropRefList* translate, TPropRefList*, TCustomProp*& prop) {
  control = nullptr;
  prop = nullptr;
  // An empty text clears both outputs and still succeeds.
  if (text.empty()) return true;
  if (!panel) return false;
  size_t pos;  // the backslash that starts the identifier
  std::string panelName;
  // A leading backslash means no panel part; the given panel is used.
  if (text[0] == '\\') {
    pos = 0;
  } else if (text[0] == '"') {
    size_t i = 1;
    for (;; ++i) {
      if (i >= text.size()) return false;  // no closing quote
      if (text[i] != '"') {
        panelName += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        panelName += '"';
        ++i;
      } else {
        break;
      }
    }
    pos = i + 1;
    if (pos >= text.size() || text[pos] != '\\') return false;
  } else {
    // An unquoted panel part runs up to the first backslash.
    pos = text.find('\\');
    if (pos == std::string::npos) return false;
    panelName = text.substr(0, pos);
  }
  // An empty panel part, such as "" before the backslash, keeps the given panel.
  if (!panelName.empty()) {
    panel = FindPanelByName(panelName);
    if (!panel) return false;
  }
  size_t idStart = pos + 1;
  size_t idEnd = text.find_first_of(":\\", idStart);
  if (idEnd == std::string::npos) idEnd = text.size();
  uint32_t id = ReadId(std::string_view(text).substr(idStart, idEnd - idStart));
  // A translation that yields 0 leaves the ID unchanged.
  if (translate && id != 0)
    if (uint32_t t = translate->TranslateId(id)) id = t;
  control = panel->FindControlByID(id);
  // Falls back to the subtree of the scope's topmost ancestor, but never for ID 0.
  if (!control && scope && id != 0) control = scope->Topmost()->FindByID(id);
  if (!control) return false;
  size_t rest = idEnd;
  // The name after ':' is skipped up to the next backslash without being checked.
  if (rest < text.size() && text[rest] == ':') {
    rest = text.find('\\', rest);
    if (rest == std::string::npos) rest = text.size();
  }
  if (rest < text.size()) ++rest;  // the backslash before a property name
  // A trailing backslash with nothing after it, as in \7:Pump\, succeeds with no property.
  if (rest >= text.size()) return true;
  prop = control->FindProp(text.substr(rest));
  return prop != nullptr;
}
