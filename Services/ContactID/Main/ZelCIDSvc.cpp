// ZelCIDSvc: the ContactID service. Without parameters it shows its setup
// menu; INSTALL and UNINSTALL register or remove the service; SVC runs it
// (with DEBUG in the console).

#include "CIDSetup.h"
#include "Debug.h"
#include "FileVersion.h"
#include "ServiceApplication.h"
#include "ZelCID.h"

ZK_VERSION_NOTE(1, 0, 0, 1);

namespace {
TZelCID* ZelCID = nullptr;
}  // namespace

int main(int argc, char** argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    if (app.DebugMode()) DebugEnable();
    TCIDSetup setup(nullptr);
    setup.LoadSetup();
    app.CreateForm(ZelCID);
    setup.SetService(ZelCID);
    ZelCID->Setup = &setup;
    app.ConfigHook = [&setup] { setup.ShowSetupMenu(); };
    app.Run();
  });
}
