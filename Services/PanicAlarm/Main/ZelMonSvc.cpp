// ZelMonSvc: the panic alarm service. Without parameters it shows its setup
// menu; INSTALL and UNINSTALL register or remove the service; SVC runs it
// (with DEBUG in the console).

#include "FileVersion.h"
#include "ModuleServiceMain.h"
#include "PanicSetup.h"
#include "ZelMon.h"

ZK_VERSION_NOTE(1, 0, 0, 1);

int main(int argc, char** argv) { return RunModuleServiceMain<TSetup, TZelMon>(argc, argv); }
