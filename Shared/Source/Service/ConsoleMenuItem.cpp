/*
 * Draws and builds the items that are not settings. DrawText maps menu-window coordinates to
 * screen ones through the owning menu, so scrolling is handled in one place. Categories construct,
 * initialise and own their settings. A button runs its action on Enter and closes the menu when
 * the action returns true.
 */
#include "ConsoleMenuItem.h"

#include "ConsoleMenu.h"
#include "ConsoleMenuSetting.h"
#include "ConsoleScreen.h"

TCMenuBaseItem::TCMenuBaseItem(TConsoleMenu& menu, std::string caption)
    : menu_(menu), caption_(std::move(caption)) {}

void TCMenuBaseItem::DrawText(TConsoleScreen& screen, const std::string& text, int x, int foreground,
                              int background, int y) const {
  // With top row 1, menu row 3 and column 30 land on screen row 2, column 31.
  screen.Write(menu_.ScreenRow(y), TConsoleMenu::ScreenColumn(x), text, foreground, background);
}

TCMenuCategory::TCMenuCategory(TConsoleMenu& menu, std::string caption) : TCMenuBaseItem(menu, std::move(caption)) {}

TCMenuCategory::~TCMenuCategory() = default;

template <class T>
T* TCMenuCategory::Append(std::unique_ptr<T> setting) {
  T* raw = setting.get();
  // The bound variable takes its default here, and Refresh copies its text into the edit text with
  // the cursor at the end.
  raw->SetDefault();
  raw->Refresh();
  settings_.push_back(std::move(setting));
  return raw;
}

TCMenuSettingStr* TCMenuCategory::AddString(std::string& value, const std::string& caption,
                                            const std::string& defaultValue, int maxLength) {
  return Append(std::make_unique<TCMenuSettingStr>(*this, caption, value, defaultValue, maxLength));
}

TCMenuSettingInt* TCMenuCategory::AddInteger(int32_t& value, const std::string& caption, int32_t defaultValue,
                                             int32_t minimum, int32_t maximum) {
  return Append(std::make_unique<TCMenuSettingInt>(*this, caption, value, defaultValue, minimum, maximum));
}

TCMenuSettingBln* TCMenuCategory::AddBoolean(bool& value, const std::string& caption, bool defaultValue) {
  return Append(std::make_unique<TCMenuSettingBln>(*this, caption, value, defaultValue));
}

TCMenuSettingLst* TCMenuCategory::AddList(int32_t& value, const std::string& caption,
                                          std::vector<std::string> items, int32_t defaultValue) {
  return Append(std::make_unique<TCMenuSettingLst>(*this, caption, value, std::move(items), defaultValue));
}

void TCMenuCategory::Draw(TConsoleScreen& screen, int row, bool) const {
  // Row is the category's blank first row, so the caption sits one row lower.
  DrawText(screen, Caption(), 1, TConsoleMenu::CategoryColour, TConsoleMenu::ScreenBackground, row + 1);
}

TCMenuButton::TCMenuButton(TConsoleMenu& menu, std::string caption, int index, Action action)
    : TCMenuBaseItem(menu, std::move(caption)), index_(index), action_(std::move(action)) {}

void TCMenuButton::Draw(TConsoleScreen& screen, int row, bool selected) const {
  int fg = selected ? TConsoleMenu::SelectedButtonColour : TConsoleMenu::ButtonColour;
  int bg = selected ? TConsoleMenu::ButtonColour : TConsoleMenu::ScreenBackground;
  DrawText(screen, " " + Caption() + " ", 3, fg, bg, row);
}

bool TCMenuButton::HandleKey(int key, bool extended) {
  // Keys other than a plain Enter (13) are returned unused so the menu can navigate; Enter counts
  // as used even when the action is missing or returns false.
  if (extended || key != 13) return false;
  if (action_ && action_(Menu())) Menu().Close();
  return true;
}
