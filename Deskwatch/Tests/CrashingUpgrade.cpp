// A newer Deskwatch for the updater tests: it does the updater's work like
// the real program, but started as the monitor (no arguments) it ends at
// once, as a broken release would.

#include <cstdlib>

#include "FileVersion.h"
#include "Startup.h"

ZK_VERSION_NOTE(1, 1, 0, 0);

int main(int argc, char** argv) {
  if (argc < 2) std::_Exit(70);
  return RunDeskwatch(argc, argv);
}
