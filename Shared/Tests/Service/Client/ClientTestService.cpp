// A small service on TServiceClient for the stop-signal test: service 8 on
// the database ZK_SVC_DB and the core server on ZK_SVC_CORE_PORT (password
// "secret"). Its work journals a row every 200 ms; its last row is queued
// while it stops.

#include <cstdlib>
#include <string>

#include "Clock.h"
#include "DBUpdateDate.h"
#include "FbDatabase.h"
#include "ServiceApplication.h"
#include "ServiceClient.h"

namespace {

class TClientTestService : public TDDService {
 public:
  TClientTestService() {
    ServiceName = "ZkClientTestSvc";
    DisplayName = "Zelkor service client test";
    OnExecute = [](TDDService& self) { Execute(self); };
  }

 private:
  static void Execute(TDDService& self) {
    const char* db_path = std::getenv("ZK_SVC_DB");
    const char* port = std::getenv("ZK_SVC_CORE_PORT");
    if (!db_path || !port) throw EFatalError("ZK_SVC_DB and ZK_SVC_CORE_PORT must be set");
    plat::FbDatabase db;
    db.DatabaseName = db_path;
    TDBUpdateDate update;
    update.SetLastKnownDBVersion(42777);
    // Rows in the journal as it works and as it stops; the stop signal ends
    // the loop.
    struct TWork : TServiceClientHandler {
      TDDService& self;
      TServiceClient* client = nullptr;
      uint64_t last = 0;
      int n = 0;
      explicit TWork(TDDService& s) : self(s) {}
      void OnSvcLogInfo(const std::string& t) override { LogInfoHook(t); }
      void OnSvcLogWarning(const std::string& t) override { LogWarningHook(t); }
      void OnSvcLogError(const std::string& t) override { LogErrorHook(t); }
      void OnWork() override {
        if (plat::Clock::Milliseconds() - last < 200) return;
        last = plat::Clock::Milliseconds();
        client->LogEvent(1, "work row", -1, std::to_string(++n));
      }
      void OnProcessMessages() override {
        self.ProcessRequests(false);
        if (self.Terminated()) client->Stop();
      }
      void OnBeforeStop() override { client->LogEvent(1, "last row"); }
    } work(self);
    TServiceClient client(work);
    work.client = &client;
    client.Database = &db;
    client.ServiceID = 8;
    client.CorePort = static_cast<uint16_t>(std::atoi(port));
    client.CorePassword = "secret";
    client.SetDBUpdateDate(&update);
    client.Run();
  }
};

TClientTestService* Service = nullptr;

}  // namespace

int main(int argc, char** argv) {
  return RunServiceMain(argc, argv, [](TServiceApplication& app) {
    app.CreateForm(Service);
    app.Run();
  });
}
