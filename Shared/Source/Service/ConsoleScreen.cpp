#include "ConsoleScreen.h"

#include <algorithm>

namespace {
constexpr uint8_t Pack(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 15) | (background & 15) << 4);
}
}  // namespace

TConsoleScreen::TConsoleScreen(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      text_(static_cast<size_t>(height_), std::string(static_cast<size_t>(width_), ' ')),
      colours_(static_cast<size_t>(height_), std::vector<uint8_t>(static_cast<size_t>(width_), Pack(0, 15))) {}

void TConsoleScreen::Write(int row, int column, std::string_view text, int foreground, int background) {
  if (row < 0 || row >= height_) return;
  for (size_t i = 0; i < text.size(); ++i) {
    int col = column + static_cast<int>(i);
    if (col < 0) continue;
    if (col >= width_) break;
    text_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text[i];
    colours_[static_cast<size_t>(row)][static_cast<size_t>(col)] = Pack(foreground, background);
  }
}

void TConsoleScreen::Fill(int row, int column, int count, int foreground, int background) {
  if (count > 0) Write(row, column, std::string(static_cast<size_t>(count), ' '), foreground, background);
}

std::string TConsoleScreen::Line(int row) const {
  if (row < 0 || row >= height_) return "";
  std::string s = text_[static_cast<size_t>(row)];
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

int TConsoleScreen::Foreground(int row, int column) const {
  if (row < 0 || row >= height_ || column < 0 || column >= width_) return -1;
  return colours_[static_cast<size_t>(row)][static_cast<size_t>(column)] & 15;
}

int TConsoleScreen::Background(int row, int column) const {
  if (row < 0 || row >= height_ || column < 0 || column >= width_) return -1;
  return colours_[static_cast<size_t>(row)][static_cast<size_t>(column)] >> 4;
}
