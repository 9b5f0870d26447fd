#include "SysObjectList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "SysObjectTestKit.h"

namespace {
using namespace testkit;

std::unique_ptr<TTestObject> MakeObject(int32_t id, const std::string& name) {
  auto o = TCustomSysObject::Create<TTestObject>();
  o->SetID(id);
  o->SetName(name);
  return o;
}

// (ID, name) of every member, in order.
std::string Members(TSysObjectList& list) {
  std::string s;
  for (int32_t i = 0; i < list.GetCount(); ++i)
    s += (s.empty() ? "" : " ") + std::to_string(list.GetItem(i)->ID()) + ":" + list.GetItem(i)->Name();
  return s;
}

struct Entry {
  TObjectAction action;
  int32_t id;
  std::string name;
};

TBufferProtocol MultiStream(const std::vector<Entry>& entries) {
  TBufferProtocol b(32);
  b.WriteInteger(static_cast<int32_t>(entries.size()));
  for (const Entry& e : entries) {
    auto o = MakeObject(e.id, e.name);
    TSysObjectList::SaveAction(o.get(), e.action, b);
  }
  b.SetPosition(0);
  return b;
}

// A list that makes TTestObjects for add entries (none for the name "skip")
// and records its after-actions as "action:ID".
struct ListFixture {
  std::vector<std::string> events;
  TSysObjectList list;
  int created = 0;

