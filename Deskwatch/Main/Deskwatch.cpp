// Deskwatch: the desktop monitor. Started from anywhere it installs itself for
// the user; the installed copy runs once per session in the notification area.

#include "FileVersion.h"
#include "Startup.h"

ZK_VERSION_NOTE(1, 0, 0, 1);

int main(int argc, char** argv) { return RunDeskwatch(argc, argv); }
