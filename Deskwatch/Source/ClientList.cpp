#include "ClientList.h"

#include <algorithm>
#include <memory>

#include "Debug.h"
#include "MonitorProtocol.h"
#include "ServiceIds.h"
#include "StatusUpdateScope.h"
#include "SysObjectFactory.h"

namespace {

const TSysObjectFactory& ClientFactory() {
  static const TSysObjectFactory factory = [] {
    TSysObjectFactory f;
    f.Register<TClientLightClient>();
    f.Register<TClientPanel>();
    f.Register<TClientPartition>();
    f.Register<TClientZone>();
    f.Register<TClientService>();
    return f;
  }();
  return factory;
}

}  // namespace

const char* ClientClassByTypeName(const std::string& type) {
  for (const char* name : {TClientLightClient::kTypeName, TClientPanel::kTypeName, TClientPartition::kTypeName,
                           TClientZone::kTypeName, TClientService::kTypeName})
    if (type == name) return name;
  return nullptr;
}

TClientList::~TClientList() { ClearClients(); }

void TClientList::LoadClients(TMonitorLine& line) {
  std::string payload;
  {
    TLineCommand hold(line);
    line.Command(monitor::kCommandGetClients, true);
    payload = line.ReadPayload(TMonitorLine::kMaxClientsPayload);
  }
  Load(payload);
}

void TClientList::Load(const std::string& payload) {
  if (payload.size() > TMonitorLine::kMaxClientsPayload) throw EMonitorError("Clients payload too large");
  TBufferProtocol b(32);
  b.WriteBuf(payload.data(), static_cast<int32_t>(payload.size()));
  b.SetPosition(0);
  ClearClients();
  OwnStationId = b.ReadInteger();
  while (b.Remaining() > 0) {
    int32_t id = b.ReadInteger();
    std::string type = b.ReadString();
    int32_t length = b.ReadInteger();
    if (length < 0 || length > b.Remaining())
      throw EMonitorError("Bad record length " + std::to_string(length) + " of object " + std::to_string(id));
    int32_t end = b.Position() + length;
    const char* name = ClientClassByTypeName(type);
    if (name == nullptr) {
      b.SetPosition(end);
      continue;
    }
    std::unique_ptr<TCustomSysObject> object = ClientFactory().Create(name, TCustomSysObject::TCreateKind::ReadOnly);
    b.SetReadLimit(end);
    try {
      object->LoadFromBuffer(b);
    } catch (const std::exception& e) {
      DebugWriteFmt("Object %d (%s) skipped: %s", id, name, e.what());
      object.reset();
    }
    b.SetReadLimit(-1);
    b.SetPosition(end);
    if (!object) continue;
    TCustomSysObject* o = object.release();
    objects_.push_back(o);
    // Client objects never change their configuration: what reaches this is
    // the notice of their destruction.
    o->RegisterHandler([this](TCustomSysObject* obj, TObjectAction action) {
      if (action == oaDestroy) Remove(obj);
    });
    if (auto* service = dynamic_cast<TClientService*>(o); service && service->ID() == kParadoxServiceId) {
      ParadoxServiceObject = service;
      o->RegisterStatusHandler([this](TCustomSysObject*, TObjectAction) { ParadoxServiceStatusChanged(); });
    }
    if (auto* partition = dynamic_cast<TClientPartition*>(o)) {
      o->RegisterStatusHandler([this](TCustomSysObject* obj, TObjectAction) {
        if (OnPartitionChanged) OnPartitionChanged(static_cast<TClientPartition*>(obj));
      });
      (void)partition;
    }
  }
}

void TClientList::ApplyObjectStatus(int32_t object_id, const std::string& status) {
  TCustomSysObject* object = FindClientObject(object_id);
  auto* client = dynamic_cast<IClientObject*>(object);
  if (client == nullptr) return;
  TBufferProtocol b(32);
  b.WriteBuf(status.data(), static_cast<int32_t>(status.size()));
  b.SetPosition(0);
  TStatusUpdateScope update(*object);
  try {
    client->ApplyStatus(b, b.GetSize());
  } catch (const std::exception& e) {
    DebugWriteFmt("Status of object %d dropped: %s", object_id, e.what());
  }
  update.End();
}

TCustomSysObject* TClientList::FindClientObject(int32_t object_id) const {
  for (TCustomSysObject* o : objects_)
    if (o->ID() == object_id) return o;
  return nullptr;
}

void TClientList::ClearClients() {
  while (!objects_.empty()) {
    TCustomSysObject* first = objects_.front();
    delete first;
    // A handler that did not run (it always does) must not leave it here.
    Remove(first);
  }
}

void TClientList::Remove(TCustomSysObject* object) {
  auto it = std::find(objects_.begin(), objects_.end(), object);
  if (it != objects_.end()) objects_.erase(it);
  if (object == ParadoxServiceObject) ParadoxServiceObject = nullptr;
}

void TClientList::ParadoxServiceStatusChanged() {
  if (ParadoxServiceObject == nullptr || ParadoxServiceObject->Online()) return;
  for (TCustomSysObject* o : std::vector<TCustomSysObject*>(objects_))
    if (auto* panel = dynamic_cast<TClientPanel*>(o)) panel->SetConnectionState(1, "");
}
