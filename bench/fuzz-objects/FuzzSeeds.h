#pragma once
// Valid records and streams: the state the fuzz target starts from and the
// seeds of its corpus.

#include <string>

#include "Area.h"
#include "Department.h"
#include "GeneralSysObject.h"
#include "SysObjectList.h"
#include "SysService.h"

namespace fuzzseeds {

// A filled object of the kind TypeName names (a mirror for any other name).
inline std::unique_ptr<TCustomSysObject> ObjectFor(const std::string& typeName, int32_t id) {
  std::unique_ptr<TCustomSysObject> o;
  if (typeName == "Service") {
    auto s = TCustomSysObject::Create<TSysService>();
    s->SetVersionMajor(2);
    s->SetStatus("online", TSysService::kStatusOnline, "");
    s->ConfigBlock().WriteString("config");
    o = std::move(s);
  } else if (typeName == "Area") {
    auto a = TCustomSysObject::Create<TArea>();
    a->SetDrawingVersion(12);
    o = std::move(a);
  } else if (typeName == "Department") {
    auto d = TCustomSysObject::Create<TDepartment>();
    d->AddMember(1, false);
    d->AddMember(2, false);
    o = std::move(d);
  } else {
    o = TCustomSysObject::Create<TGeneralSysObject>();
    o->SetTypeName(typeName);
  }
  o->SetID(id);
  o->SetName("object " + std::to_string(id));
  o->SetDescription(Variant("seed"));
  return o;
}

inline TBufferProtocol RecordFor(const std::string& typeName, int32_t id) {
  TBufferProtocol b(64);
  ObjectFor(typeName, id)->SaveToBuffer(b);
  b.SetPosition(0);
  return b;
}

// Adds of every kind, a change and a delete.
inline TBufferProtocol Stream() {
  TBufferProtocol b(64);
  b.WriteInteger(6);
  const char* kinds[] = {"Service", "Area", "Department", "Panel"};
  int32_t id = 1;
  for (const char* k : kinds) TSysObjectList::SaveAction(ObjectFor(k, id++).get(), olaAdded, b);
  TSysObjectList::SaveAction(ObjectFor("Area", 2).get(), oaChanged, b);
  TSysObjectList::SaveAction(ObjectFor("Service", 1).get(), olaDeleted, b);
  b.SetPosition(0);
  return b;
}

}  // namespace fuzzseeds
