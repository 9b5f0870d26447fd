#pragma once
// Runs the setup menu on the terminal: draws what the menu renders, feeds it
// the keys, sounds its beeps, and gives the terminal back when it closes.

class TConsoleMenu;

class TConsoleMenuView {
 public:
  // Blocks until the menu closes (Esc, a closing button) or the terminal
  // goes away. Throws std::runtime_error when there is no terminal.
  static void Execute(TConsoleMenu& menu);
};
