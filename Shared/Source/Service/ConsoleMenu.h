#pragma once
// The setup menu: categories of typed settings followed by buttons, edited
// with the keyboard. This is the whole behaviour without a terminal: keys go
// in through HandleKey; Render gives the screen, Beeps the beeps and the
// bound variables the values. TConsoleMenuView runs it on a terminal.
//
// Rows are counted from 1 inside the menu window, which starts at the top of
// the screen and at screen column 3 and leaves the last screen row for the
// title or a message. A category takes 2 rows (blank, caption), a setting 1;
// button i (from 0) is on row Lines() + i + 3. The current item may add rows
// below itself (wrapped edit text, an open list); the window scrolls to keep
// it in view.
//
// Not thread-safe: one thread drives a menu.

#include <memory>
#include <string>
#include <vector>

#include "ConsoleMenuItem.h"
#include "ConsoleMenuSetting.h"
#include "ConsoleScreen.h"

class TConsoleMenu {
 public:
  static constexpr int CaptionWidth = 30;
  // Colours (console colour numbers).
  static constexpr int ScreenBackground = 15;
  static constexpr int CategoryColour = 2;
  static constexpr int SettingColour = 0;
  static constexpr int EditBackground = 7;
  static constexpr int ButtonColour = 4;
  static constexpr int SelectedButtonColour = 15;

  explicit TConsoleMenu(std::string title = "");
  TConsoleMenu(const TConsoleMenu&) = delete;
  TConsoleMenu& operator=(const TConsoleMenu&) = delete;
  ~TConsoleMenu();

  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& Title() const { return title_; }

  // A category after the last one; settings added to it follow the last
  // setting of the category before, buttons stay below all settings.
  TCMenuCategory* AddCategory(const std::string& caption);
  TCMenuButton* AddButton(const std::string& caption, TCMenuButton::Action action);
  // Closes the menu without saving.
  TCMenuButton* AddExitButton(const std::string& caption);
  // Saves every setting and closes; when saving fails, shows the reason,
  // beeps and stays open.
  TCMenuButton* AddSaveButton(const std::string& caption);
  // Every setting takes its default again; the menu stays open.
  TCMenuButton* AddDefaultsButton(const std::string& caption);

  // Enables the settings file: the key KeyPath in Folder (the default
  // settings folder when empty).
  void SetRegistry(const std::string& folder, const std::string& keyPath);
  // Loads every setting whose value is in the file; missing subkeys and
  // values leave the current values. Nothing when no file is set. Throws
  // plat::RegistryError for a file that cannot be read or parsed and for a
  // value of the wrong kind.
  void LoadFromRegistry();
  // Writes every setting, each category in its own subkey, keeping what else
  // the file holds. Throws plat::RegistryError when the file cannot be written.
  void SaveToRegistry();
  void RestoreDefaults();

  const std::vector<std::unique_ptr<TCMenuCategory>>& Categories() const { return categories_; }
  const std::vector<std::unique_ptr<TCMenuButton>>& Buttons() const { return buttons_; }
  // Every item in display order: categories each followed by its settings, then the buttons.
  std::vector<TCMenuBaseItem*> Items() const;
  // Null when no category Category has a setting Caption.
  TCMenuSetting* FindSetting(const std::string& category, const std::string& caption) const;
  // Rows of categories and settings: 2 per category, 1 per setting.
  int Lines() const;

  // Runs the menu on the terminal until it is left (TConsoleMenuView).
  // Throws std::runtime_error when there is no terminal.
  void ExecuteMenu();

  // --- the running menu, driven by the view or by tests ---

  // Starts a session on a screen of Width x Height: selects the first setting.
  void Start(int width, int height);
  void Resize(int width, int height);
  // One key: a character code, or a scan code when Extended. Esc (27) closes
  // the menu at once, storing nothing of the current edit.
  void HandleKey(int code, bool extended);
  bool Closed() const { return closed_; }
  void Close() { closed_ = true; }
  TConsoleScreen Render() const;

  TCMenuBaseItem* Current() const { return current_; }
  // Makes Item current unless the current one refuses to be left.
  bool Select(TCMenuBaseItem* item);
  // The row of Item, with the rows the current item adds.
  int ItemRow(const TCMenuBaseItem* item) const;
  int ValueWidth() const { return valueWidth_; }
  // Maps a menu-window position to the screen; see the header comment.
  int ScreenRow(int row) const { return row - top_; }
  static int ScreenColumn(int column) { return column + 1; }

  // A beep (an invalid value, a failed save); the view sounds one per count.
  void Beep() { ++beeps_; }
  int Beeps() const { return beeps_; }
  // A line shown at the bottom until the next key.
  void ShowMessage(const std::string& text) { message_ = text; }
  const std::string& Message() const { return message_; }

  // Shared with the settings' line editor: Ctrl+C and Ctrl+V.
  std::string Clipboard;

 private:
  void SelectNext();
  void SelectPrevious();
  TCMenuSetting* FirstSetting() const;
  void KeepCurrentVisible();

  std::string title_;
  std::vector<std::unique_ptr<TCMenuCategory>> categories_;
  std::vector<std::unique_ptr<TCMenuButton>> buttons_;
  std::string registryFolder_;
  std::string registryKey_;
  bool registryEnabled_ = false;

  TCMenuBaseItem* current_ = nullptr;
  bool closed_ = false;
  int width_ = 80;
  int height_ = 25;
  int valueWidth_ = 45;
  int top_ = 1;  // the first menu row on screen
  int beeps_ = 0;
  std::string message_;
};
