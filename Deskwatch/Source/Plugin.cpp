#include "Plugin.h"

#include "ConnectThread.h"

bool TPlugin::IsOnline() const {
  const TConnectThread* thread = thread_ ? thread_() : nullptr;
  return thread != nullptr && thread->Online();
}
