#pragma once
// The text screen of the setup menu, over curses: cells with the console's
// 16 colours, a cursor, key reading with the console's extended key codes, a
// beep and the window title. One object per process at a time; main thread only.

#include <string_view>

struct screen;  // curses

namespace plat {

// The console's colour numbers.
enum ConsoleColour : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kWhite = 15,
};

// Scan codes of the extended keys (a key read as 0 followed by the code).
enum ConsoleScanCode : int {
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanInsert = 82,
  kScanDel = 83,
};

// One key: a character code (0-255) or, when Extended, a scan code.
// Resized: the terminal changed size (no key). Closed: the input has ended
// (the terminal went away); nothing more will be read.
struct ConsoleKey {
  int Code = 0;
  bool Extended = false;
  bool Resized = false;
  bool Closed = false;
};

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // Takes over the terminal (full screen, raw keys, no echo). Throws
  // std::runtime_error when standard input or output is not a terminal.
  void Open();
  // Gives the terminal back as it was; also done by the destructor.
  void Close();

  int Width() const;
  int Height() const;

  // Writes Text at (Row, Column), counted from 0, clipped to the screen.
  void Write(int row, int column, std::string_view text, int foreground, int background);
  // Places the cursor and shows or hides it.
  void SetCursor(int row, int column, bool visible);
  // Shows what was written since the last call.
  void Refresh();
  // The next Refresh repaints the whole screen: other programs (a child's
  // output) may have written over it.
  void Invalidate();
  // Waits for the next key and translates it to the console's codes: arrows,
  // Home, End, PgUp, PgDn, Ins, Del as extended keys; Backspace as 8; Ctrl+U
  // (the terminal's "erase line") as 127, the console's Ctrl+Backspace.
  ConsoleKey ReadKey();
  void Beep();
  // Sets the terminal window's title when the terminal has a status line.
  void SetTitle(std::string_view title);

 private:
  int Pair(int foreground, int background);

  struct ::screen* screen_ = nullptr;
  int pairs_[16][16] = {};
  int nextPair_ = 1;
};

}  // namespace plat
