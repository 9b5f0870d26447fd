#pragma once
// The main program of a service executable built on TDataModuleService:
// switches the debug log on with DEBUG, loads the setup, creates the service
// and shows the setup menu when started without parameters. Returns the
// exit code (see RunServiceMain).

#include "Debug.h"
#include "ServiceApplication.h"

template <class TSetupClass, class TService>
int RunModuleServiceMain(int argc, const char* const* argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    if (app.DebugMode()) DebugEnable();
    TSetupClass setup(nullptr);
    setup.LoadSetup();
    TService* service = nullptr;
    app.CreateForm(service);
    setup.SetService(service);
    service->Setup = &setup;
    app.ConfigHook = [&setup] { setup.ShowSetupMenu(); };
    app.Run();
  });
}
