#include "GeneralSysObject.h"

#include <gtest/gtest.h>

#include "SysObjectTestKit.h"

namespace {
using namespace testkit;

// The record of a kind this process has no class for.
Bytes UnknownRecord(int32_t value, int32_t state) {
  auto o = TCustomSysObject::Create<TTestObject>();
  o->SetID(77);
  o->SetName("Panel 1");
  o->SetTypeName("ParadoxPanel");
  o->SetOwnerServiceID(4);
  o->SetExtraFlag(true);
  o->SetExtraByte1(9);
  o->SetDescription(Variant::Word(300));
  o->SetValue(value);
  o->SetState(state);
  return RecordOf(*o);
}

TEST(GeneralSysObjectTest, AnUnknownKindIsWrittenBackByteForByte) {
  Bytes record = UnknownRecord(1, 2);
  auto g = TCustomSysObject::Create<TGeneralSysObject>();
  TBufferProtocol b = BufferOf(record);
  g->LoadFromBuffer(b);
  EXPECT_EQ(g->TypeName(), "ParadoxPanel");
  EXPECT_EQ(g->Caption(), "Test object");
  EXPECT_EQ(RecordOf(*g), record);
  EXPECT_EQ(g->CustomBytes().GetSize(), 4);
  EXPECT_EQ(g->StatusBytes().GetSize(), 4);
}

TEST(GeneralSysObjectTest, ChangedSectionsNotifyByTheirPattern) {
  auto g = TCustomSysObject::Create<TGeneralSysObject>();
  TBufferProtocol first = BufferOf(UnknownRecord(1, 2));
  g->LoadFromBuffer(first);
  int changes = 0, statuses = 0;
  g->RegisterHandler([&](TCustomSysObject*, TObjectAction a) { changes += a == oaChanged; });
  g->RegisterStatusHandler([&](TCustomSysObject*, TObjectAction) { ++statuses; });
  struct Step {
    int32_t value, state;
    int changes, statuses;
  } steps[] = {{1, 2, 0, 0}, {1, 3, 0, 1}, {5, 3, 1, 1}};
  for (const Step& s : steps) {
    TBufferProtocol b = BufferOf(UnknownRecord(s.value, s.state));
    g->LoadFromBuffer(b);
    EXPECT_EQ(changes, s.changes);
    EXPECT_EQ(statuses, s.statuses);
  }
}

TEST(GeneralSysObjectTest, IsNeverReadOnlyAndLosesItsStatusToAnEmptySection) {
  auto g = TCustomSysObject::CreateReadOnly<TGeneralSysObject>();
  EXPECT_FALSE(g->ReadOnly());
  g->SetName("x");
  TBufferProtocol b = BufferOf(UnknownRecord(1, 2));
  g->LoadFromBuffer(b);
  Bytes noStatus = WithStatusCutTo(UnknownRecord(1, 2), 0);
  TBufferProtocol c = BufferOf(noStatus);
  g->LoadFromBuffer(c);
  EXPECT_EQ(g->StatusBytes().GetSize(), 0);
}

}  // namespace