  explicit ListFixture(const std::vector<int32_t>& ids, bool factory = true) {
    for (int32_t id : ids) {
      auto o = MakeObject(id, "old" + std::to_string(id));
      list.Add(o);
    }
    if (factory)
      list.OnCreateObject = [this](TBufferProtocol& b) -> std::unique_ptr<TCustomSysObject> {
        auto o = TCustomSysObject::Create<TTestObject>();
        o->LoadFromBuffer(b);
        if (o->Name() == "skip") return nullptr;
        ++created;
        return o;
      };
    list.OnAfterAction = [this](TCustomSysObject* o, TObjectAction a) {
      events.push_back(std::to_string(a) + ":" + std::to_string(o->ID()));
    };
  }
  std::string Events() const {
    std::string s;
    for (const auto& e : events) s += (s.empty() ? "" : " ") + e;
    return s;
  }
};

TEST(SysObjectListTest, ApplyingActionStreams) {
  struct Case {
    const char* name;
    std::vector<int32_t> initial;
    std::vector<Entry> entries;
    bool factory;
    int throwOn;  // the after-action whose handler raises, -1 for none
    std::string members;
    std::string events;
    bool fails;
  } cases[] = {
      {"add new", {}, {{olaAdded, 1, "a"}}, true, -1, "1:a", "4:1", false},
      {"add existing updates it", {1}, {{olaAdded, 1, "b"}}, true, -1, "1:b", "1:1", false},
      {"change known", {1, 2}, {{oaChanged, 2, "c"}}, true, -1, "1:old1 2:c", "1:2", false},
      {"change unknown is skipped", {}, {{oaChanged, 2, "x"}, {olaAdded, 3, "y"}}, true, -1, "3:y", "4:3", false},
      {"delete known", {1, 2}, {{olaDeleted, 1, ""}}, true, -1, "2:old2", "6:1", false},
      {"delete unknown is ignored", {1}, {{olaDeleted, 9, ""}, {oaChanged, 1, "n"}}, true, -1, "1:n", "1:1", false},
      {"no factory skips adds", {}, {{olaAdded, 1, "a"}, {olaAdded, 2, "b"}}, false, -1, "", "", false},
      {"factory declines", {}, {{olaAdded, 1, "skip"}, {olaAdded, 2, "b"}}, true, -1, "2:b", "4:2", false},
      {"throwing handler on add", {}, {{olaAdded, 1, "a"}}, true, olaAdded, "", "", true},
      {"throwing handler on delete", {1}, {{olaDeleted, 1, ""}}, true, olaDeleted, "1:old1", "", true},
      {"throwing handler on change", {1}, {{oaChanged, 1, "new"}}, true, oaChanged, "1:old1", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f(c.initial, c.factory);
    f.events.clear();
    if (c.throwOn >= 0) {
      auto record = f.list.OnAfterAction;
      f.list.OnAfterAction = [&, record](TCustomSysObject* o, TObjectAction a) {
        if (a == c.throwOn) throw std::runtime_error("handler");
        record(o, a);
      };
    }
    TBufferProtocol stream = MultiStream(c.entries);
    if (c.fails) {
      EXPECT_THROW(f.list.ObjectLoadMulti(stream, nullptr, false), std::runtime_error);
    } else {
      f.list.ObjectLoadMulti(stream, nullptr, false);
      EXPECT_EQ(stream.Remaining(), 0);
    }
    EXPECT_EQ(Members(f.list), c.members);
    EXPECT_EQ(f.Events(), c.events);
    for (int32_t i = 0; i < f.list.GetCount(); ++i) {
      EXPECT_EQ(f.list.GetItem(i)->Busy(), nullptr);
      EXPECT_EQ(f.list.FindById(f.list.GetItem(i)->ID()), f.list.GetItem(i));
    }
  }
}

TEST(SysObjectListTest, CommandEntriesAreMarkedWhileApplied) {
  ListFixture f({1});
  std::vector<bool> fromCommand;
  std::vector<const void*> busy;
  f.list.OnAfterAction = [&](TCustomSysObject* o, TObjectAction) {
    fromCommand.push_back(o->FromCommand());
    busy.push_back(o->Busy());
  };
  int applier = 0;
  TBufferProtocol change(32);
  TSysObjectList::SaveAction(MakeObject(1, "c").get(), oaChanged, change);
  change.SetPosition(0);
  f.list.ApplyCommandAction(change, &applier);
  TBufferProtocol add(32);
  TSysObjectList::SaveAction(MakeObject(2, "a").get(), olaAdded, add);
  add.SetPosition(0);
  f.list.ApplyAction(add, &applier);
  EXPECT_EQ(fromCommand, (std::vector<bool>{true, false}));
  EXPECT_EQ(busy, (std::vector<const void*>{&applier, &applier}));
  EXPECT_EQ(f.list.FindById(1)->Busy(), nullptr);
  EXPECT_FALSE(f.list.FindById(1)->FromCommand());
}

TEST(SysObjectListTest, BadStreamsChangeNothing) {
  std::vector<Entry> good = {{oaChanged, 1, "new"}, {olaDeleted, 2, ""}, {olaAdded, 3, "z"}};
  TBufferProtocol full = MultiStream(good);
  Bytes bytes(full.Memory(), full.Memory() + full.GetSize());
  auto patched = [&](size_t at, std::vector<uint8_t> with) {
    Bytes b = bytes;
    std::copy(with.begin(), with.end(), b.begin() + at);
    return b;
  };
  struct Case {
    std::string name;
    Bytes bytes;
    const char* error;  // the start of the message
  };
  std::vector<Case> cases = {
      {"negative count", patched(0, {0xFF, 0xFF, 0xFF, 0xFF}), "Invalid object count -1"},
      {"count past the stream", patched(0, {0xFF, 0xFF, 0xFF, 0x7F}), "Object count 2147483647 runs past"},
      {"count larger than the entries", patched(0, {4, 0, 0, 0}), "Attempt to read beyond end of buffer!"},
      {"unknown action", patched(4, {7}), "Invalid list action 7"},
      {"negative record length", patched(9, {0xF0, 0xFF, 0xFF, 0xFF}), "Malformed object record 1: record length -16"},
  };
  for (size_t n = 0; n < bytes.size(); ++n)
    cases.push_back({"truncated to " + std::to_string(n), Bytes(bytes.begin(), bytes.begin() + n), ""});

  for (bool clearFirst : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (clearFirst ? " (clear first)" : ""));
      ListFixture f({1, 2});
      Bytes before = RecordOf(*f.list.GetItem(0));
      f.events.clear();
      TBufferProtocol stream = BufferOf(c.bytes);
      try {
        f.list.ObjectLoadMulti(stream, nullptr, clearFirst);
        ADD_FAILURE() << "applied";
      } catch (const EBufferError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
      }
      EXPECT_EQ(Members(f.list), "1:old1 2:old2");
      EXPECT_EQ(RecordOf(*f.list.GetItem(0)), before);
      EXPECT_EQ(f.Events(), "");
      EXPECT_EQ(stream.Position(), 0);
    }
  }
  ListFixture f({1, 2});
  f.list.ObjectLoadMulti(full, nullptr, false);
  EXPECT_EQ(Members(f.list), "1:new 3:z");
}

TEST(SysObjectListTest, EmptyStreamWithClearFirstEmptiesTheList) {
  ListFixture f({1, 2});
  f.events.clear();
  TBufferProtocol empty = MultiStream({});
  f.list.ObjectLoadMulti(empty, nullptr, true);
  EXPECT_EQ(f.list.GetCount(), 0);
  EXPECT_EQ(f.Events(), "");  // clearing is silent
}

TEST(SysObjectListTest, SavedStreamLoadsIntoAnotherList) {
  ListFixture source({5, 6, 7});
  TBufferProtocol b(32);
  source.list.ObjectsSaveToBufferFilter(b, [](TCustomSysObject* o) { return o->ID() != 6; });
  b.SetPosition(0);
  EXPECT_EQ(b.PeekInteger(), 2);
  ListFixture target({});
  target.list.ObjectLoadMulti(b, nullptr, false);
  EXPECT_EQ(Members(target.list), "5:old5 7:old7");

  TSysObjectList none;
  TBufferProtocol empty(32);
  none.ObjectsSaveToBufferFilter(empty);
  EXPECT_EQ(empty.GetSize(), 4);
}

