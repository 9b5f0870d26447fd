/*
 * Implements the line editor shared by every setting, and the four setting kinds. Keys change only
 * editText_ and cursorPos_; EndEdit validates the edit text before SetValue writes the bound
 * variable, and Refresh then re-reads the variable so the edit text matches the stored form. The
 * check box and the list replace HandleKey and change the variable directly. SaveValue and
 * LoadValue move the variable, not the edit text, under the setting's caption.
 */
#include "ConsoleMenuSetting.h"

#include <algorithm>

#include "ConsoleMenu.h"
#include "ConsoleScreen.h"
#include "Console.h"
#include "Registry.h"

TCMenuSetting::TCMenuSetting(TCMenuCategory& category, std::string caption)
    : TCMenuBaseItem(category.Menu(), std::move(caption)), category_(category) {}

void TCMenuSetting::SetCursor(int position) {
  cursorPos_ = std::clamp(position, 0, static_cast<int>(editText_.size()));
}

bool TCMenuSetting::AcceptChar(unsigned char) const { return false; }

bool TCMenuSetting::Validate(const std::string&) const { return true; }

void TCMenuSetting::Refresh() {
  editText_ = GetText();
  // The check box overrides SetCursor to pin the cursor at 1, between its brackets.
  SetCursor(static_cast<int>(editText_.size()));
}

int TCMenuSetting::EditRows() const {
  // With a value width of 45, 44 characters take 1 row and 45 take 2, since the cursor after the
  // last character needs a cell on the next row.
  return static_cast<int>(editText_.size()) / Menu().ValueWidth() + 1;
}

int TCMenuSetting::ExtraRows() const { return EditRows() - 1; }

void TCMenuSetting::Draw(TConsoleScreen& screen, int row, bool selected) const {
  const int valueWidth = Menu().ValueWidth();
  std::string label = (selected ? " >" : "  ") + Caption() + (showColon_ ? ":" : "");
  // The label is cut to CaptionWidth - 1 (29) characters from column 1, so it ends before the
  // value column at 30.
  if (label.size() > TConsoleMenu::CaptionWidth - 1) label.resize(TConsoleMenu::CaptionWidth - 1);
  DrawText(screen, label, 1, TConsoleMenu::SettingColour, TConsoleMenu::ScreenBackground, row);
  auto shown = [this](const std::string& text) { return Secret() ? std::string(text.size(), '*') : text; };
  if (!selected) {
    // An unselected setting shows the stored value, not the edit text, cut to one row.
    DrawText(screen, shown(GetText()).substr(0, static_cast<size_t>(valueWidth)), TConsoleMenu::CaptionWidth,
             TConsoleMenu::SettingColour, TConsoleMenu::ScreenBackground, row);
    return;
  }
  // Each value row is painted blank on the edit background first, so the edit box shows in full
  // even for short or empty text.
  const std::string blank(static_cast<size_t>(valueWidth), ' ');
  for (int r = 0; r < EditRows(); ++r) {
    size_t from = static_cast<size_t>(r) * static_cast<size_t>(valueWidth);
    // Masking gives one '*' per character, so the wrapping matches the real text.
    std::string part = from < editText_.size() ? shown(editText_.substr(from, static_cast<size_t>(valueWidth))) : "";
    DrawText(screen, blank, TConsoleMenu::CaptionWidth, TConsoleMenu::SettingColour, TConsoleMenu::EditBackground,
             row + r);
    DrawText(screen, part, TConsoleMenu::CaptionWidth, TConsoleMenu::SettingColour, TConsoleMenu::EditBackground,
             row + r);
  }
  screen.CursorVisible = ShowsCursor();
  // Cursor position 50 with width 45 lands on row + 1, menu column 30 + 5 = 35.
  screen.CursorRow = Menu().ScreenRow(row + cursorPos_ / valueWidth);
  screen.CursorColumn = TConsoleMenu::ScreenColumn(TConsoleMenu::CaptionWidth + cursorPos_ % valueWidth);
}

void TCMenuSetting::BeginEdit() { Refresh(); }

bool TCMenuSetting::EndEdit() {
  // Unchanged text is not validated, so an out-of-range value already in the variable can still be
  // left.
  if (editText_ != GetText()) {
    if (!Validate(editText_)) {
      Menu().Beep();
      return false;
    }
    SetValue(editText_);
    // The edit text takes the normalised form: '007' is stored as 7 and shown as '7'.
    Refresh();
  }
  return true;
}

