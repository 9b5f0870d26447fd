// ZelOneWireSvc: the 1-Wire service. Without parameters it shows its setup
// menu; INSTALL and UNINSTALL register or remove the service; SVC runs it
// (with DEBUG in the console).

#include "Debug.h"
#include "FileVersion.h"
#include "OwSetup.h"
#include "ServiceApplication.h"
#include "ZelOneWire.h"

ZK_VERSION_NOTE(1, 0, 0, 1);

namespace {
TZelOneWire* ZelOneWire = nullptr;
}  // namespace

int main(int argc, char** argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    if (app.DebugMode()) DebugEnable();
    TSetup setup(nullptr);
    setup.LoadSetup();
    app.CreateForm(ZelOneWire);
    setup.SetService(ZelOneWire);
    ZelOneWire->Setup = &setup;
    app.ConfigHook = [&setup] { setup.ShowSetupMenu(); };
    app.Run();
  });
}
