// The host as a separate process: the test service program is started with
// command lines and signals, and its output, exit code and unit files are read.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// environ lets each child start with the test's whole environment, with the variables a test
// passes added after it.
extern char** environ;

namespace {

// ZK_TEST_SERVICE must be defined at compile time as the test service program's path; it is
// argv[0] and the execve path for every child, and the install test expects it quoted in
// ExecStart.
const std::string kExe = ZK_TEST_SERVICE;

// A started program with standard output and error on one pipe.
class Child {
 public:
  // Both char* arrays are built before fork, so the child does no allocation between fork and
  // execve; argv is taken by value so data() gives the non-const pointers execve needs.
  Child(std::vector<std::string> argv, const std::vector<std::string>& env) {
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> cargv, cenv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (std::string& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int fds[2];
    // The pipe ends close on exec; the dup2 copies on descriptors 1 and 2 do not carry the flag,
    // so the program keeps only those.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // A null standard input makes any read of the console see end of file instead of blocking on
      // the test's terminal.
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execve(cargv[0], cargv.data(), cenv.data());
      // Reached only when execve fails; _exit skips the forked test process's destructors, and
      // Finish then reports 127.
      _exit(127);
    }
    // The parent must drop its write end, or a read never sees end of file once the program exits.
    close(fds[1]);
    out_ = fds[0];
  }
  // Kills and reaps a program still running, for example after a failed ASSERT; Finish sets pid_
  // to -1 so a reaped program is not signalled again.
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Reads output until text has appeared; false after timeout_ms.
  bool WaitFor(const std::string& text, int timeout_ms = 10000) {
    // The deadline is fixed once and each poll gets only what is left of it; end of file or a read
    // error also returns false.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.find(text) == std::string::npos) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !ReadSome(left)) return false;
    }
    return true;
  }

  void Signal(int signo) { kill(pid_, signo); }

  // Waits until one of the program's threads bears name; false after timeout_ms.
  bool WaitForThread(const std::string& name, int timeout_ms = 10000) {
    // waited counts only the 10 ms sleeps, not the time spent scanning, so the real wait can
    // exceed timeout_ms.
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
      if (DIR* d = opendir(tasks.c_str())) {
        bool found = false;
        while (dirent* e = readdir(d)) {
          // "." and ".." have no comm file, so getline fails for them and they never match; Linux
          // cuts comm to 15 bytes, so longer names never match.
          std::ifstream comm(tasks + "/" + e->d_name + "/comm");
          std::string line;
          found = found || (std::getline(comm, line) && line == name);
        }
        closedir(d);
        if (found) return true;
      }
      usleep(10000);
    }
    return false;
  }

  // Reads to the end and returns the exit code (-1 after a time-out or a
  // death by signal).
  int Finish(int timeout_ms = 10000) {
    // The NUL byte is never printed, so WaitFor returns only at end of file or time-out: all
    // output is read before reaping, and a program that fills the pipe cannot stall.
    WaitFor(std::string(1, '\0'), timeout_ms);  // never in the output: reads to EOF
    int status = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // A fresh deadline starts here, so Finish can take up to twice timeout_ms; on time-out pid_
    // stays set and the destructor kills the program.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  // False on poll time-out or error, at end of file (read returns 0) and on a read error.
  bool ReadSome(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof(buf));
    if (n <= 0) return false;
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// A missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Lines in this order, others may stand between them.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& lines) {
  // Each line must end in a newline; pos stops on the previous match's newline, so the next match
  // lies after it. With "A\nB\n" and {A, B}, A is found at 0, pos becomes 1 and B is found at 2. A
  // match may be the tail of a longer line; the ASSERT leaves only this helper.
  size_t pos = 0;
  for (const std::string& line : lines) {
    size_t at = output.find(line + "\n", pos);
    ASSERT_NE(at, std::string::npos) << "\"" << line << "\" missing or out of order in:\n" << output;
    pos = at + line.size();
  }
}

class ServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh folder, used as both the unit folder and the settings folder.
    char templ[] = "/tmp/zkunitsXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string UnitFile() const { return dir_ + "/ZkTestSvc.service"; }
  // Runs the test service with args to its end.
  int RunHost(const std::vector<std::string>& args, std::string* output = nullptr,
              std::vector<std::string> prefix = {}) {
    // prefix lets a wrapper such as setpriv run first, with the test program and its arguments as
    // the wrapper's own arguments.
    prefix.push_back(kExe);
    prefix.insert(prefix.end(), args.begin(), args.end());
    Child child(prefix, {"ZELKOR_UNIT_DIR=" + dir_, "ZELKOR_CONFIG_DIR=" + dir_});
    // Finish waits up to 10 seconds for output and again for the exit; -1 means a hang or a death
    // by signal.
    int code = child.Finish();
    if (output != nullptr) *output = child.output();
    return code;
  }

  std::string dir_;
};

}  // namespace

// The unit file is removed after each spelling, so every run installs afresh instead of failing as
// already installed; each unit must equal the first one.
TEST_F(ServiceHostTest, InstallSwitchesInAnySpellingWriteTheSameUnit) {
  const std::vector<std::vector<std::string>> lines = {
      {"/install"}, {"-INSTALL"}, {"/Install", "-uninstall"}, {"junk", "/INSTALL", "-verbose"}};
  std::string first;
  for (const auto& args : lines) {
    std::string out;
    ASSERT_EQ(RunHost(args, &out), 0) << args[0] << "\n" << out;
    EXPECT_NE(out.find("Service installed successfully\n"), std::string::npos) << out;
    std::string unit = ReadFile(UnitFile());
    EXPECT_NE(unit.find("ExecStart=\"" + kExe + "\" /SVC\n"), std::string::npos) << unit;
    if (first.empty()) first = unit;
    EXPECT_EQ(unit, first);
    unlink(UnitFile().c_str());
  }
  struct stat st;
  // A final install checks that the unit file's permission bits are 0644.
  ASSERT_EQ(RunHost({"/install"}), 0);
  ASSERT_EQ(stat(UnitFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ServiceHostTest, UninstallRemovesAndFailuresExitOne) {
  std::string out;
  ASSERT_EQ(RunHost({"/INSTALL"}), 0);
  // Installing over an existing unit exits 1; /VERBOSE makes the progress lines appear before the
  // error.
  EXPECT_EQ(RunHost({"/INSTALL", "/VERBOSE"}, &out), 1);
  ExpectInOrder(out, {"Application initalizing", "Installing service",
                      "Service \"Zelkor test service\" failed to install with error: "
                      "\"The specified service already exists.\""});
  EXPECT_EQ(out.find("successfully"), std::string::npos);

  ASSERT_EQ(RunHost({"/UNINSTALL"}, &out), 0);
  EXPECT_NE(out.find("Service uninstalled successfully\n"), std::string::npos);
  EXPECT_FALSE(Exists(UnitFile()));

  // Uninstalling twice exits 1 with the not-installed message.
  EXPECT_EQ(RunHost({"-uninstall"}, &out), 1);
  EXPECT_NE(out.find("Service \"Zelkor test service\" failed to uninstall with error: "
                     "\"The specified service does not exist as an installed service.\""),
            std::string::npos)
      << out;
}

// /SILENT keeps the output empty on success and on failure, while the exit codes stay 0 and 1.
TEST_F(ServiceHostTest, SilentWritesNothingButKeepsExitCodes) {
  std::string out;
  EXPECT_EQ(RunHost({"/INSTALL", "/SILENT"}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(Exists(UnitFile()));
  EXPECT_EQ(RunHost({"/INSTALL", "/SILENT"}, &out), 1);
  EXPECT_EQ(out, "");
}

TEST_F(ServiceHostTest, NonRootGetsExitTwoAndChangesNothing) {
  // With a writable folder, exit code 2 must come from the privilege check, not from a failed
  // write; setpriv runs the program as user and group 65534 with no supplementary groups.
  chmod(dir_.c_str(), 0777);  // even a writable folder is not enough
  for (const char* sw : {"/INSTALL", "/UNINSTALL"}) {
    std::string out;
    EXPECT_EQ(RunHost({sw}, &out, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}), 2)
        << out;
    EXPECT_NE(out.find("Need administrator privileges for service install/uninstall!\n"), std::string::npos) << out;
  }
  EXPECT_FALSE(Exists(UnitFile()));
}

TEST_F(ServiceHostTest, DebugModeStopsCleanlyOnEverySignal) {
  struct Case {
    std::vector<std::string> args;
    int signo;
    std::vector<std::string> lines;
    bool log_lines_shown;  // level 3
  } cases[] = {
      {{"/SVC", "/DEBUG"}, SIGINT,
       {"Application initalizing", "Starting services in debug mode", "Worker thread execute",
        "LogMessage: Test service running", "Close request received - shutting down", "Worker thread exiting",
        "All services stopped", "Application finished"},
       true},
      {{"-debug", "-svc"}, SIGTERM, {"Close request received - shutting down", "All services stopped"}, true},
      {{"/svc", "/debug", "/VERBOSE"}, SIGHUP,
       {"Application initalizing", "Starting services in debug mode", "Close request received - shutting down",
        "All services stopped", "Application finished"},
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {kExe};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Child child(argv, {"ZELKOR_UNIT_DIR=" + dir_, "ZELKOR_CONFIG_DIR=" + dir_});
    // The signal is sent only after debug mode has reported starting; when log lines are shown, it
    // also waits for the worker's log line.
    ASSERT_TRUE(child.WaitFor("Starting services in debug mode\n")) << child.output();
    if (c.log_lines_shown) {
      ASSERT_TRUE(child.WaitFor("LogMessage: Test service running\n")) << child.output();
    }
    child.Signal(c.signo);
    EXPECT_EQ(child.Finish(), 0) << child.output();
    ExpectInOrder(child.output(), c.lines);
    // "Worker thread" text must appear exactly when log lines are shown, so the /VERBOSE case
    // expects none of it.
    EXPECT_EQ(child.output().find("Worker thread") != std::string::npos, c.log_lines_shown) << child.output();
    EXPECT_EQ(child.output().find("Press any key"), std::string::npos);
  }
}

TEST_F(ServiceHostTest, NormalModeIsSilentAndReportsAFailedServiceToSystemd) {
  {
    Child child({kExe, "/SVC"}, {"ZELKOR_CONFIG_DIR=" + dir_});
    // Normal mode prints nothing, so a thread named "Service work" is the only sign that the
    // service runs.
    ASSERT_TRUE(child.WaitForThread("Service work"));
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Finish(), 0);
    EXPECT_EQ(child.output(), "");
  }
  // With the worker made to fail, the program exits 1 on its own and still prints nothing.
  Child failing({kExe, "/SVC"}, {"ZK_TEST_SERVICE_FAIL=1", "ZELKOR_CONFIG_DIR=" + dir_});
  EXPECT_EQ(failing.Finish(), 1);
  EXPECT_EQ(failing.output(), "");
}

TEST_F(ServiceHostTest, OtherCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{}, "config hook ran, core port 4701\n"},
      {{"/DEBUG"}, "Application initalizing\nApplication finished\n"},
      {{"/VERBOSE"}, ""},
      {{"whatever", "-x"}, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunHost(c.args, &out), 0);
    EXPECT_EQ(out, c.output);
  }
}

TEST_F(ServiceHostTest, SettingsAreLoadedBeforeAnyMode) {
  // The hook prints the port read from TestService.conf, so 4800 shows that the file was read.
  std::ofstream(dir_ + "/TestService.conf") << "[General]\nCore service port=4800\n";
  std::string out;
  EXPECT_EQ(RunHost({}, &out), 0);
  EXPECT_EQ(out, "config hook ran, core port 4800\n");

  // A non-number where a number belongs stops every mode with the message.
  std::ofstream(dir_ + "/TestService.conf") << "[General]\nCore service port=47O1\n";
  // The value holds the letter O; every mode must exit 1 with the key and the value in its
  // message, never start the worker, and, for /INSTALL, write no unit file.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/SVC", "/DEBUG"}, {"/INSTALL"}}) {
    EXPECT_EQ(RunHost(args, &out), 1) << out;
    EXPECT_NE(out.find("Core service port"), std::string::npos) << out;
    EXPECT_NE(out.find("47O1"), std::string::npos) << out;
    EXPECT_EQ(out.find("Worker thread execute"), std::string::npos) << out;
  }
  EXPECT_FALSE(Exists(UnitFile()));
}
