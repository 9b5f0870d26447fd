#pragma once
// The console of a service executable and its levelled log. The console is
// the terminal or stream the process inherited; until it is opened (DEBUG,
// or INSTALL/UNINSTALL without SILENT) every line goes nowhere, so a service
// under systemd writes nothing.

#include <atomic>
#include <cstdint>
#include <string>

// The highest level ConsoleLog writes: 1 at start, 3 with DEBUG, 2 with VERBOSE.
extern std::atomic<uint8_t> ConsoleLogLevel;

// Writes Text and a line end as one write when the console is open and Level
// is not above ConsoleLogLevel (level 0 always). Highlight shows it light
// grey on red on a terminal. Any thread; calls are serialized.
void ConsoleLog(const std::string& text, bool highlight, uint8_t level);

// Opens the console: the inherited standard output and input (attached), or,
// when standard output is closed, the controlling terminal (a console of our
// own, which prompts before it closes). Without either, nothing is written.
void OpenConsole();
// Unless attached or closing, shows "-- Press any key to close window --" and
// waits for input; then releases the console. Nothing when it is not open.
void CloseConsole();
// Marks that the console is going away (hangup, termination): no prompt.
void SetConsoleClosing(bool closing);
// The terminal's window title, when the console is a terminal.
void SetConsoleTitle(const std::string& title);

bool ConsoleOpen();
bool ConsoleAttached();
