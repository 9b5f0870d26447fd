#include "ConsoleMenu.h"

#include <algorithm>

#include "Console.h"
#include "ConsoleMenuView.h"
#include "Registry.h"

TConsoleMenu::TConsoleMenu(std::string title) : title_(std::move(title)) {}

// Categories (with their settings) go first, then the buttons.
TConsoleMenu::~TConsoleMenu() {
  current_ = nullptr;
  categories_.clear();
  buttons_.clear();
}

TCMenuCategory* TConsoleMenu::AddCategory(const std::string& caption) {
  categories_.push_back(std::make_unique<TCMenuCategory>(*this, caption));
  return categories_.back().get();
}

TCMenuButton* TConsoleMenu::AddButton(const std::string& caption, TCMenuButton::Action action) {
  int index = static_cast<int>(buttons_.size());
  buttons_.push_back(std::make_unique<TCMenuButton>(*this, caption, index, std::move(action)));
  return buttons_.back().get();
}

TCMenuButton* TConsoleMenu::AddExitButton(const std::string& caption) {
  return AddButton(caption, [](TConsoleMenu&) { return true; });
}

TCMenuButton* TConsoleMenu::AddSaveButton(const std::string& caption) {
  return AddButton(caption, [](TConsoleMenu& menu) {
    try {
      menu.SaveToRegistry();
      return true;
    } catch (const std::exception& e) {
      // Nothing was stored; the administrator must see it and can retry.
      menu.ShowMessage(std::string("Settings not saved: ") + e.what());
      menu.Beep();
      return false;
    }
  });
}

TCMenuButton* TConsoleMenu::AddDefaultsButton(const std::string& caption) {
  return AddButton(caption, [](TConsoleMenu& menu) {
    menu.RestoreDefaults();
    return false;
  });
}

void TConsoleMenu::SetRegistry(const std::string& folder, const std::string& keyPath) {
  registryFolder_ = folder;
  registryKey_ = keyPath;
  registryEnabled_ = true;
}

void TConsoleMenu::LoadFromRegistry() {
  if (!registryEnabled_) return;
  plat::Registry registry(registryKey_, registryFolder_);
  registry.Load();
  if (!registry.KeyExists()) return;
  for (const auto& category : categories_) {
    if (!registry.SubKeyExists(category->Caption())) continue;
    for (const auto& setting : category->Settings()) {
      if (!registry.ValueExists(category->Caption(), setting->Caption())) continue;
      setting->LoadValue(registry, category->Caption());
      setting->Refresh();
    }
  }
}

void TConsoleMenu::SaveToRegistry() {
  if (!registryEnabled_) return;
  plat::Registry registry(registryKey_, registryFolder_);
  registry.Load();
  for (const auto& category : categories_) {
    registry.CreateSubKey(category->Caption());
    for (const auto& setting : category->Settings()) setting->SaveValue(registry, category->Caption());
  }
  registry.Save();
}

void TConsoleMenu::RestoreDefaults() {
  for (const auto& category : categories_) {
    for (const auto& setting : category->Settings()) {
      setting->SetDefault();
      setting->Refresh();
    }
  }
}

void TConsoleMenu::ExecuteMenu() { TConsoleMenuView::Execute(*this); }

std::vector<TCMenuBaseItem*> TConsoleMenu::Items() const {
  std::vector<TCMenuBaseItem*> items;
  for (const auto& category : categories_) {
    items.push_back(category.get());
    for (const auto& setting : category->Settings()) items.push_back(setting.get());
  }
  for (const auto& button : buttons_) items.push_back(button.get());
  return items;
}

TCMenuSetting* TConsoleMenu::FindSetting(const std::string& category, const std::string& caption) const {
  for (const auto& c : categories_) {
    if (c->Caption() != category) continue;
    for (const auto& s : c->Settings())
      if (s->Caption() == caption) return s.get();
  }
  return nullptr;
}

int TConsoleMenu::Lines() const {
  int lines = 0;
  for (const auto& category : categories_) lines += 2 + static_cast<int>(category->Settings().size());
  return lines;
}

TCMenuSetting* TConsoleMenu::FirstSetting() const {
  for (const auto& category : categories_)
    if (!category->Settings().empty()) return category->Settings().front().get();
  return nullptr;
}

int TConsoleMenu::ItemRow(const TCMenuBaseItem* item) const {
  int row = 1;
  int found = 0;
  bool afterCurrent = false;
  for (TCMenuBaseItem* i : Items()) {
    if (i == item) {
      found = row;
      break;
    }
    if (i == current_) afterCurrent = true;
    row += dynamic_cast<const TCMenuCategory*>(i) ? 2 : 1;
  }
  if (auto* button = dynamic_cast<const TCMenuButton*>(item)) found = Lines() + button->Index() + 3;
  if (found == 0) return 0;
  if (afterCurrent && current_) found += current_->ExtraRows();
  return found;
}

