#pragma once
// Service registration as systemd units. A service is installed when its
// unit file "<ServiceName>.service" stands in the unit folder.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace plat {

// Installation and removal failures; the text says what failed and why.
class ServiceInstallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct UnitSpec {
  std::string name;          // the service name: letters, digits, "_", "-", "." only
  std::string display_name;  // the unit's Description
  std::string exe_path;      // absolute path of the executable
  uint64_t open_files = 0;   // LimitNOFILE= when not 0
};

// $ZELKOR_UNIT_DIR when set, else /etc/systemd/system.
std::string UnitDirectory();
// True when the unit folder is systemd's own (ZELKOR_UNIT_DIR unset) and
// systemd runs on this machine (/run/systemd/system exists); only then are
// daemon-reload, enable and disable run.
bool ManagedBySystemd();
// <UnitDirectory()>/<name>.service; raises ServiceInstallError for a name
// that is not a plain unit name.
std::string UnitPath(const std::string& name);
// The unit file's text: ExecStart="<exe>" /SVC, quoted and escaped for systemd.
std::string UnitText(const UnitSpec& spec);

// Checks that the unit folder can be written (the service manager's "open
// with all access"); raises ServiceInstallError otherwise.
void CheckUnitDirectoryWritable();
// Writes the unit file (atomically, mode 0644) and, under systemd, reloads
// and enables it. An existing unit, a failing write or a failing systemctl
// raise ServiceInstallError; a unit written before the failure is removed.
void InstallUnit(const UnitSpec& spec);
// Disables (under systemd) and removes the unit file. A unit that is not
// installed raises ServiceInstallError.
void RemoveUnit(const std::string& name);
// Whether the unit file exists. Raises ServiceInstallError when the folder
// cannot be searched.
bool IsUnitInstalled(const std::string& name);

}  // namespace plat
