#pragma once
// What the setup menu shows: a grid of character cells with the console's
// colour numbers, and the cursor. The menu model draws into it; the terminal
// view copies it to the screen and tests read it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TConsoleScreen {
 public:
  // A screen of Width x Height blanks, black on white.
  TConsoleScreen(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }

  // Writes Text from (Row, Column), counted from 0; what falls outside the
  // screen is cut off.
  void Write(int row, int column, std::string_view text, int foreground, int background);
  void Fill(int row, int column, int count, int foreground, int background);

  // The text of a row without the blanks at its end.
  std::string Line(int row) const;
  int Foreground(int row, int column) const;
  int Background(int row, int column) const;
  // The whole row as written, Width characters.
  const std::string& Row(int row) const { return text_[static_cast<size_t>(row)]; }

  int CursorRow = 0;
  int CursorColumn = 0;
  bool CursorVisible = false;

 private:
  int width_;
  int height_;
  std::vector<std::string> text_;
  std::vector<std::vector<uint8_t>> colours_;  // foreground | background << 4
};