void TConsoleMenu::Start(int width, int height) {
  closed_ = false;
  message_.clear();
  top_ = 1;
  Resize(width, height);
  current_ = nullptr;
  TCMenuBaseItem* first = FirstSetting();
  if (!first && !buttons_.empty()) first = buttons_.front().get();
  Select(first);
}

void TConsoleMenu::Resize(int width, int height) {
  // Below these the layout is cut off at the edges, never broken.
  width_ = std::max(width, 1);
  height_ = std::max(height, 2);
  valueWidth_ = std::max(width_ - CaptionWidth - 5, 8);
  KeepCurrentVisible();
}

bool TConsoleMenu::Select(TCMenuBaseItem* item) {
  if (!item || item == current_) return false;
  if (current_ && !current_->EndEdit()) return false;
  current_ = item;
  current_->BeginEdit();
  KeepCurrentVisible();
  return true;
}

void TConsoleMenu::SelectNext() {
  std::vector<TCMenuBaseItem*> items = Items();
  auto it = std::find(items.begin(), items.end(), current_);
  if (it == items.end()) return;
  for (++it; it != items.end(); ++it) {
    if (!dynamic_cast<TCMenuCategory*>(*it)) {
      Select(*it);
      return;
    }
  }
}

void TConsoleMenu::SelectPrevious() {
  std::vector<TCMenuBaseItem*> items = Items();
  auto it = std::find(items.begin(), items.end(), current_);
  while (it != items.begin()) {
    --it;
    if (!dynamic_cast<TCMenuCategory*>(*it)) {
      Select(*it);
      return;
    }
  }
}

void TConsoleMenu::HandleKey(int code, bool extended) {
  if (closed_) return;
  message_.clear();
  if (!current_) {
    if (!extended && code == 27) closed_ = true;
    return;
  }
  if (extended) {
    if (!current_->HandleKey(code, true)) {
      switch (code) {
        case plat::kScanUp: SelectPrevious(); break;
        case plat::kScanPgUp: Select(FirstSetting()); break;
        case plat::kScanDown: SelectNext(); break;
        case plat::kScanPgDn:
          if (!buttons_.empty()) Select(buttons_.back().get());
          break;
        default: break;
      }
    }
  } else if (code == 27) {
    closed_ = true;
  } else if (code == 9) {
    if (!current_->HandleKey(code, false)) SelectNext();
  } else if (code == 3 || code == 8 || code == 13 || code == 22 || (code >= 32 && code <= 254)) {
    current_->HandleKey(code, false);
  }
  KeepCurrentVisible();
}

void TConsoleMenu::KeepCurrentVisible() {
  if (!current_) return;
  const int visible = std::max(height_ - 1, 1);
  const int row = ItemRow(current_);
  const int last = row + current_->ExtraRows();
  // Two rows of context above and below where they fit; the item's own row
  // always shows.
  if (last + 2 > top_ + visible - 1) top_ = last + 2 - visible + 1;
  if (row - 2 < top_) top_ = row - 2;
  if (last > top_ + visible - 1) top_ = std::min(row, last - visible + 1);
  // Never scroll past the end of the menu.
  int end = Lines() + current_->ExtraRows() + (buttons_.empty() ? 0 : static_cast<int>(buttons_.size()) + 2);
  top_ = std::min(top_, end - visible + 1);
  top_ = std::max(top_, 1);
}

TConsoleScreen TConsoleMenu::Render() const {
  TConsoleScreen screen(width_, height_);
  for (TCMenuBaseItem* item : Items()) {
    if (item != current_) item->Draw(screen, ItemRow(item), false);
  }
  // The current item last: its added rows cover nothing, but its cursor wins.
  if (current_) current_->Draw(screen, ItemRow(current_), true);
  // The status row: a message when there is one, else the title.
  const int status = height_ - 1;
  screen.Fill(status, 0, width_, 0, message_.empty() ? EditBackground : ButtonColour);
  if (message_.empty())
    screen.Write(status, 1, title_, SettingColour, EditBackground);
  else
    screen.Write(status, 1, message_, SelectedButtonColour, ButtonColour);
  // Menu rows scrolled under the status row are hidden by it; the cursor too.
  if (screen.CursorRow >= status || screen.CursorRow < 0) screen.CursorVisible = false;
  return screen;
}