bool TCMenuSetting::HandleKey(int key, bool extended) {
  const int size = static_cast<int>(editText_.size());
  if (extended) {
    switch (key) {
      case plat::kScanHome: SetCursor(0); break;
      case plat::kScanEnd: SetCursor(size); break;
      case plat::kScanLeft: SetCursor(cursorPos_ - 1); break;
      case plat::kScanRight: SetCursor(cursorPos_ + 1); break;
      case plat::kScanDel:
        if (cursorPos_ < size) editText_.erase(static_cast<size_t>(cursorPos_), 1);
        break;
      // Vertical keys go back to the menu for moving between items; other extended keys are
      // swallowed.
      case plat::kScanUp:
      case plat::kScanPgUp:
      case plat::kScanDown:
      case plat::kScanPgDn:
        return false;
      default:
        break;
    }
    return true;
  }
  switch (key) {
    case 8:
      if (cursorPos_ > 0) {
        editText_.erase(static_cast<size_t>(cursorPos_ - 1), 1);
        SetCursor(cursorPos_ - 1);
      }
      return true;
    case 3:
      Menu().Clipboard = editText_;
      return true;
    // Pasting '12a3' into an integer setting gives '123'.
    case 22:
      // AcceptChar sees the text grow, so the length limit holds.
      editText_.clear();
      for (char c : Menu().Clipboard)
        if (AcceptChar(static_cast<unsigned char>(c))) editText_ += c;
      SetCursor(static_cast<int>(editText_.size()));
      return true;
    case 127:
      editText_.clear();
      SetCursor(0);
      return true;
    case 9:
      return false;
    default:
      // A refused character still counts as used, so it reaches no other handler.
      if (key >= 0 && key <= 255 && AcceptChar(static_cast<unsigned char>(key))) {
        editText_.insert(static_cast<size_t>(cursorPos_), 1, static_cast<char>(key));
        SetCursor(cursorPos_ + 1);
      }
      return true;
  }
}

// --- string ---

TCMenuSettingStr::TCMenuSettingStr(TCMenuCategory& category, std::string caption, std::string& value,
                                   std::string defaultValue, int maxLength)
    : TCMenuSetting(category, std::move(caption)),
      value_(value),
      default_(std::move(defaultValue)),
      maxLength_(static_cast<size_t>(std::max(maxLength, 0))) {}

void TCMenuSettingStr::SetValue(const std::string& text) { value_ = text.substr(0, maxLength_); }

bool TCMenuSettingStr::AcceptChar(unsigned char c) const {
  bool printable = (c >= 32 && c <= 126) || (c >= 128 && c <= 254);
  // Printable bytes are 32..126 and 128..254; with a maximum length of 0 nothing can be typed.
  return printable && editText_.size() < maxLength_;
}

bool TCMenuSettingStr::Validate(const std::string& text) const { return text.size() <= maxLength_; }

void TCMenuSettingStr::SaveValue(plat::Registry& registry, std::string_view key) const {
  registry.WriteString(key, Caption(), value_);
}

void TCMenuSettingStr::LoadValue(const plat::Registry& registry, std::string_view key) {
  value_ = registry.ReadString(key, Caption());
}

// --- integer ---

TCMenuSettingInt::TCMenuSettingInt(TCMenuCategory& category, std::string caption, int32_t& value,
                                   int32_t defaultValue, int32_t minimum, int32_t maximum)
    : TCMenuSetting(category, std::move(caption)),
      value_(value),
      default_(defaultValue),
      minimum_(minimum),
      maximum_(maximum) {}

namespace {
// Digits only, leading zeros allowed; false when empty or beyond 32 bits.
bool ParseDigits(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // The check runs after each digit, so the int64 never overflows and '2147483648' fails at its
    // last digit.
    if (value > INT32_MAX) return false;
  }
  return true;
}
}  // namespace

bool TCMenuSettingInt::Validate(const std::string& text) const {
  int64_t v;
  // A minus sign is not a digit, so negative numbers cannot be entered even when minimum is below
  // zero.
  return ParseDigits(text, v) && v >= minimum_ && v <= maximum_;
}

void TCMenuSettingInt::SetValue(const std::string& text) {
  int64_t v;
  if (ParseDigits(text, v)) value_ = static_cast<int32_t>(v);
}

void TCMenuSettingInt::SaveValue(plat::Registry& registry, std::string_view key) const {
  registry.WriteInteger(key, Caption(), value_);
}

void TCMenuSettingInt::LoadValue(const plat::Registry& registry, std::string_view key) {
  value_ = registry.ReadInteger(key, Caption());
}

