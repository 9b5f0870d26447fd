// ZelOneWireSvc: the 1-Wire service. Without parameters it shows its setup
// menu; INSTALL and UNINSTALL register or remove the service; SVC runs it
// (with DEBUG in the console).

#include "FileVersion.h"
#include "ModuleServiceMain.h"
#include "OwSetup.h"
#include "ZelOneWire.h"

ZK_VERSION_NOTE(1, 0, 0, 1);

int main(int argc, char** argv) { return RunModuleServiceMain<TSetup, TZelOneWire>(argc, argv); }
