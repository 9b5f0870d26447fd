#include "Console.h"

#include <clocale>
#include <curses.h>
#include <stdexcept>
#include <string>
#include <term.h>
#include <unistd.h>

namespace plat {

namespace {

// Console colour order (blue, green, cyan, red, ...) to curses colour order.
const short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int TranslateKey(int ch, ConsoleKey& key) {
  switch (ch) {
    case KEY_UP: return kScanUp;
    case KEY_DOWN: return kScanDown;
    case KEY_LEFT: return kScanLeft;
    case KEY_RIGHT: return kScanRight;
    case KEY_HOME: return kScanHome;
    case KEY_END: return kScanEnd;
    case KEY_PPAGE: return kScanPgUp;
    case KEY_NPAGE: return kScanPgDn;
    case KEY_IC: return kScanInsert;
    case KEY_DC: return kScanDel;
    default: break;
  }
  if (ch >= KEY_F(1) && ch <= KEY_F(10)) return 59 + (ch - KEY_F(1));
  // Any other function key: an extended key no item uses.
  if (ch > 255) return 0;
  key.Extended = false;
  return ch;
}

}  // namespace

Console::~Console() { Close(); }

void Console::Open() {
  if (screen_) return;
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    throw std::runtime_error("The setup menu needs a terminal on standard input and output");
  std::setlocale(LC_CTYPE, "");
  screen_ = newterm(nullptr, stdout, stdin);
  if (!screen_) throw std::runtime_error("The terminal type is unknown; set TERM to run the setup menu");
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  if (has_colors()) start_color();
}

void Console::Close() {
  if (!screen_) return;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  for (auto& row : pairs_)
    for (int& p : row) p = 0;
  nextPair_ = 1;
}

int Console::Width() const { return screen_ ? COLS : 80; }
int Console::Height() const { return screen_ ? LINES : 25; }

int Console::Pair(int foreground, int background) {
  foreground &= 15;
  background &= 15;
  if (!has_colors()) return 0;
  int& p = pairs_[foreground][background];
  if (p == 0 && nextPair_ < COLOR_PAIRS) {
    // With 16 colours the bright ones are 8-15; with 8 the bright background
    // falls back to its dim colour and the bright foreground is drawn bold.
    short fg = kCursesColour[foreground & 7], bg = kCursesColour[background & 7];
    if (COLORS >= 16) {
      if (foreground & 8) fg += 8;
      if (background & 8) bg += 8;
    }
    init_pair(static_cast<short>(nextPair_), fg, bg);
    p = nextPair_++;
  }
  return p;
}

void Console::Write(int row, int column, std::string_view text, int foreground, int background) {
  if (!screen_ || row < 0 || row >= LINES || column >= COLS) return;
  if (column < 0) {
    if (static_cast<size_t>(-column) >= text.size()) return;
    text.remove_prefix(static_cast<size_t>(-column));
    column = 0;
  }
  size_t room = static_cast<size_t>(COLS - column);
  if (text.size() > room) text = text.substr(0, room);
  attr_t attr = COLOR_PAIR(Pair(foreground, background));
  if ((foreground & 8) && COLORS < 16) attr |= A_BOLD;
  attrset(attr);
  mvaddnstr(row, column, text.data(), static_cast<int>(text.size()));
  attrset(A_NORMAL);
}

void Console::SetCursor(int row, int column, bool visible) {
  if (!screen_) return;
  curs_set(visible ? 1 : 0);
  if (row >= 0 && row < LINES && column >= 0 && column < COLS) move(row, column);
}

void Console::Refresh() {
  if (screen_) refresh();
}

void Console::Invalidate() {
  if (screen_) clearok(curscr, TRUE);
}

ConsoleKey Console::ReadKey() {
  ConsoleKey key;
  if (!screen_) {
    key.Closed = true;
    return key;
  }
  int ch = getch();
  if (ch == ERR) {
    key.Closed = true;
    return key;
  }
  if (ch == KEY_RESIZE) {
    key.Resized = true;
    return key;
  }
  switch (ch) {
    case KEY_BACKSPACE:
    case 127:
      key.Code = 8;
      return key;
    case 21:  // Ctrl+U
      key.Code = 127;
      return key;
    case KEY_ENTER:
    case '\n':
      key.Code = 13;
      return key;
    default:
      break;
  }
  key.Extended = true;
  key.Code = TranslateKey(ch, key);
  return key;
}

void Console::Beep() {
  if (screen_) beep();
}

void Console::SetTitle(std::string_view title) {
  if (!screen_) return;
  char* tsl = tigetstr(const_cast<char*>("tsl"));
  char* fsl = tigetstr(const_cast<char*>("fsl"));
  if (!tsl || tsl == reinterpret_cast<char*>(-1) || !fsl || fsl == reinterpret_cast<char*>(-1)) return;
  putp(tsl);
  std::string text(title);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  ::fputs(text.c_str(), stdout);
  putp(fsl);
  ::fflush(stdout);
}

}  // namespace plat
