#include "SystemdUnit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace plat {
namespace {

std::string ErrnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Quotes a word for an Exec line: backslash and quote escaped, "%" and "$"
// doubled so that systemd expands neither specifiers nor variables.
std::string QuoteExecWord(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%') out += '%';
    if (c == '$') out += '$';
    out += c;
  }
  return out + "\"";
}

void RejectLineBreaks(const std::string& what, const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos)
    throw ServiceInstallError(what + " contains a line break");
}

// Runs systemctl with the arguments; a failure to start or a non-zero exit raises.
void Systemctl(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"systemctl"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ);
  std::string line = "systemctl";
  for (const std::string& a : args) line += " " + a;
  if (rc != 0) throw ServiceInstallError(ErrnoText(line, rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ServiceInstallError(ErrnoText(line, errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw ServiceInstallError(line + " failed with status " + std::to_string(WEXITSTATUS(status)));
}

}  // namespace

std::string UnitDirectory() {
  const char* dir = std::getenv("ZELKOR_UNIT_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/etc/systemd/system");
}

bool ManagedBySystemd() {
  const char* dir = std::getenv("ZELKOR_UNIT_DIR");
  if (dir != nullptr && *dir != '\0') return false;
  struct stat st;
  return stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
}

std::string UnitPath(const std::string& name) {
  bool plain = !name.empty() && name[0] != '.' && name.size() <= 200;
  for (char c : name) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.');
  if (!plain) throw ServiceInstallError("\"" + name + "\" is not a valid service name");
  return UnitDirectory() + "/" + name + ".service";
}

std::string UnitText(const UnitSpec& spec) {
  RejectLineBreaks("The display name", spec.display_name);
  RejectLineBreaks("The executable path", spec.exe_path);
  if (spec.exe_path.empty() || spec.exe_path[0] != '/')
    throw ServiceInstallError("The executable path \"" + spec.exe_path + "\" is not absolute");
  std::string description;
  for (char c : spec.display_name) description += c == '%' ? std::string("%%") : std::string(1, c);
  return "[Unit]\n"
         "Description=" + description + "\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" + QuoteExecWord(spec.exe_path) + " /SVC\n" +
         (spec.open_files > 0 ? "LimitNOFILE=" + std::to_string(spec.open_files) + "\n" : std::string()) +
         "Restart=on-failure\n"
         "RestartSec=10\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

void CheckUnitDirectoryWritable() {
  std::string dir = UnitDirectory();
  if (access(dir.c_str(), W_OK | X_OK) != 0) throw ServiceInstallError(ErrnoText("Unit folder " + dir, errno));
}

void InstallUnit(const UnitSpec& spec) {
  std::string path = UnitPath(spec.name);
  std::string text = UnitText(spec);
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw ServiceInstallError(ErrnoText(tmp, errno));
  fchmod(fd, 0644);  // whatever the umask
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  int err = errno;
  close(fd);
  if (!written) {
    unlink(tmp.c_str());
    throw ServiceInstallError(ErrnoText(tmp, err));
  }
  // link() refuses an existing target, so an installed unit is never replaced.
  if (link(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    unlink(tmp.c_str());
    if (err == EEXIST) throw ServiceInstallError("The specified service already exists.");
    throw ServiceInstallError(ErrnoText(path, err));
  }
  unlink(tmp.c_str());
  if (!ManagedBySystemd()) return;
  try {
    Systemctl({"daemon-reload"});
    Systemctl({"enable", spec.name + ".service"});
  } catch (...) {
    unlink(path.c_str());
    try {
      Systemctl({"daemon-reload"});
    } catch (const ServiceInstallError&) {
      // The first error is the one to report.
    }
    throw;
  }
}

void RemoveUnit(const std::string& name) {
  std::string path = UnitPath(name);
  if (!IsUnitInstalled(name)) throw ServiceInstallError("The specified service does not exist as an installed service.");
  if (ManagedBySystemd()) Systemctl({"disable", name + ".service"});
  if (unlink(path.c_str()) != 0) throw ServiceInstallError(ErrnoText(path, errno));
  if (ManagedBySystemd()) Systemctl({"daemon-reload"});
}

bool IsUnitInstalled(const std::string& name) {
  std::string path = UnitPath(name);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw ServiceInstallError(ErrnoText(path, errno));
}

}  // namespace plat
