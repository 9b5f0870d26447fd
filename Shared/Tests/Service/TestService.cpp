// A small service executable for the host's tests, run as a separate process,
// with its settings in TestService.conf. ZK_TEST_SERVICE_FAIL=1 makes its
// worker fail.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "CustomSetup.h"
#include "Exceptions.h"
#include "FileVersion.h"
#include "ServiceApplication.h"

ZK_VERSION_NOTE(1, 2, 3, 4);

namespace {

class TTestService : public TDDService {
 public:
  TTestService() {
    ServiceName = "ZkTestSvc";
    DisplayName = "Zelkor test service";
    Description = "Service host test program";
    OnExecute = [](TDDService& self) {
      const char* fail = std::getenv("ZK_TEST_SERVICE_FAIL");
      if (fail != nullptr && std::string(fail) == "1") throw EFatalError("test service failure");
      LogInfoHook("Test service running");
      while (!self.Terminated()) self.ProcessRequests(true);
    };
  }
};

TTestService* TestService = nullptr;

class TSetup : public TCustomSetup {
 public:
  TSetup() : TCustomSetup(true, true, "Zelkor test service settings") {}
  TDDService* GetService() const override { return TestService; }
  std::string GetRegistryKey() const override { return "Software\\Zelkor\\TestService"; }
};

}  // namespace

int main(int argc, char** argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    TSetup setup;
    setup.LoadSetup();
    app.CreateForm(TestService);
    // The menu itself is tested through its model; here the hook shows what was loaded.
    app.ConfigHook = [&setup] {
      std::string text = "config hook ran, core port " + std::to_string(setup.CorePort) + "\n";
      if (write(STDOUT_FILENO, text.data(), text.size()) < 0) std::exit(3);
    };
    app.Run();
  });
}
