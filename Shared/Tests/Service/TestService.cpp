// A small service executable for the host's tests, run as a separate process.
// ZK_TEST_SERVICE_FAIL=1 makes its worker fail.

#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    app.CreateForm(TestService);
    app.ConfigHook = [] {
      const char text[] = "config hook ran\n";
      if (write(STDOUT_FILENO, text, sizeof(text) - 1) < 0) std::exit(3);
    };
    app.Run();
  });
}