// --- check box ---

TCMenuSettingBln::TCMenuSettingBln(TCMenuCategory& category, std::string caption, bool& value, bool defaultValue)
    : TCMenuSetting(category, std::move(caption)), value_(value), default_(defaultValue) {
  showColon_ = false;
}

void TCMenuSettingBln::SetCursor(int) { cursorPos_ = 1; }

bool TCMenuSettingBln::HandleKey(int key, bool extended) {
  if (extended || (key != 13 && key != ' ' && key != 'X' && key != 'x')) return false;
  // The value toggles without EndEdit; Refresh makes the edit text match, so the later EndEdit
  // sees no change.
  value_ = !value_;
  Refresh();
  return true;
}

void TCMenuSettingBln::SaveValue(plat::Registry& registry, std::string_view key) const {
  // Stored as 1 or 0; loading takes any non-zero value as true.
  registry.WriteInteger(key, Caption(), value_ ? 1 : 0);
}

void TCMenuSettingBln::LoadValue(const plat::Registry& registry, std::string_view key) {
  value_ = registry.ReadInteger(key, Caption()) != 0;
}

// --- list ---

TCMenuSettingLst::TCMenuSettingLst(TCMenuCategory& category, std::string caption, int32_t& value,
                                   std::vector<std::string> items, int32_t defaultValue)
    : TCMenuSetting(category, std::move(caption)), value_(value), items_(std::move(items)), default_(defaultValue) {
  showColon_ = false;
}

std::string TCMenuSettingLst::GetText() const {
  if (value_ >= 0 && static_cast<size_t>(value_) < items_.size()) return items_[static_cast<size_t>(value_)];
  return "<" + std::to_string(value_) + ">";
}

void TCMenuSettingLst::SetValue(const std::string& text) {
  auto it = std::find(items_.begin(), items_.end(), text);
  // Text that matches no item keeps the index; with duplicate item texts the first match wins.
  if (it != items_.end()) value_ = static_cast<int32_t>(it - items_.begin());
}

void TCMenuSettingLst::SaveValue(plat::Registry& registry, std::string_view key) const {
  registry.WriteInteger(key, Caption(), value_);
}

void TCMenuSettingLst::LoadValue(const plat::Registry& registry, std::string_view key) {
  value_ = registry.ReadInteger(key, Caption());
}

void TCMenuSettingLst::Draw(TConsoleScreen& screen, int row, bool selected) const {
  TCMenuSetting::Draw(screen, row, selected);
  if (!selected || !dropped_) return;
  // The open list sits below the wrapped edit rows, one row per item, matching what ExtraRows
  // adds.
  int first = row + EditRows();
  for (size_t i = 0; i < items_.size(); ++i) {
    bool high = static_cast<int32_t>(i) == highlight_;
    DrawText(screen, (high ? ">" : " ") + items_[i], TConsoleMenu::CaptionWidth, TConsoleMenu::SettingColour,
             high ? TConsoleMenu::EditBackground : TConsoleMenu::ScreenBackground, first + static_cast<int>(i));
  }
}

bool TCMenuSettingLst::EndEdit() {
  // Closing also removes the list's rows from ExtraRows.
  dropped_ = false;
  return true;
}

bool TCMenuSettingLst::HandleKey(int key, bool extended) {
  if (!extended && key == 13) {
    if (!dropped_) {
      // An empty list never opens, so highlight_ always indexes an item while the list is open.
      if (items_.empty()) return true;
      dropped_ = true;
      bool valid = value_ >= 0 && static_cast<size_t>(value_) < items_.size();
      // The highlight starts on the current item, or on the first when the stored index is outside
      // the list.
      highlight_ = valid ? value_ : 0;
    } else {
      dropped_ = false;
      // Writes the variable directly, without Validate.
      value_ = highlight_;
      Refresh();
    }
    return true;
  }
  // While the list is open every extended key is used, so Up and Down move the highlight, clamped
  // at both ends, instead of the menu's selection.
  if (extended && dropped_) {
    if (key == plat::kScanUp) highlight_ = std::max(highlight_ - 1, 0);
    if (key == plat::kScanDown) highlight_ = std::min(highlight_ + 1, static_cast<int32_t>(items_.size()) - 1);
    return true;
  }
  return false;
}

int TCMenuSettingLst::ExtraRows() const {
  return TCMenuSetting::ExtraRows() + (dropped_ ? static_cast<int>(items_.size()) : 0);
}