TEST(SysObjectListTest, LoadAndClearAreSilent) {
  ListFixture f({});
  f.list.OnLoad = [&] {
    auto o = MakeObject(1, "a");
    f.list.Add(o);
    f.list.GetItem(0)->SetName("b");
  };
  bool loaded = false;
  f.list.OnLoaded = [&] { loaded = true; };
  f.list.Load();
  EXPECT_TRUE(loaded);
  EXPECT_EQ(f.Events(), "");
  f.list.GetItem(0)->SetName("c");
  EXPECT_EQ(f.Events(), "1:1");
  f.list.Clear();
  EXPECT_EQ(f.Events(), "1:1");
}

TEST(SysObjectListTest, LookupsAndMembership) {
  ListFixture f({1, 2, 3});
  // Changing a member's ID moves it in the index.
  TCustomSysObject* two = f.list.FindById(2);
  two->SetID(20);
  EXPECT_EQ(f.list.FindById(2), nullptr);
  EXPECT_EQ(f.list.FindById(20), two);
  // Two members with one ID: the first is found, then the other.
  auto dup = MakeObject(3, "dup");
  TCustomSysObject* dupRaw = dup.get();
  f.list.Add(dup);
  EXPECT_EQ(f.list.FindById(3)->Name(), "old3");
  f.list.Delete(f.list.FindById(3));
  EXPECT_EQ(f.list.FindById(3), dupRaw);

  TCustomSysObject* found = dupRaw;
  EXPECT_FALSE(f.list.FindById(99, found));
  EXPECT_EQ(found, dupRaw);

  int32_t index = 10;
  TTestObject* obj = nullptr;
  EXPECT_FALSE(f.list.FindNext<TTestObject>(index, false, obj));
  EXPECT_EQ(index, 10);
  index = 1;
  EXPECT_TRUE(f.list.FindNext<TTestObject>(index, true, obj));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(f.list.Count<TCustomSysObject>(false), 3);
  EXPECT_EQ(f.list.Count<TCustomSysObject>(true), 0);

  std::unique_ptr<TCustomSysObject> removed = f.list.Remove(f.list.GetItem(0));
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->List(), nullptr);
  EXPECT_EQ(f.list.Delete(removed.get()), -1);
  EXPECT_EQ(f.list.Remove(removed.get()), nullptr);
}

TEST(SysObjectListTest, AnObjectFreedByItsOwnerLeavesTheList) {
  ListFixture f({1, 2});
  f.events.clear();
  std::unique_ptr<TCustomSysObject> taken(f.list.GetItem(0));
  // Simulates code that frees a member directly: the member takes itself out.
  f.list.Remove(taken.get()).release();
  taken.reset();
  EXPECT_EQ(Members(f.list), "2:old2");
}

TEST(SysObjectListTest, ClearCopesWithMembersThatFreeOtherMembers) {
  ListFixture f({1, 2, 3});
  // As a panel frees its zones: member 1 frees member 3 when it goes.
  TCustomSysObject* three = f.list.FindById(3);
  f.list.FindById(1)->RegisterHandler([three](TCustomSysObject*, TObjectAction action) {
    if (action == oaDestroy) delete three;
  });
  f.list.Clear();  // a double free shows under AddressSanitizer
  EXPECT_EQ(f.list.GetCount(), 0);
}

// An applier whose change handler needs the list's lock must be able to
// finish while another applier waits for the same busy object.
TEST(SysObjectListTest, WaitingForABusyObjectDoesNotHoldTheList) {
  ListFixture f({1});
  std::promise<void> inHandler;
  std::atomic<bool> multiStarted{false};
  f.list.OnAfterAction = [&](TCustomSysObject*, TObjectAction a) {
    if (a != oaChanged || multiStarted) return;
    multiStarted = true;
    inHandler.set_value();
    // Let the other applier take the list and find the object busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    f.list.Lock("handler");
    f.list.Unlock("handler");
  };
  int a = 0, b = 0;
  TBufferProtocol first(32);
  TSysObjectList::SaveAction(MakeObject(1, "first").get(), oaChanged, first);
  first.SetPosition(0);
  TBufferProtocol second = MultiStream({{oaChanged, 1, "second"}});

  auto one = std::async(std::launch::async, [&] { f.list.ApplyAction(first, &a); });
  inHandler.get_future().wait();
  auto two = std::async(std::launch::async, [&] { f.list.ObjectLoadMulti(second, &b, false); });
  bool finished = one.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
                  two.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!finished) {
    ADD_FAILURE() << "appliers deadlocked";
    std::_Exit(1);
  }
  one.get();
  two.get();
  EXPECT_EQ(f.list.FindById(1)->Name(), "second");
}

}  // namespace
