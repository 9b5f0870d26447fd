// Object records travel between the object list and the stand-in core: the
// list rebuilds itself from "GetSysObjects" and publishes the service's own
// objects with "SetSysObjects", which the core stores as sent.
#include <gtest/gtest.h>

#include "DefaultSysService.h"
#include "GeneralSysObject.h"
#include "StandIn.h"
#include "SysObjectList.h"
#include "TestService.h"

namespace {

// The service client's factory in short: the service's own service object,
// every other record mirrored unread.
std::unique_ptr<TCustomSysObject> MakeObject(TBufferProtocol& buffer, uint8_t service_id) {
  int32_t start = buffer.Position();
  auto probe = TCustomSysObject::Create<TGeneralSysObject>();
  probe->LoadFromBuffer(buffer);
  buffer.SetPosition(start);
  std::unique_ptr<TCustomSysObject> object;
  if (probe->TypeName() == "Service" && probe->ID() == service_id && probe->OwnerServiceID() == service_id)
    object = TCustomSysObject::CreateOwned<TDefaultSysService>();
  else
    object = TCustomSysObject::Create<TGeneralSysObject>();
  object->LoadFromBuffer(buffer);
  return object;
}

std::string ToHexString(const TBufferProtocol& b) {
  std::string out;
  char x[3];
  for (int32_t i = 0; i < b.GetSize(); ++i) {
    std::snprintf(x, sizeof x, "%02X", b.Memory()[i]);
    out += x;
  }
  return out;
}

}  // namespace

TEST(ObjectsThroughCore, ListLoadsFromTheCoreAndPublishesItsOwnObjects) {
  StandIn core;
  TestService svc(core.port, 8);
  TSysObjectList list;
  list.OnAfterAction = [](TCustomSysObject*, TObjectAction) {};
  list.OnCreateObject = [](TBufferProtocol& b) { return MakeObject(b, 8); };
  svc.Start();
  ASSERT_TRUE(svc.WaitConnects(1));

  TServiceCommandPtr get = StartCommand(svc.link.DefaultCommander(), "GetSysObjects");
  list.ObjectLoadMulti(ExecuteCommand(*get), nullptr, true);
  FreeCommand(std::move(get));
  ASSERT_EQ(list.GetCount(), 6);
  auto* own = dynamic_cast<TDefaultSysService*>(list.FindById(8));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Name(), "ZelMon");
  auto* zone = list.FindById(4001);
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->OwnerServiceID(), 4);

  own->SetVersionMajor(2);
  own->SetVersionMinor(7);
  own->SetStatus("online", TSysService::kStatusOnline, "");
  TServiceCommandPtr set = StartCommand(svc.link.DefaultCommander(), "SetSysObjects");
  list.ObjectsSaveToBufferFilter(*set, [](TCustomSysObject* o) { return o->OwnerServiceID() == 8 || o->ID() == 8; });
  ExecuteCommand(*set);
  FreeCommand(std::move(set));

  TBufferProtocol record(64);
  own->SaveToBuffer(record);
  EXPECT_EQ(core.Control("OBJECT 8"), "OK " + ToHexString(record));
}
