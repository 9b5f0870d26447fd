#pragma once
// The settings of the setup menu: a base that edits a line of text, and the
// four kinds (string, integer, check box, list). Each is bound to the
// service's variable that holds the value and stores into it only when an
// edit is left valid; the value, not the edit text, goes to the settings file.
//
// Text is 8-bit and shown as it stands: the terminal's own encoding stands in
// for the console's code page, so no conversion happens.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ConsoleMenuItem.h"

namespace plat {
class Registry;
}

class TCMenuSetting : public TCMenuBaseItem {
 public:
  TCMenuSetting(TCMenuCategory& category, std::string caption);

  TCMenuCategory& Category() const { return category_; }
  const std::string& EditText() const { return editText_; }
  int CursorPos() const { return cursorPos_; }
  bool ShowColon() const { return showColon_; }

  virtual void SetCursor(int position);
  // The value as the menu shows it.
  virtual std::string GetText() const = 0;
  // Stores Text into the variable. REQUIRES: Validate(Text).
  virtual void SetValue(const std::string& text) = 0;
  // Whether typing C into the edit text is allowed now.
  virtual bool AcceptChar(unsigned char c) const;
  // Write and read the variable as value Caption of subkey Key.
  // LoadValue throws plat::RegistryError for a value of the wrong kind.
  virtual void SaveValue(plat::Registry& registry, std::string_view key) const = 0;
  virtual void LoadValue(const plat::Registry& registry, std::string_view key) = 0;
  virtual void SetDefault() = 0;
  virtual bool Validate(const std::string& text) const;

  // The variable changed from outside (load, defaults): the edit text follows.
  void Refresh();

  void Draw(TConsoleScreen& screen, int row, bool selected) const override;
  void BeginEdit() override;
  bool EndEdit() override;
  // The line editor of string and integer settings.
  bool HandleKey(int key, bool extended) override;
  int ExtraRows() const override;

 protected:
  // Rows the edit text takes in the value column.
  int EditRows() const;
  // Whether the cursor shows while the setting is current.
  virtual bool ShowsCursor() const { return true; }
  // Whether the screen shows the value as one "*" per character.
  virtual bool Secret() const { return false; }

  std::string editText_;
  int cursorPos_ = 0;
  bool showColon_ = true;

 private:
  TCMenuCategory& category_;
};

class TCMenuSettingStr : public TCMenuSetting {
 public:
  TCMenuSettingStr(TCMenuCategory& category, std::string caption, std::string& value, std::string defaultValue,
                   int maxLength);

  std::string GetText() const override { return value_; }
  void SetValue(const std::string& text) override;
  bool AcceptChar(unsigned char c) const override;
  void SaveValue(plat::Registry& registry, std::string_view key) const override;
  void LoadValue(const plat::Registry& registry, std::string_view key) override;
  void SetDefault() override { value_ = default_; }
  bool Validate(const std::string& text) const override;

  // Passwords: the screen shows "*" for each character, also while editing.
  void SetSecret(bool secret) { secret_ = secret; }

 protected:
  bool Secret() const override { return secret_; }

 private:
  std::string& value_;
  std::string default_;
  size_t maxLength_;
  bool secret_ = false;
};

class TCMenuSettingInt : public TCMenuSetting {
 public:
  TCMenuSettingInt(TCMenuCategory& category, std::string caption, int32_t& value, int32_t defaultValue,
                   int32_t minimum, int32_t maximum);

  std::string GetText() const override { return std::to_string(value_); }
  void SetValue(const std::string& text) override;
  bool AcceptChar(unsigned char c) const override { return c >= '0' && c <= '9'; }
  void SaveValue(plat::Registry& registry, std::string_view key) const override;
  void LoadValue(const plat::Registry& registry, std::string_view key) override;
  void SetDefault() override { value_ = default_; }
  // A whole number (digits only) within minimum..maximum.
  bool Validate(const std::string& text) const override;

 private:
  int32_t& value_;
  int32_t default_;
  int32_t minimum_;
  int32_t maximum_;
};

// Shown as "[X]" or "[ ]"; Enter, Space, "X" and "x" toggle the value at once.
class TCMenuSettingBln : public TCMenuSetting {
 public:
  TCMenuSettingBln(TCMenuCategory& category, std::string caption, bool& value, bool defaultValue);

  void SetCursor(int position) override;
  std::string GetText() const override { return value_ ? "[X]" : "[ ]"; }
  void SetValue(const std::string& text) override { value_ = text == "[X]"; }
  void SaveValue(plat::Registry& registry, std::string_view key) const override;
  void LoadValue(const plat::Registry& registry, std::string_view key) override;
  void SetDefault() override { value_ = default_; }
  bool HandleKey(int key, bool extended) override;

 private:
  bool& value_;
  bool default_;
};

// One of fixed item texts, stored as the item's index. Enter opens the
// drop-down, Up and Down move the highlight, Enter again takes it.
class TCMenuSettingLst : public TCMenuSetting {
 public:
  TCMenuSettingLst(TCMenuCategory& category, std::string caption, int32_t& value, std::vector<std::string> items,
                   int32_t defaultValue);

  const std::vector<std::string>& Items() const { return items_; }
  bool Dropped() const { return dropped_; }
  int32_t Highlight() const { return highlight_; }

  // An index outside the item list (a hand-edited file) shows as the number
  // in angle brackets and is kept until another item is chosen.
  std::string GetText() const override;
  void SetValue(const std::string& text) override;
  void SaveValue(plat::Registry& registry, std::string_view key) const override;
  void LoadValue(const plat::Registry& registry, std::string_view key) override;
  void SetDefault() override { value_ = default_; }
  void Draw(TConsoleScreen& screen, int row, bool selected) const override;
  // Leaving with the drop-down open keeps the value.
  bool EndEdit() override;
  bool HandleKey(int key, bool extended) override;
  int ExtraRows() const override;

 protected:
  bool ShowsCursor() const override { return false; }

 private:
  int32_t& value_;
  std::vector<std::string> items_;
  int32_t default_;
  bool dropped_ = false;
  int32_t highlight_ = 0;
};
