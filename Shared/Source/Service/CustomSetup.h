#pragma once
// The settings a service needs before it can reach the database and the core
// server, kept in the service's settings file (see plat::Registry), and the
// setup menu in which an administrator edits, saves and restores them and
// installs or uninstalls the service.
//
// Each service derives a TSetup that names its settings key and service
// object; one that adds categories adds them in its own constructor (the menu
// keeps them above the buttons), since a virtual call from this constructor
// would not reach it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ConsoleMenu.h"

class TDDService;
class TServiceClient;
namespace plat {
class FbDatabase;
}

class TCustomSetup {
 public:
  // Makes itself CurrentSetup() and builds the menu with Title and the
  // categories asked for; every value starts at its default.
  TCustomSetup(bool general, bool database, const std::string& title);
  TCustomSetup(const TCustomSetup&) = delete;
  TCustomSetup& operator=(const TCustomSetup&) = delete;
  virtual ~TCustomSetup();

  // The service whose ServiceName the install button and the installed test use.
  virtual TDDService* GetService() const = 0;
  // The settings folder: plat::Registry::ConfigDir() unless overridden.
  virtual std::string GetRootKey() const;
  // The service's key, e.g. "Software\Zelkor\PanicAlarm".
  virtual std::string GetRegistryKey() const = 0;

  // Migrates the old value names (once; skipped when the file cannot be
  // written) and loads every setting found in the file; missing ones keep
  // their defaults. Throws Exception with the store's text for a file that
  // cannot be read or parsed and for a non-number where a number belongs.
  void LoadSetup();
  // The host's configuration hook: learns whether the service is installed
  // and runs the menu until it is left.
  void ShowSetupMenu();

  TConsoleMenu& Menu() { return *menu_; }
  TCMenuButton* InstallButton() const { return installButton_; }

  // General
  std::string CoreAddress;
  int32_t CorePort = 0;
  std::string CorePassword;
  // Database
  std::string DBServer;
  std::string DBName;
  int32_t DBPort = 0;
  std::string DBUser;
  std::string DBPassword;
  // The service is installed, as last asked of the system.
  bool Installed = false;

  // The Firebird connection string "server/port:database".
  std::string DatabaseName() const;
  // What the database layer opens: the name alone for the embedded engine
  // (an empty server address), else DatabaseName().
  std::string ConnectionName() const;
  // Points a data module's database and core link at these settings.
  void ApplyTo(plat::FbDatabase& db, TServiceClient& client) const;

  // Where the menu learns and changes the installed state; the host's by
  // default (Application()). Tests replace them.
  std::function<bool(const std::string& serviceName)> IsServiceInstalledHook;
  std::function<void(bool install)> InstallServicesHook;
  // Runs the menu; the terminal view by default. Tests feed keys instead.
  std::function<void(TConsoleMenu&)> RunMenuHook;

 protected:
  // Adds the General and Database categories as asked, then the buttons.
  void BuildSetupMenu(bool general, bool database);

 private:
  // The install button's action: installs or uninstalls, then asks the
  // system again, so the caption tells what is true, also after a failure.
  bool InstallAction(TConsoleMenu& menu);
  void UpdateInstallCaption();

  std::unique_ptr<TConsoleMenu> menu_;
  TCMenuButton* installButton_ = nullptr;
};

// The setup object most recently constructed and not yet destroyed, or null.
TCustomSetup* CurrentSetup();
