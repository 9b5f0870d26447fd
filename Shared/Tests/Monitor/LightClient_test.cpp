/*
 * Tests the light client station: its defaults, how its custom and status sections are read back
 * from bytes, how a record without a status section resets the status, which department ID writes
 * notify, and the alarm caption helper. TNotifyCounter counts the handler calls a station makes,
 * and StatusSection builds status bytes in the order ReadStatus reads them, which the test then
 * passes through the TestBytes helpers.
 */
#include "LightClient.h"

#include <gtest/gtest.h>

#include "TestBytes.h"

namespace {

// Counts the status notifications and configuration changes of an object.
struct TNotifyCounter {
  // Both handlers capture this, so the counter has to stay at one address while the station can
  // still call them; status counts every status notification, changes only oaChanged actions.
  explicit TNotifyCounter(TCustomSysObject& object) {
    object.RegisterStatusHandler([this](TCustomSysObject*, TObjectAction) { ++status; });
    object.RegisterHandler([this](TCustomSysObject*, TObjectAction action) {
      if (action == oaChanged) ++changes;
    });
  }
  int status = 0;
  int changes = 0;
};

// Writes the fields in the order ReadStatus takes them: state byte, state text, address, user
// name, then the state time.
std::string StatusSection(uint8_t state, const std::string& text, const std::string& address,
                          const std::string& user, double time) {
  TBufferProtocol b(32);
  b.WriteByte(state);
  b.WriteString(text);
  b.WriteString(address);
  b.WriteString(user);
  b.WriteDateTime(time);
  return BufferBytes(b);
}

TEST(LightClient, NewStationHasItsDefaults) {
  auto station = TCustomSysObject::Create<TLightClient>();
  EXPECT_EQ(station->TypeName(), "LightClient");
  EXPECT_EQ(station->Caption(), "Light client");
  EXPECT_EQ(station->OwnerServiceID(), 8);
  EXPECT_EQ(station->State(), TLightClient::kStateEnabled);
  EXPECT_TRUE(station->DepartmentId().IsNull());
  EXPECT_TRUE(station->AutoStartup() && station->ConfirmNewAlarm() && station->StopScreensaver() &&
              station->PopupOnAlarm() && station->PlayAlarmSound());
  EXPECT_FALSE(station->PreventExit());
}

// Writes a station index of 9, then six flag bytes of 2, then a null department ID. Each flag
// reads false, so a flag is true only when its byte is exactly 1, not when it is merely nonzero.
TEST(LightClient, OnlyTheByteOneReadsAsTrue) {
  auto station = TCustomSysObject::Create<TLightClient>();
  TBufferProtocol b(32);
  b.WriteInteger(9);
  for (int i = 0; i < 6; ++i) b.WriteByte(2);
  b.WriteVariant(Variant::Null());
  // Rewinds to the start so that ReadCustom reads what was just written, not the end of the
  // buffer.
  b.SetPosition(0);
  station->ReadCustom(b, b.GetSize());
  EXPECT_EQ(station->StationIdx(), 9);
  EXPECT_FALSE(station->AutoStartup() || station->ConfirmNewAlarm() || station->StopScreensaver() ||
               station->PopupOnAlarm() || station->PlayAlarmSound() || station->PreventExit());
}

// The first case matches what a new station already holds. The second changes two fields but
// notifies once, the third repeats it and notifies nothing, and the last changes all five fields
// and again notifies once.
TEST(LightClient, StatusReadNotifiesOnceAndOnlyOnChange) {
  auto station = TCustomSysObject::Create<TLightClient>();
  TNotifyCounter counter(*station);
  struct Case {
    std::string section;
    int notifications;
  } cases[] = {
      {StatusSection(1, "", "", "", 0), 0},                 // what it holds already
      {StatusSection(1, "", "10.1.1.1", "anna", 0), 1},     // two fields, one notification
      {StatusSection(1, "", "10.1.1.1", "anna", 0), 0},
      {StatusSection(7, "busy", "10.1.1.2", "bob", 2.5), 1},
  };
  for (const Case& c : cases) {
    // Reset for each case, so every expected count covers a single ReadStatus call.
    counter.status = 0;
    TBufferProtocol b = BufferOf(c.section);
    station->ReadStatus(b, b.GetSize());
    EXPECT_EQ(counter.status, c.notifications) << ToHex(c.section);
  }
  EXPECT_EQ(station->State(), 7);
  EXPECT_EQ(station->UserName(), "bob");
}

TEST(LightClient, RecordWithoutStatusResetsStateButKeepsTime) {
  auto source = TCustomSysObject::Create<TLightClient>();
  source->SetID(3);
  TBufferProtocol record(64);
  source->SaveToBuffer(record);
  // Cut the status section to length 0.
  std::string bytes = BufferBytes(record);
  // Sized to a new station's status section: a state byte, three 4-byte entries for its empty
  // strings, and an 8-byte time, the same field order StatusSection writes.
  const int statusLength = 1 + 3 * 4 + 8;
  bytes.resize(bytes.size() - statusLength);
  // The 4 bytes now at the end are the status section's length, and they become 0.
  bytes.replace(bytes.size() - 4, 4, std::string(4, '\0'));
  int32_t length = static_cast<int32_t>(bytes.size() - 8);
  // The record header's second 32-bit field counts the bytes after the 8-byte header. It is
  // rewritten in host byte order so that it matches the shortened record.
  bytes.replace(4, 4, std::string(reinterpret_cast<const char*>(&length), 4));

  auto station = TCustomSysObject::Create<TLightClient>();
  // Every status field gets a value other than the default, so that each reset below can be seen.
  station->SetState(15);
  station->SetAddress("10.0.0.9");
  station->SetUserName("x");
  station->SetStateText("t");
  station->SetStateTime(123.25);
  TBufferProtocol in = BufferOf(bytes);
  station->LoadFromBuffer(in);
  EXPECT_EQ(station->State(), 1);
  EXPECT_EQ(station->Address(), "");
  EXPECT_EQ(station->UserName(), "");
  EXPECT_EQ(station->StateText(), "");
  // The state time is the one status field that an absent section leaves alone.
  EXPECT_DOUBLE_EQ(station->StateTime(), 123.25);
}

TEST(LightClient, DepartmentIdChangesOnlyOnADifferentValue) {
  auto station = TCustomSysObject::Create<TLightClient>();
  TNotifyCounter counter(*station);
  // Null over null counts as no change, so nothing is reported here.
  station->SetDepartmentId(Variant::Null());
  EXPECT_EQ(counter.changes, 0);
  station->SetDepartmentId(Variant(5));
  station->SetDepartmentId(Variant(5));
  EXPECT_EQ(counter.changes, 1);
  station->SetDepartmentId(Variant::Null());
  EXPECT_EQ(counter.changes, 2);
}

TEST(LightClient, AlarmCaption) {
  struct Case {
    const char* text;
    const char* caption;
  } cases[] = {
      {"Fire", "Fire"},
      {"Fire=http://plan/?a=b", "Fire"},
      {"=http://x", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AlarmCaption(c.text), c.caption) << c.text;
}

}  // namespace
