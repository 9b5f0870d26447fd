#include "CIDDatabase.h"

#include <functional>
#include <string>

#include "Debug.h"
#include "ObjectRow.h"
#include "ScopedQuery.h"
#include "ServerAccount.h"
#include "ServerChannel.h"
#include "ServerGroup.h"
#include "ServerZone.h"

namespace ciddb {

namespace {

const char* const kAccountLoad =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACCOUNT_IDX,   LINK_OBJECT,   TEST_REPORT,   MAINTENANCE,   "
    "LAST_STATUS FROM   VW_CID_ACCOUNTS WHERE   ID = :ID";
const char* const kGroupLoad =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACCOUNT_ID,   GROUP_IDX,   LINK_OBJECT,   LAST_STATUS FROM   "
    "VW_CID_ACCOUNT_GROUPS WHERE   ID = :ID";
const char* const kZoneLoad =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACCOUNT_ID,   ZONE_IDX,   ZONE_TYPE,   LINK_OBJECT,   "
    "LAST_STATUS FROM   VW_CID_ACCOUNT_ZONES WHERE   ID = :ID";
const char* const kChannelLoad =
    "SELECT   ID,   NAME,   ENABLED,   DESCRIPTION,   ACK_EVENTS,   COM_TYPE,   COM_ADDRESS,   RECEIVER_TIMEOUT "
    "FROM   VW_CID_CHANNELS WHERE   ID = :ID";

const char* const kAccountSave =
    "UPDATE OR INSERT INTO   VW_CID_ACCOUNTS (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_IDX, LINK_OBJECT, TEST_REPORT, "
    "MAINTENANCE) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, :ACCOUNT_IDX, :LINK_OBJECT, :TEST_REPORT, "
    ":MAINTENANCE) MATCHING   (ID)";
const char* const kGroupSave =
    "UPDATE OR INSERT INTO   VW_CID_ACCOUNT_GROUPS (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_ID, GROUP_IDX, "
    "LINK_OBJECT) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, :ACCOUNT_ID, :GROUP_IDX, :LINK_OBJECT) MATCHING   "
    "(ID)";
const char* const kZoneSave =
    "UPDATE OR INSERT INTO   VW_CID_ACCOUNT_ZONES (ID, NAME, ENABLED, DESCRIPTION, ACCOUNT_ID, ZONE_IDX, ZONE_TYPE, "
    "LINK_OBJECT) VALUES   (:ID, :NAME, :ENABLED, :DESCRIPTION, :ACCOUNT_ID, :ZONE_IDX, :ZONE_TYPE, :LINK_OBJECT) "
    "MATCHING   (ID)";
const char* const kChannelSave =
    "UPDATE OR INSERT INTO VW_CID_CHANNELS (   ID, NAME, ENABLED, DESCRIPTION, ACK_EVENTS, COM_TYPE, COM_ADDRESS, "
    "RECEIVER_TIMEOUT) VALUES (   :ID, :NAME, :ENABLED, :DESCRIPTION, :ACK_EVENTS, :COM_TYPE, :COM_ADDRESS, "
    ":RECEIVER_TIMEOUT) MATCHING   (ID)";

const char* const kAccountDelete = "DELETE FROM VW_CID_ACCOUNTS WHERE ID = :ID";
const char* const kGroupDelete = "DELETE FROM VW_CID_ACCOUNT_GROUPS WHERE ID = :ID";
const char* const kZoneDelete = "DELETE FROM VW_CID_ACCOUNT_ZONES WHERE ID = :ID";
const char* const kChannelDelete = "DELETE FROM VW_CID_CHANNELS WHERE ID = :ID";

// Runs the load statement for Object's ID; Fill sets the class's fields
// inside one update; the stored status is applied when it has StatusSize
// bytes (0: the class keeps none).
template <class T>
bool Load(TDbContext& db, T& object, const char* sql, int32_t statusSize, bool commitAfter,
          const std::function<void(TDbQuery&)>& fill) {
  auto stored = [&](TDbQuery& q) {
    Variant last = q.FieldByName("LAST_STATUS");
    std::string bytes = last.IsClear() ? std::string() : last.AsString();
    if (static_cast<int32_t>(bytes.size()) != statusSize) return;
    TBufferProtocol status(statusSize);
    status.WriteData(statusSize, bytes.data());
    status.SetPosition(0);
    object.BeginStatusUpdate();
    try {
      object.ReadStatus(status, statusSize);
    } catch (const std::exception& e) {
      DebugWriteFmt("Object %d: stored status ignored: %s", object.ID(), e.what());
    }
    object.EndStatusUpdate();
  };
  return LoadObjectRow(
      db, object, sql, kLoadGroup, commitAfter,
      [&](TDbQuery& q) {
        object.SetName(q.FieldByName("NAME").AsString());
        object.SetEnabled(q.FieldByName("ENABLED").AsBoolean());
        object.SetDescription(q.FieldByName("DESCRIPTION"));
        fill(q);
      },
      statusSize > 0 ? std::function<void(TDbQuery&)>(stored) : nullptr);
}

uint16_t Word(const Variant& v) { return static_cast<uint16_t>(v.AsInteger()); }

void BindCommon(TDbQuery& q, TCustomSysObject& o) {
  q.SetParam("ID", Variant(o.ID()));
  q.SetParam("NAME", Variant(o.Name()));
  q.SetParam("ENABLED", Variant(o.Enabled()));
  q.SetParam("DESCRIPTION", o.Description());
}

}  // namespace

bool LoadAccountFromDB(TDbContext& db, TServerAccount& account, bool commitAfter) {
  return Load(db, account, kAccountLoad, 1, commitAfter, [&](TDbQuery& q) {
    account.SetAccountIdx(Word(q.FieldByName("ACCOUNT_IDX")));
    account.SetLinkObject(q.FieldByName("LINK_OBJECT"));
    account.SetTestReport(q.FieldByName("TEST_REPORT"));
    account.SetMaintenance(q.FieldByName("MAINTENANCE").AsBoolean());
  });
}

bool LoadGroupFromDB(TDbContext& db, TServerGroup& group, bool commitAfter) {
  return Load(db, group, kGroupLoad, 2, commitAfter, [&](TDbQuery& q) {
    group.SetAccountID(q.FieldByName("ACCOUNT_ID").AsInteger());
    group.SetGroupIdx(Word(q.FieldByName("GROUP_IDX")));
    group.SetLinkObject(q.FieldByName("LINK_OBJECT"));
  });
}

bool LoadZoneFromDB(TDbContext& db, TServerZone& zone, bool commitAfter) {
  return Load(db, zone, kZoneLoad, 2, commitAfter, [&](TDbQuery& q) {
    zone.SetAccountID(q.FieldByName("ACCOUNT_ID").AsInteger());
    zone.SetZoneIdx(Word(q.FieldByName("ZONE_IDX")));
    zone.SetZoneType(q.FieldByName("ZONE_TYPE").AsInteger());
    zone.SetLinkObject(q.FieldByName("LINK_OBJECT"));
  });
}

bool LoadChannelFromDB(TDbContext& db, TServerChannel& channel, bool commitAfter) {
  return Load(db, channel, kChannelLoad, 0, commitAfter, [&](TDbQuery& q) {
    channel.SetAckEvents(q.FieldByName("ACK_EVENTS").AsBoolean());
    channel.SetComType(static_cast<uint8_t>(q.FieldByName("COM_TYPE").AsInteger()));
    channel.SetComAddress(q.FieldByName("COM_ADDRESS").AsString());
    channel.SetReceiverTimeout(Word(q.FieldByName("RECEIVER_TIMEOUT")));
  });
}

void SaveCIDObject(TDbContext& db, TCIDObject& object, TObjectAction action) {
  if (action != oaChanged && action != olaAdded && action != olaDeleted) return;
  bool del = action == olaDeleted;
  if (auto* a = dynamic_cast<TCIDAccount*>(&object)) {
    ExecuteWrite(db, del ? kAccountDelete : kAccountSave, [&](TDbQuery& q) {
      if (del) return q.SetParam("ID", Variant(a->ID()));
      BindCommon(q, *a);
      q.SetParam("ACCOUNT_IDX", Variant(static_cast<int32_t>(a->AccountIdx())));
      q.SetParam("LINK_OBJECT", a->LinkObject());
      q.SetParam("TEST_REPORT", a->TestReport());
      q.SetParam("MAINTENANCE", Variant(a->Maintenance()));
    });
  } else if (auto* g = dynamic_cast<TCIDGroup*>(&object)) {
    ExecuteWrite(db, del ? kGroupDelete : kGroupSave, [&](TDbQuery& q) {
      if (del) return q.SetParam("ID", Variant(g->ID()));
      BindCommon(q, *g);
      q.SetParam("ACCOUNT_ID", Variant(g->AccountID()));
      q.SetParam("GROUP_IDX", Variant(static_cast<int32_t>(g->GroupIdx())));
      q.SetParam("LINK_OBJECT", g->LinkObject());
    });
  } else if (auto* z = dynamic_cast<TCIDZone*>(&object)) {
    ExecuteWrite(db, del ? kZoneDelete : kZoneSave, [&](TDbQuery& q) {
      if (del) return q.SetParam("ID", Variant(z->ID()));
      BindCommon(q, *z);
      q.SetParam("ACCOUNT_ID", Variant(z->AccountID()));
      q.SetParam("ZONE_IDX", Variant(static_cast<int32_t>(z->ZoneIdx())));
      q.SetParam("ZONE_TYPE", Variant(z->ZoneType()));
      q.SetParam("LINK_OBJECT", z->LinkObject());
    });
  } else if (auto* c = dynamic_cast<TCIDChannel*>(&object)) {
    ExecuteWrite(db, del ? kChannelDelete : kChannelSave, [&](TDbQuery& q) {
      if (del) return q.SetParam("ID", Variant(c->ID()));
      BindCommon(q, *c);
      q.SetParam("ACK_EVENTS", Variant(c->AckEvents()));
      q.SetParam("COM_TYPE", Variant(static_cast<int32_t>(c->ComType())));
      q.SetParam("COM_ADDRESS", Variant(c->ComAddress()));
      q.SetParam("RECEIVER_TIMEOUT", Variant(static_cast<int32_t>(c->ReceiverTimeout())));
    });
  }
}

}  // namespace ciddb
