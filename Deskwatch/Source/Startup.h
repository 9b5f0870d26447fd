#pragma once
// The program entry of Deskwatch and its last steps, apart for tests.

#include <functional>

class TSettings;

// Loads the settings and applies them; at the first start (none stored) the
// settings window is shown modally instead. Then StartConnection runs.
void StartMonitor(TSettings& settings, const std::function<void()>& start_connection);

// The whole program: updater, installer, second start or the monitor itself.
// Answers the exit code.
int RunDeskwatch(int& argc, char** argv);
