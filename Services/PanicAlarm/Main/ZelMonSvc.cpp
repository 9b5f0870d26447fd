// ZelMonSvc: the panic alarm service. Without parameters it shows its setup
// menu; INSTALL and UNINSTALL register or remove the service; SVC runs it
// (with DEBUG in the console).

#include "Debug.h"
#include "FileVersion.h"
#include "PanicSetup.h"
#include "ServiceApplication.h"
#include "ZelMon.h"

ZK_VERSION_NOTE(1, 0, 0, 1);

namespace {
TZelMon* ZelMon = nullptr;
}  // namespace

int main(int argc, char** argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    if (app.DebugMode()) DebugEnable();
    TSetup setup(nullptr);
    setup.LoadSetup();
    app.CreateForm(ZelMon);
    setup.SetService(ZelMon);
    ZelMon->Setup = &setup;
    app.ConfigHook = [&setup] { setup.ShowSetupMenu(); };
    app.Run();
  });
}
