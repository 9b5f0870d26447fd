#pragma once
// The items of the setup menu's chain: the base item, the category (which
// owns its settings) and the button. Settings are in ConsoleMenuSetting.h.
// Every item belongs to one TConsoleMenu, which owns it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TConsoleMenu;
class TConsoleScreen;
class TCMenuSetting;
class TCMenuSettingStr;
class TCMenuSettingInt;
class TCMenuSettingBln;
class TCMenuSettingLst;

class TCMenuBaseItem {
 public:
  TCMenuBaseItem(TConsoleMenu& menu, std::string caption);
  TCMenuBaseItem(const TCMenuBaseItem&) = delete;
  TCMenuBaseItem& operator=(const TCMenuBaseItem&) = delete;
  virtual ~TCMenuBaseItem() = default;

  const std::string& Caption() const { return caption_; }
  virtual void SetCaption(const std::string& caption) { caption_ = caption; }
  TConsoleMenu& Menu() const { return menu_; }

  // Writes Text at column X of menu-window row Y (both from 1) of Screen.
  void DrawText(TConsoleScreen& screen, const std::string& text, int x, int foreground, int background,
                int y) const;
  // Draws the item with its first row at menu-window row Row.
  virtual void Draw(TConsoleScreen& screen, int row, bool selected) const = 0;
  // The item became current.
  virtual void BeginEdit() {}
  // Whether the item may be left; the item stores or refuses its edit here.
  virtual bool EndEdit() { return true; }
  // One key while the item is current; answers whether the item used it.
  virtual bool HandleKey(int key, bool extended) = 0;
  // Rows the current item adds below its own (wrapped edit text, open list).
  virtual int ExtraRows() const { return 0; }

 private:
  TConsoleMenu& menu_;
  std::string caption_;
};

// A heading with the settings below it. Add* append a setting bound to the
// caller's variable, which must outlive the menu; the variable takes the
// default at once.
class TCMenuCategory : public TCMenuBaseItem {
 public:
  TCMenuCategory(TConsoleMenu& menu, std::string caption);
  ~TCMenuCategory() override;

  TCMenuSettingStr* AddString(std::string& value, const std::string& caption, const std::string& defaultValue,
                              int maxLength);
  TCMenuSettingInt* AddInteger(int32_t& value, const std::string& caption, int32_t defaultValue,
                               int32_t minimum, int32_t maximum);
  TCMenuSettingBln* AddBoolean(bool& value, const std::string& caption, bool defaultValue);
  TCMenuSettingLst* AddList(int32_t& value, const std::string& caption, std::vector<std::string> items,
                            int32_t defaultValue);

  const std::vector<std::unique_ptr<TCMenuSetting>>& Settings() const { return settings_; }

  // The caption goes on the row below the category's own, which stays blank.
  void Draw(TConsoleScreen& screen, int row, bool selected) const override;
  bool HandleKey(int, bool) override { return false; }

 private:
  template <class T>
  T* Append(std::unique_ptr<T> setting);

  std::vector<std::unique_ptr<TCMenuSetting>> settings_;
};

// A button below the settings. Enter runs its action; a true result closes
// the menu.
class TCMenuButton : public TCMenuBaseItem {
 public:
  using Action = std::function<bool(TConsoleMenu&)>;
  TCMenuButton(TConsoleMenu& menu, std::string caption, int index, Action action);

  int Index() const { return index_; }

  void Draw(TConsoleScreen& screen, int row, bool selected) const override;
  bool HandleKey(int key, bool extended) override;

 private:
  int index_;
  Action action_;
};
