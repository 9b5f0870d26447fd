#include "PanicSetup.h"

#include "ConsoleMenuItem.h"
#include "ConsoleMenuSetting.h"

TSetup::TSetup(TDDService* service) : TServiceSetup(kTitle, kRegistryKey, service) {
  TCMenuCategory* other = Menu().AddCategory("Other");
  other->AddBoolean(DebugModeSetting, "Debug mode", false);
  other->AddInteger(ClientsPort, "Clients port", kDefaultClientsPort, 1, 65535);
  other->AddList(ClientsMode, "Clients mode", {"Static", "Dynamic"}, 0);
}

