#include "CustomSysObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SysObjectList.h"
#include "SysObjectTestKit.h"

namespace {
using namespace testkit;

TEST(CustomSysObjectTest, RecordLayout) {
  auto o = TCustomSysObject::Create<TTestObject>();
  o->SetID(0x0102);
  o->SetName("N");
  o->SetOwnerServiceID(8);
  o->SetDescription(Variant("d"));
  o->SetValue(7);
  o->SetState(3);
  Bytes expected = {
      0x02, 0x01, 0, 0,                                // ID
      42, 0, 0, 0,                                     // bytes that follow up to the end of the status
      1, 0, 0, 0, 'N',                                 // Name
      4, 0, 0, 0, 'T', 'e', 's', 't',                  // TypeName
      8,                                               // OwnerServiceID
      1,                                               // Enabled
      0,                                               // ExtraFlag
      0, 1, 1, 0, 0, 0, 'd',                           // Description: String variant
      1, 4,                                            // ExtraByte1, ExtraByte2
      11, 0, 0, 0, 'T', 'e', 's', 't', ' ', 'o', 'b', 'j', 'e', 'c', 't',
  };
  // custom and status sections with their lengths
  Bytes tail = {4, 0, 0, 0, 7, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0};
  expected.insert(expected.end(), tail.begin(), tail.end());
  expected[4] = static_cast<uint8_t>(expected.size() - 8);
  EXPECT_EQ(RecordOf(*o), expected);

  auto copy = TCustomSysObject::Create<TTestObject>();
  TBufferProtocol b = BufferOf(expected);
  copy->LoadFromBuffer(b);
  EXPECT_EQ(RecordOf(*copy), expected);
  EXPECT_EQ(copy->Caption(), "Test object");
  EXPECT_TRUE(copy->Loaded());
  EXPECT_TRUE(copy->CustomReceived());
  EXPECT_EQ(b.Position(), b.GetSize());
}

TEST(CustomSysObjectTest, AReceivedCaptionDoesNotReplaceTheClassCaption) {
  auto o = TCustomSysObject::Create<TTestObject>();
  o->SetTypeName("Other");
  TBufferProtocol b(64);
  o->SaveToBuffer(b);
  b.WriteIntegerAt(0, 0);
  // Patch the caption text in place: same length, other bytes.
  std::string rec(reinterpret_cast<const char*>(b.Memory()), b.GetSize());
  size_t at = rec.find("Test object");
  b.SetPosition(static_cast<int32_t>(at));
  b.WriteData(11, "Xxxx xxxxxx");
  b.SetPosition(0);
  auto reader = TCustomSysObject::Create<TTestObject>();
  reader->LoadFromBuffer(b);
  EXPECT_EQ(reader->Caption(), "Test object");
  EXPECT_EQ(reader->TypeName(), "Other");
}

TEST(CustomSysObjectTest, NotificationSequences) {
  struct Case {
    const char* name;
    std::function<void(TTestObject&)> act;
    std::string events;
  } cases[] = {
      {"one setter", [](TTestObject& o) { o.SetValue(1); }, "obj:0 list:0 obj:1 list:1"},
      {"equal value", [](TTestObject& o) { o.SetValue(0); }, ""},
      {"two setters in a bracket",
       [](TTestObject& o) {
         o.BeginUpdate();
         o.SetValue(1);
         o.SetName("x");
         EXPECT_EQ(o.EndUpdate(), 2);
       },
       "obj:0 list:0 obj:1 list:1"},
      {"nested brackets notify at the outer end",
       [](TTestObject& o) {
         o.BeginUpdate();
         o.BeginUpdate();
         o.SetValue(1);
         o.EndUpdate();
         o.SetValue(2);
         o.EndUpdate();
       },
       "obj:0 list:0 obj:1 list:1"},
      {"empty bracket", [](TTestObject& o) { o.BeginUpdate(); o.EndUpdate(); }, ""},
      {"cancelled bracket",
       [](TTestObject& o) {
         o.BeginUpdate();
         o.SetValue(1);
         o.CancelUpdate();
       },
       "obj:0 list:0"},
      {"status setter", [](TTestObject& o) { o.SetState(5); }, "list:changing obj:status list:status"},
      {"equal status", [](TTestObject& o) { o.SetState(-1); }, ""},
      {"two status setters in a status bracket",
       [](TTestObject& o) {
         o.BeginStatusUpdate();
         o.SetState(5);
         o.SetState(6);
         EXPECT_EQ(o.EndStatusUpdate(), 2);
       },
       "list:changing obj:status list:status"},
      {"status inside a config bracket with changes",
       [](TTestObject& o) {
         o.BeginUpdate();
         o.SetValue(1);
         o.BeginStatusUpdate();
         o.SetState(5);
         o.EndStatusUpdate();
         o.EndUpdate();
       },
       "obj:0 list:0 obj:1 list:1"},
      {"status inside a config bracket without changes",
       [](TTestObject& o) {
         o.BeginUpdate();
         o.BeginStatusUpdate();
         o.SetState(5);
         o.EndStatusUpdate();
         o.EndUpdate();
       },
       "list:changing obj:status list:status"},
      {"config change then status in one bracket",
       [](TTestObject& o) {
         o.BeginUpdate();
         o.SetState(5);
         o.SetValue(1);
         o.EndUpdate();
       },
       "list:changing obj:status list:status obj:0 list:0 obj:1 list:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;  // outlives the list, whose members report to it when freed
    TSysObjectList list;
    r.Attach(list);
    auto owned = TCustomSysObject::Create<TTestObject>();
    TTestObject* o = owned.get();
    list.Add(owned);
    r.Attach(*o);
    r.events.clear();
    c.act(*o);
    EXPECT_EQ(r.Text(), c.events);
  }
}

TEST(CustomSysObjectTest, ReadOnlyObjectsRefuseChangesButLoadRecords) {
  Recorder r;
  auto source = TCustomSysObject::Create<TTestObject>();
  source->SetValue(9);
  auto ro = TCustomSysObject::CreateReadOnly<TTestObject>();
  r.Attach(*ro);
  try {
    ro->SetValue(1);
    ADD_FAILURE();
  } catch (const EBugCheckError& e) {
    EXPECT_STREQ(e.what(), "BUGCHECK: Object is readonly! Use clone for update!");
  }
  EXPECT_EQ(ro->Value(), 0);
  EXPECT_EQ(r.Text(), "");

  TBufferProtocol b(64);
  source->SaveToBuffer(b);
  b.SetPosition(0);
  ro->LoadFromBuffer(b);
  EXPECT_EQ(ro->Value(), 9);
  EXPECT_THROW(ro->SetName("x"), EBugCheckError);

  auto clone = TCustomSysObject::CreateClone<TTestObject>(ro.get());
  EXPECT_TRUE(clone->IsClone());
  EXPECT_EQ(clone->Value(), 9);
  clone->SetValue(10);
  EXPECT_EQ(clone->Value(), 10);
}

TEST(CustomSysObjectTest, ClonesReachTheListWithChangesButNotWithStatusOrDeletion) {
  Recorder r;
  TSysObjectList list;
  r.Attach(list);
  auto owned = TCustomSysObject::Create<TTestObject>();
  TTestObject* source = owned.get();
  list.Add(owned);
  r.events.clear();
  {
    auto clone = TCustomSysObject::CreateClone<TTestObject>(source);
    EXPECT_EQ(clone->List(), &list);
    EXPECT_EQ(list.GetCount(), 1);
    clone->SetValue(3);
    clone->SetState(4);
    EXPECT_THROW(list.Add(clone), EBugCheckError);
  }
  EXPECT_EQ(r.Text(), "list:0 list:1 list:changing");
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(CustomSysObjectTest, SectionsOfLengthZero) {
  struct Case {
    const char* name;
    TCustomSysObject::TCreateKind kind;
    bool withCustom, withStatus;
    int readCustom, setDefaults, readStatus;
    bool customReceived;
  } cases[] = {
      {"both", TCustomSysObject::TCreateKind::Normal, true, true, 1, 0, 1, true},
      {"no custom", TCustomSysObject::TCreateKind::Normal, false, true, 0, 0, 1, false},
      {"no status", TCustomSysObject::TCreateKind::Normal, true, false, 1, 1, 0, true},
      {"owned, no status", TCustomSysObject::TCreateKind::Owned, true, false, 1, 0, 0, true},
      {"owned, status", TCustomSysObject::TCreateKind::Owned, true, true, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBufferProtocol b(64);
    b.WriteInteger(1);
    int32_t p = b.Position();
    b.WriteInteger(0);
    b.WriteString("n");
    b.WriteString("Test");
    b.WriteByte(0);
    b.WriteBoolean(true);
    b.WriteBoolean(false);
    b.WriteVariant(Variant::Null());
    b.WriteByte(1);
    b.WriteByte(4);
    b.WriteString("c");
    if (c.withCustom) {
      b.WriteInteger(8);  // longer than the reader reads: skipped
      b.WriteInteger(5);
      b.WriteInteger(-77);
    } else {
      b.WriteInteger(0);
    }
    if (c.withStatus) {
      b.WriteInteger(4);
      b.WriteInteger(6);
    } else {
      b.WriteInteger(0);
    }
    b.WriteIntegerAt(b.Position() - p - 4, p);
    b.WriteByte(0xEE);  // the next record
    b.SetPosition(0);
    auto o = TCustomSysObject::Create<TTestObject>(c.kind);
    o->setDefaultsCalls = 0;
    o->LoadFromBuffer(b);
    EXPECT_EQ(o->readCustomCalls, c.readCustom);
    EXPECT_EQ(o->setDefaultsCalls, c.setDefaults);
    EXPECT_EQ(o->readStatusCalls, c.readStatus);
    EXPECT_EQ(o->CustomReceived(), c.customReceived);
    EXPECT_EQ(o->Value(), c.withCustom ? 5 : 0);
    EXPECT_EQ(b.ReadByte(), 0xEE);
  }
}

// A loaded, listed object with handlers, and a record of another state.
struct LoadFixture {
  Recorder r;
  TSysObjectList list;
  TTestObject* o = nullptr;
  Bytes before;
  Bytes other;

  explicit LoadFixture(bool loaded) {
    r.Attach(list);
    auto owned = TCustomSysObject::Create<TTestObject>();
    o = owned.get();
    list.Add(owned);
    auto src = TCustomSysObject::Create<TTestObject>();
    src->SetID(5);
    src->SetName("five");
    src->SetValue(55);
    src->SetState(2);
    if (loaded) {
      TBufferProtocol b(64);
      src->SaveToBuffer(b);
      b.SetPosition(0);
      o->LoadFromBuffer(b);
    }
    src->SetName("renamed");
    src->SetDescription(Variant("desc"));
    src->SetValue(66);
    src->SetState(3);
    other = RecordOf(*src);
    before = RecordOf(*o);
    r.Attach(*o);
    r.events.clear();
  }
};

TEST(CustomSysObjectTest, TruncatedOrGarbledRecordsLeaveTheObjectUntouched) {
  LoadFixture f(true);
  const Bytes& good = f.other;
  // Offsets in the record of `other`: 4 record length; custom length after
  // the caption; the description's tag.
  std::string rec(good.begin(), good.end());
  int32_t customLenAt = static_cast<int32_t>(rec.find("Test object")) + 11;
  int32_t statusLenAt = customLenAt + 8;
  int32_t tagAt = static_cast<int32_t>(rec.find("desc")) - 6;
  auto patch = [&](int32_t at, int32_t value) {
    Bytes b = good;
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  struct Case {
    std::string name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"negative record length", patch(4, -1)},
      {"record length past the end", patch(4, static_cast<int32_t>(good.size()))},
      {"negative custom length", patch(customLenAt, -4)},
      {"custom section past the record", patch(customLenAt, 1000)},
      {"negative status length", patch(statusLenAt, -1)},
      {"status section past the record", patch(statusLenAt, 5)},
      {"record shorter than its fields", patch(4, 12)},
      {"unknown variant tag", [&] {
         Bytes b = good;
         b[tagAt] = 9;
         b[tagAt + 1] = 0;
         return b;
       }()},
  };
  for (size_t n = 0; n < good.size(); ++n) cases.push_back({"truncated to " + std::to_string(n), Bytes(good.begin(), good.begin() + n)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBufferProtocol b = BufferOf(c.bytes);
    EXPECT_THROW(f.o->LoadFromBuffer(b), EBufferError);
    EXPECT_EQ(RecordOf(*f.o), f.before);
    EXPECT_EQ(f.r.Text(), "");
    EXPECT_EQ(b.Position(), 0);
    EXPECT_FALSE(f.o->Loading());
    EXPECT_EQ(f.o->UpdateCount(), 0);
  }
  TBufferProtocol b = BufferOf(good);
  f.o->LoadFromBuffer(b);
  EXPECT_EQ(f.o->Value(), 66);
}

TEST(CustomSysObjectTest, ErrorMessagesNameTheFault) {
  LoadFixture f(true);
  Bytes b = f.other;
  int32_t huge = 1000;
  std::memcpy(b.data() + 4, &huge, 4);
  TBufferProtocol buffer = BufferOf(b);
  try {
    f.o->LoadFromBuffer(buffer);
    ADD_FAILURE();
  } catch (const EBufferError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Malformed object record 5: record length 1000 runs past", 0), 0u) << e.what();
  }
}

TEST(CustomSysObjectTest, AFailureInsideASectionRestoresTheObject) {
  for (bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "loaded" : "fresh");
    LoadFixture f(loaded);
    // A status section of 2 bytes: ReadStatus wants 4 and may not read past it.
    Bytes b = WithStatusCutTo(f.other, 2);
    TBufferProtocol buffer = BufferOf(b);
    try {
      f.o->LoadFromBuffer(buffer);
      ADD_FAILURE();
    } catch (const EBufferError& e) {
      EXPECT_STREQ(e.what(), "Attempt to read beyond end of section!");
    }
    EXPECT_EQ(RecordOf(*f.o), f.before);
    EXPECT_EQ(f.o->Loaded(), loaded);
    EXPECT_EQ(f.o->CustomReceived(), loaded);
    EXPECT_FALSE(f.o->Restoring());
    EXPECT_EQ(f.o->UpdateCount(), 0);
    // The list heard the change begin but never its end or the restore.
    EXPECT_EQ(f.r.Text().find("list:1"), std::string::npos) << f.r.Text();
  }
}

TEST(CustomSysObjectTest, AHandlerThatThrowsAtTheEndOfALoadGetsTheOldStateBack) {
  LoadFixture f(true);
  bool thrown = false;
  f.list.OnAfterAction = [&](TCustomSysObject*, TObjectAction a) {
    if (a == oaChanged && !thrown) {
      thrown = true;
      throw std::runtime_error("handler");
    }
  };
  TBufferProtocol b = BufferOf(f.other);
  EXPECT_THROW(f.o->LoadFromBuffer(b), std::runtime_error);
  EXPECT_EQ(RecordOf(*f.o), f.before);
  EXPECT_EQ(f.o->UpdateCount(), 0);
}

TEST(CustomSysObjectTest, DisplayNameAndCompleteness) {
  auto o = TCustomSysObject::Create<TTestObject>();
  EXPECT_EQ(o->GetDisplayName(), "Test object");
  EXPECT_FALSE(o->IsComplete());
  EXPECT_TRUE(TCustomSysObject::CreateOwned<TTestObject>()->IsComplete());
}

TEST(CustomSysObjectTest, HandlersRunNewestFirstAndUnregisterByToken) {
  auto o = TCustomSysObject::Create<TTestObject>();
  std::string order;
  int a = o->RegisterHandler([&](TCustomSysObject*, TObjectAction x) { if (x == oaChanged) order += "a"; });
  o->RegisterHandler([&](TCustomSysObject*, TObjectAction x) { if (x == oaChanged) order += "b"; });
  o->SetValue(1);
  o->UnregisterHandler(a);
  o->SetValue(2);
  EXPECT_EQ(order, "bab");
}

}  // namespace
