/*
 * Runs a TConsoleMenu on a plat::Console: each loop paints what Render returns, reads one key and
 * passes it on as a close, a resize or a key for the menu. The menu only counts beeps; this loop
 * sounds them by catching up to that counter, one sound per Beep call.
 */
#include "ConsoleMenuView.h"

#include "Console.h"
#include "ConsoleMenu.h"

namespace {

void Paint(plat::Console& console, const TConsoleScreen& screen) {
  for (int row = 0; row < screen.Height(); ++row) {
    // One write per run of cells with the same colours.
    int start = 0;
    // Col runs one past the last cell so the final run is always written; a run ends where either
    // colour differs from the run's first cell.
    for (int col = 1; col <= screen.Width(); ++col) {
      if (col < screen.Width() && screen.Foreground(row, col) == screen.Foreground(row, start) &&
          screen.Background(row, col) == screen.Background(row, start))
        continue;
      console.Write(row, start, screen.Row(row).substr(static_cast<size_t>(start), static_cast<size_t>(col - start)),
                    screen.Foreground(row, start), screen.Background(row, start));
      start = col;
    }
  }
  console.SetCursor(screen.CursorRow, screen.CursorColumn, screen.CursorVisible);
  console.Refresh();
}

}  // namespace

void TConsoleMenuView::Execute(TConsoleMenu& menu) {
  plat::Console console;
  console.Open();
  console.SetTitle(menu.Title());
  menu.Start(console.Width(), console.Height());
  int beeps = menu.Beeps();
  while (!menu.Closed()) {
    Paint(console, menu.Render());
    plat::ConsoleKey key = console.ReadKey();
    if (key.Closed) {
      menu.Close();
    } else if (key.Resized) {
      menu.Resize(console.Width(), console.Height());
    } else {
      // A button's action may run programs that write to the terminal.
      bool onButton = dynamic_cast<TCMenuButton*>(menu.Current()) != nullptr;
      menu.HandleKey(key.Code, key.Extended);
      if (onButton) console.Invalidate();
    }
    for (; beeps < menu.Beeps(); ++beeps) console.Beep();
  }
  console.Close();
}
