// The layer against a Firebird server: Debian's server binary started by the
// test on a loopback port, with its own configuration and security database
// (made here with the embedded engine), in a temporary folder.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "BuildDatabase.h"
#include "DbContext.h"
#include "FbEnvironment.h"
#include "NetError.h"
#include "RefusingPort.h"
#include "Socket.h"
#include "TestEngine.h"

extern char** environ;

using namespace plat;
namespace fs = std::filesystem;

namespace {

const char* const kServer = "/usr/sbin/firebird";
const char* const kPassword = "zk-test-pw";

bool Accepts(uint16_t port) {
  try {
    plat::Socket::Connect("127.0.0.1", port, 1000);
    return true;
  } catch (const plat::NetError&) {
    return false;
  }
}

class FbServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kServer)) return;
    char tmpl[] = "/tmp/zk-db-server-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    root_ = dir_ + "/firebird";
    lock_ = dir_ + "/lock";
    // Held for the whole suite: the server, also when started again, finds
    // its port free, and no other test's server is given it meanwhile.
    port_holder_ = std::make_unique<RefusingPort>(RefusingPort::kForOwnServer);
    port_ = port_holder_->Port();
    fs::create_directory(root_);
    std::ofstream(root_ + "/firebird.conf") << "ServerMode = SuperClassic\n"
                                            << "RemoteServicePort = " << port_ << "\n"
                                            << "RemoteBindAddress = 127.0.0.1\n"
                                            << "SecurityDatabase = " << dir_ << "/security3.fdb\n"
                                            << "AuthServer = Srp\nAuthClient = Srp, Legacy_Auth\n"
                                            << "UserManager = Srp\nDatabaseAccess = Full\n";
    std::ofstream(root_ + "/databases.conf") << "";
    FbEnvironment::Use(root_, lock_);
    // The security database and its SYSDBA, made with the embedded engine.
    FbDatabase sec;
    sec.CreateFromStatement("CREATE DATABASE '" + dir_ + "/security3.fdb' USER 'SYSDBA'");
    {
      FbTransaction t(sec, FbTransactionKind::Write);
      FbQuery q(sec, &t);
      q.SetSQL(std::string("CREATE USER SYSDBA PASSWORD '") + kPassword + "' USING PLUGIN Srp");
      q.ExecQuery();
      t.Commit();
    }
    sec.Close();
    StartServer();
  }

  static void StartServer() {
    std::string port = std::to_string(port_);
    const char* argv[] = {kServer, "-p", port.c_str(), nullptr};
    ASSERT_EQ(::posix_spawn(&server_pid_, kServer, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    for (int i = 0; i < 200 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Accepts(port_)) << "server did not listen on " << port_;
  }

  // Sig first; the server may linger over its attachments, so after 3 s it
  // is killed.
  static void StopServer(int sig) {
    if (server_pid_ <= 0) return;
    ::kill(server_pid_, sig);
    int status = 0;
    for (int i = 0; i < 60 && ::waitpid(server_pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::waitpid(server_pid_, &status, WNOHANG) == 0) {
      ::kill(server_pid_, SIGKILL);
      ::waitpid(server_pid_, &status, 0);
    }
    server_pid_ = 0;
  }

  static void TearDownTestSuite() {
    StopServer(SIGTERM);
    if (!dir_.empty()) fs::remove_all(dir_);
    port_holder_.reset();
  }

  void SetUp() override {
    if (!fs::exists(kServer)) GTEST_SKIP() << kServer << " is not installed (package firebird3.0-server)";
  }

  static std::string Remote(const std::string& file) { return FbDatabase::ConnectString("127.0.0.1", port_, file); }

  static void Attach(FbDatabase& db, const std::string& file) {
    db.DatabaseName = Remote(file);
    db.UserName = "SYSDBA";
    db.Password = kPassword;
    db.Open();
  }

  static inline std::string dir_, root_, lock_;
  static inline std::unique_ptr<RefusingPort> port_holder_;
  static inline uint16_t port_ = 0;
  static inline pid_t server_pid_ = 0;
};

}  // namespace

TEST_F(FbServerTest, SchemaSettingsAndJournalOverTheNetwork) {
  const std::string file = dir_ + "/zelkor.fdb";
  BuildDatabase(Remote(file), std::string(ZK_DATABASE_DIR_FOR_TESTS) + "/zelkor.sql", "SYSDBA", kPassword);

  FbDatabase a, b;
  Attach(a, file);
  Attach(b, file);
  TDbContext ca, cb;
  ca.SetDefaultDatabase(&a);
  cb.SetDefaultDatabase(&b);
  EXPECT_DOUBLE_EQ(ca.ReadPropertyDate(3, "Database version", 0), 45241);
  ca.WritePropertyInt(5, "Report tolerance", 9);
  EXPECT_EQ(cb.ReadPropertyInt(5, "Report tolerance", 5), 5);
  ca.FinishProperties(true);
  EXPECT_EQ(cb.ReadPropertyInt(5, "Report tolerance", 5), 9);

  // Another process writes through the server too.
  std::string out;
  ASSERT_EQ(RunCommand(std::string(ZK_DB_WRITER) + " '" + root_ + "' '" + lock_ + "' '" + Remote(file) +
                           "' remote 20 SYSDBA " + kPassword,
                       &out),
            0)
      << out;
  auto q = cb.NewPreparedQuery("SELECT COUNT(*) FROM LOG WHERE PARAM1 = 'remote'");
  q->ExecQuery();
  EXPECT_EQ(q->Field(0).AsInteger(), 20);
  q.reset();

  // Wrong password: a clear error, not a lost connection.
  FbDatabase wrong;
  wrong.DatabaseName = Remote(file);
  wrong.Password = "nope";
  try {
    wrong.Open();
    ADD_FAILURE();
  } catch (const EFbError& e) {
    EXPECT_NE(e.Message().find("password"), std::string::npos) << e.Message();
  }
  ca.FreeQueries("");
  cb.FreeQueries("");
}

TEST_F(FbServerTest, AStoppedServerIsALostConnectionAndARestartReconnects) {
  const std::string file = dir_ + "/lost.fdb";
  BuildDatabase(Remote(file), std::string(ZK_DATABASE_DIR_FOR_TESTS) + "/zelkor.sql", "SYSDBA", kPassword);
  FbDatabase db;
  Attach(db, file);
  bool lost = false;
  db.OnLostConnect = [&](const EFbError&) { lost = true; };
  StopServer(SIGKILL);
  try {
    db.Ping();
    ADD_FAILURE();
  } catch (const EFbError& e) {
    EXPECT_TRUE(e.IsConnectionLost()) << e.Message();
  }
  EXPECT_TRUE(lost);
  db.Close();
  EXPECT_THROW(db.Open(), EFbError);
  StartServer();
  db.Open();
  TDbContext ctx;
  ctx.SetDefaultDatabase(&db);
  EXPECT_EQ(ctx.ReadPropertyInt(8, "Alarm PGM ID", -1), -1);
  ctx.FreeQueries("");
}
