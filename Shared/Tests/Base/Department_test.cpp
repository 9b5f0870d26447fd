#include "Department.h"

#include <gtest/gtest.h>

#include "SysObjectTestKit.h"

namespace {
using namespace testkit;

TBufferProtocol DepartmentRecord(int32_t id, const std::vector<int32_t>& members) {
  auto d = TCustomSysObject::Create<TDepartment>();
  d->SetID(id);
  for (int32_t m : members) d->AddMember(m, false);
  TBufferProtocol b(64);
  TSysObjectList::SaveAction(d.get(), oaChanged, b);
  b.SetPosition(0);
  return b;
}

TEST(DepartmentTest, ReceivedMembershipReplacesTheOld) {
  struct Case {
    const char* name;
    std::vector<int32_t> held, received, result;
    std::string changes;  // OnMemberChange calls, when applied from a command
  } cases[] = {
      {"some stay, some go", {1, 2, 3}, {3, 4}, {3, 4}, "+4 -2 -1"},
      {"an ID listed twice is added once", {1}, {5, 5}, {5}, "+5 -1"},
      {"order of those that stay is kept", {1, 2}, {2, 1}, {1, 2}, ""},
      {"from empty", {}, {7, 8}, {7, 8}, "+7 +8"},
      {"to empty", {7, 8}, {}, {}, "-8 -7"},
  };
  for (const Case& c : cases) {
    for (bool command : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (command ? " (command)" : ""));
      TSysObjectList list;
      auto owned = TCustomSysObject::Create<TDepartment>();
      TDepartment* d = owned.get();
      d->SetID(3);
      for (int32_t m : c.held) d->AddMember(m, false);
      list.Add(owned);
      std::string changes;
      d->OnMemberChange = [&](TDepartment*, int32_t id, TObjectAction a) {
        changes += (changes.empty() ? "" : " ") + std::string(a == olaAdded ? "+" : "-") + std::to_string(id);
      };
      TBufferProtocol b = DepartmentRecord(3, c.received);
      if (command)
        list.ApplyCommandAction(b, nullptr);
      else
        list.ApplyAction(b, nullptr);
      EXPECT_EQ(d->Members(), c.result);
      EXPECT_EQ(changes, command ? c.changes : "");
    }
  }
}

TEST(DepartmentTest, MemberCountBeyondItsSectionIsRefused) {
  auto d = TCustomSysObject::Create<TDepartment>();
  d->AddMember(1, false);
  Bytes before = RecordOf(*d);
  TBufferProtocol b = DepartmentRecord(0, {2, 3});
  Bytes bytes(b.Memory(), b.Memory() + b.GetSize());
  bytes.erase(bytes.begin());  // the action byte
  TBufferProtocol record = BufferOf(bytes);
  TSysObjectRecordFrame frame = TCustomSysObject::CheckRecord(record);
  int32_t huge = 1 << 30;
  std::memcpy(bytes.data() + frame.customStart, &huge, 4);
  TBufferProtocol bad = BufferOf(bytes);
  try {
    d->LoadFromBuffer(bad);
    ADD_FAILURE();
  } catch (const EBufferError& e) {
    EXPECT_STREQ(e.what(), "Department member count 1073741824 runs past its section");
  }
  EXPECT_EQ(RecordOf(*d), before);
}

TEST(DepartmentTest, AddMemberCanSkipPresentOnes) {
  auto d = TCustomSysObject::Create<TDepartment>();
  d->AddMember(4, true);
  d->AddMember(4, true);
  d->AddMember(4, false);
  EXPECT_EQ(d->Members(), (std::vector<int32_t>{4, 4}));
  int32_t index = -1;
  EXPECT_TRUE(d->IndexOfMember(4, index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(d->Contains(5));
}

}  // namespace
