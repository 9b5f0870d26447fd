#include "CustomSetup.h"

#include "DDService.h"
#include "Exceptions.h"
#include "FbDatabase.h"
#include "Registry.h"
#include "RegistryError.h"
#include "ServiceApplication.h"
#include "ServiceClient.h"

namespace {

TCustomSetup* currentSetup = nullptr;

TServiceApplication& HostApplication() {
  TServiceApplication* app = Application();
  if (!app) throw Exception("The service host application is not running");
  return *app;
}

}  // namespace

TCustomSetup* CurrentSetup() { return currentSetup; }

TCustomSetup::TCustomSetup(bool general, bool database, const std::string& title)
    : menu_(std::make_unique<TConsoleMenu>(title)) {
  currentSetup = this;
  IsServiceInstalledHook = [](const std::string& name) { return HostApplication().IsServiceInstalled(name); };
  InstallServicesHook = [](bool install) { HostApplication().InstallServices(install); };
  RunMenuHook = [](TConsoleMenu& menu) { menu.ExecuteMenu(); };
  BuildSetupMenu(general, database);
}

TCustomSetup::~TCustomSetup() {
  if (currentSetup == this) currentSetup = nullptr;
}

std::string TCustomSetup::GetRootKey() const { return plat::Registry::ConfigDir(); }

std::string TCustomSetup::DatabaseName() const { return DBServer + "/" + std::to_string(DBPort) + ":" + DBName; }

void TCustomSetup::BuildSetupMenu(bool general, bool database) {
  if (general) {
    TCMenuCategory* c = menu_->AddCategory("General");
    c->AddString(CoreAddress, "Core service address", "127.0.0.1", 32);
    c->AddInteger(CorePort, "Core service port", 4701, 1, 65535);
    c->AddString(CorePassword, "Core service password", "", 32)->SetSecret(true);
  }
  if (database) {
    TCMenuCategory* c = menu_->AddCategory("Database");
    c->AddString(DBServer, "Server address", "127.0.0.1", 32);
    c->AddInteger(DBPort, "Port number", 3050, 1, 65535);
    c->AddString(DBName, "Database name", "zelkor_serv", 32);
    c->AddString(DBUser, "Username", "SYSDBA", 16);
    c->AddString(DBPassword, "Password", "quillbark", 16)->SetSecret(true);
  }
  installButton_ = menu_->AddButton("Install service", [this](TConsoleMenu& menu) { return InstallAction(menu); });
  menu_->AddDefaultsButton("Restore defaults");
  menu_->AddSaveButton("Save and exit");
  menu_->AddExitButton("Exit (ESC)");
}

std::string TCustomSetup::ConnectionName() const {
  // An empty server address means the embedded engine opens the name locally.
  if (DBServer.empty()) return DBName;
  return DatabaseName();
}

void TCustomSetup::ApplyTo(plat::FbDatabase& db, TServiceClient& client) const {
  db.UserName = DBUser;
  db.Password = DBPassword;
  db.SQLDialect = 3;
  db.DatabaseName = ConnectionName();
  client.CoreAddress = CoreAddress;
  client.CorePort = static_cast<uint16_t>(CorePort);
  client.CorePassword = CorePassword;
}

void TCustomSetup::LoadSetup() {
  const std::string folder = GetRootKey();
  const std::string key = GetRegistryKey();
  // Saving from the menu works on this file even when loading it fails.
  menu_->SetRegistry(folder, key);
  try {
    plat::Registry registry(key, folder);
    registry.Load();
    if (registry.KeyExists() && !registry.ValueExists("", "Version")) {
      // The value names of the first layout.
      registry.RenameValue("General", "Core service server", "Core service address");
      registry.RenameValue("Database", "Server", "Server address");
      registry.RenameValue("Database", "Port", "Port number");
      registry.RenameValue("Database", "Alias", "Database name");
      registry.WriteInteger("", "Version", 1);
      try {
        registry.Save();
      } catch (const plat::RegistryError&) {
        // No write access (a user without administrator rights): the file
        // stays as it is and is loaded as it is; the next run as
        // administrator migrates it.
      }
    }
    menu_->LoadFromRegistry();
  } catch (const plat::RegistryError& e) {
    throw Exception(e.what());
  }
}

void TCustomSetup::ShowSetupMenu() {
  Installed = IsServiceInstalledHook(GetService()->ServiceName);
  UpdateInstallCaption();
  RunMenuHook(*menu_);
}

void TCustomSetup::UpdateInstallCaption() {
  installButton_->SetCaption(Installed ? "Uninstall service" : "Install service");
}

bool TCustomSetup::InstallAction(TConsoleMenu& menu) {
  const bool install = !Installed;
  const std::string& name = GetService()->ServiceName;
  std::string failure;
  try {
    InstallServicesHook(install);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  try {
    Installed = IsServiceInstalledHook(name);
  } catch (const std::exception& e) {
    if (failure.empty()) failure = e.what();
  }
  UpdateInstallCaption();
  if (failure.empty() && Installed != install)
    failure = std::string(install ? "Installing" : "Uninstalling") + " service \"" + name + "\" failed";
  if (!failure.empty()) {
    menu.ShowMessage(failure);
    menu.Beep();
  }
  return false;
}
