#include "SysObjectFactory.h"

#include <gtest/gtest.h>

#include "Area.h"
#include "DefaultSysService.h"
#include "Department.h"
#include "GeneralSysObject.h"
#include "SysObjectTestKit.h"
#include "SysService.h"

namespace {
using namespace testkit;

// Every kind goes through its record and comes back equal, made by name.
TEST(SysObjectFactoryTest, EveryKindRoundTripsThroughItsRecord) {
  TSysObjectFactory factory;
  factory.Register<TSysService>();
  factory.Register<TArea>();
  factory.Register<TDepartment>();
  factory.Register<TGeneralSysObject>();

  auto service = TCustomSysObject::Create<TSysService>();
  service->SetVersionMajor(3);
  service->SetBuildDate(45123.5);
  service->SetStatus("error", TSysService::kStatusError, "no database");
  service->ConfigBlock().WriteString("cfg");
  auto area = TCustomSysObject::Create<TArea>();
  area->SetAreaValue(-3);
  area->SetDrawingVersion(17);
  auto department = TCustomSysObject::Create<TDepartment>();
  department->AddMember(10, false);
  department->AddMember(-2, false);
  auto general = TCustomSysObject::Create<TGeneralSysObject>();
  TBufferProtocol generalRecord = BufferOf(RecordOf(*department));
  general->LoadFromBuffer(generalRecord);
  general->SetTypeName("SysObject");

  TCustomSysObject* objects[] = {service.get(), area.get(), department.get(), general.get()};
  int32_t id = 100;
  for (TCustomSysObject* o : objects) {
    SCOPED_TRACE(o->TypeName());
    o->SetID(++id);
    o->SetName("name " + o->TypeName());
    o->SetDescription(Variant(int32_t{5}));
    Bytes record = RecordOf(*o);
    std::unique_ptr<TCustomSysObject> copy = factory.Create(o->TypeName());
    ASSERT_NE(copy, nullptr);
    TBufferProtocol b = BufferOf(record);
    copy->LoadFromBuffer(b);
    EXPECT_EQ(RecordOf(*copy), record);
    EXPECT_EQ(typeid(*copy), typeid(*o));
  }
  EXPECT_EQ(factory.Create("LightClient"), nullptr);
  EXPECT_FALSE(factory.Knows("LightClient"));
  EXPECT_TRUE(factory.Create("Service", TCustomSysObject::TCreateKind::Owned)->Owned());
}

TEST(SysObjectFactoryTest, AnAreaWithoutADrawingWritesAllOnes) {
  auto area = TCustomSysObject::Create<TArea>();
  TBufferProtocol b(64);
  TSysObjectRecordFrame frame;
  area->SaveToBuffer(b);
  b.SetPosition(0);
  frame = TCustomSysObject::CheckRecord(b);
  ASSERT_EQ(frame.customSize, 6);
  Bytes custom(b.Memory() + frame.customStart, b.Memory() + frame.customStart + 6);
  EXPECT_EQ(custom, (Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(area->Caption(), "Area");
}

}  // namespace
