// ZelMonSvc /INSTALL and /UNINSTALL as a process: the unit it writes (with
// the open-file limit its monitors need) into a unit folder of the test's
// own, never the system's.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kExe = ZK_ZELMONSVC_EXE;
const std::string kSystemUnit = "/etc/systemd/system/ZelMon.service";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class ServiceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "ZelMonSvc /INSTALL and /UNINSTALL need root (effective uid 0); CI runs as root";
    char templ[] = "/tmp/zkmonunitXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    std::filesystem::create_directories(Units());
    std::filesystem::create_directories(dir_ + "/settings");
    system_unit_existed_ = Exists(kSystemUnit);
    if (system_unit_existed_) system_unit_ = ReadFile(kSystemUnit);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    // Whatever ran, the system's unit folder is as it was.
    EXPECT_EQ(Exists(kSystemUnit), system_unit_existed_);
    if (system_unit_existed_) {
      EXPECT_EQ(ReadFile(kSystemUnit), system_unit_);
    }
  }

  // Runs ZelMonSvc with Args (after Prefix, e.g. a user switch) to its end
  // with the unit and settings folders pointed here; its exit code, -1 when
  // it did not end normally.
  int Run(const std::vector<std::string>& args, std::string* output, std::vector<std::string> prefix = {}) {
    prefix.push_back(kExe);
    prefix.insert(prefix.end(), args.begin(), args.end());
    std::string out_path = dir_ + "/out.txt";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("ZELKOR_UNIT_DIR", Units().c_str(), 1);
      ::setenv("ZELKOR_CONFIG_DIR", (dir_ + "/settings").c_str(), 1);
      int in = ::open("/dev/null", O_RDONLY);
      int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      std::vector<char*> argv;
      for (std::string& a : prefix) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    *output = ReadFile(out_path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Units() const { return dir_ + "/units"; }
  std::string UnitFile() const { return Units() + "/ZelMon.service"; }

  std::string dir_;
  bool system_unit_existed_ = false;
  std::string system_unit_;
};

}  // namespace

TEST_F(ServiceInstall, InstallWritesTheUnitOnceAndUninstallRemovesIt) {
  std::string out;
  ASSERT_EQ(Run({"/INSTALL"}, &out), 0) << out;
  EXPECT_NE(out.find("Service installed successfully\n"), std::string::npos) << out;
  ASSERT_TRUE(Exists(UnitFile())) << out;
  struct stat st;
  ASSERT_EQ(::stat(UnitFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(ReadFile(UnitFile()),
            "[Unit]\n"
            "Description=Zelkor Panic Alarm service\n"
            "After=network.target\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=\"" + kExe + "\" /SVC\n"
            "LimitNOFILE=16640\n"
            "Restart=on-failure\n"
            "RestartSec=10\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");

  // An installed unit is never replaced.
  std::string before = ReadFile(UnitFile());
  EXPECT_EQ(Run({"/INSTALL"}, &out), 1) << out;
  EXPECT_NE(out.find("Service \"Zelkor Panic Alarm service\" failed to install with error: "
                     "\"The specified service already exists.\""),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(UnitFile()), before);

  ASSERT_EQ(Run({"/UNINSTALL"}, &out), 0) << out;
  EXPECT_NE(out.find("Service uninstalled successfully\n"), std::string::npos) << out;
  EXPECT_FALSE(Exists(UnitFile()));
  EXPECT_EQ(Run({"/UNINSTALL"}, &out), 1) << out;
  EXPECT_NE(out.find("Service \"Zelkor Panic Alarm service\" failed to uninstall with error: "
                     "\"The specified service does not exist as an installed service.\""),
            std::string::npos)
      << out;
  // Nothing else was left in the unit folder.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(Units())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(ServiceInstall, WithoutRootNeitherSwitchChangesAnything) {
  ::chmod(dir_.c_str(), 0755);
  ::chmod(Units().c_str(), 0777);  // even a folder anyone may write is not enough
  for (const char* sw : {"/INSTALL", "/UNINSTALL"}) {
    SCOPED_TRACE(sw);
    std::string out;
    EXPECT_EQ(Run({sw}, &out, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), 2) << out;
    EXPECT_NE(out.find("Need administrator privileges for service install/uninstall!\n"), std::string::npos) << out;
    EXPECT_FALSE(Exists(UnitFile()));
  }
}
