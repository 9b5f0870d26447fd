/*
 * Writes a system object as one length-prefixed record, reads it back with checks, and tracks
 * changes and notifications around its setters. SaveToBuffer writes the identity fields and then a
 * custom and a status section, each with a back-filled length. CheckRecord walks that layout under
 * a read limit to build a frame, ReadRecord replays the frame through the setters, and
 * LoadFromBuffer wraps both with a snapshot so that a failed read restores the old values. Setters
 * go through BeforeChange and AfterChange, which inside a BeginUpdate/EndUpdate bracket collapse
 * many changes into one oaChanged; a parallel bracket does the same for status, and both the
 * object's handlers and its list receive the notifications.
 */
#include "CustomSysObject.h"

#include <climits>

#include "ScopeGuard.h"
#include "Swallowed.h"
#include "SysObjectList.h"

namespace {

// Restores a buffer's read limit when a section read ends, however it ends.
class TReadLimitGuard {
 public:
  // The new limit is the smaller of End and any limit already set, so a section can never read
  // past an outer one. Worked: an outer limit of 50 with End 60 gives 50; no limit (-1) with End
  // 60 gives 60.
  TReadLimitGuard(TBufferProtocol& buffer, int32_t end) : buffer_(buffer), previous_(buffer.ReadLimit()) {
    if (previous_ >= 0 && previous_ < end) end = previous_;
    buffer_.SetReadLimit(end);
  }
  // Runs on normal exit and on exceptions, putting back exactly the limit found on entry.
  ~TReadLimitGuard() { buffer_.SetReadLimit(previous_); }
  TReadLimitGuard(const TReadLimitGuard&) = delete;
  TReadLimitGuard& operator=(const TReadLimitGuard&) = delete;

 private:
  TBufferProtocol& buffer_;
  int32_t previous_;
};

void SkipString(TBufferProtocol& buffer) {
  int32_t n = buffer.ReadInteger();
  // A zero or negative count is an empty string with no bytes to skip.
  if (n <= 0) return;
  // Throws before the position can move past the read end.
  buffer.CheckReadLength(n);
  buffer.SetPosition(buffer.Position() + n);
}

// Reads a section length and checks that the section lies inside the record.
int32_t ReadSectionSize(TBufferProtocol& buffer, const char* name) {
  int32_t n = buffer.ReadInteger();
  if (n < 0) throw EBufferError(std::string(name) + " section length " + std::to_string(n) + " is negative");
  // Remaining already honours the record's read limit, so this keeps the section inside the
  // record.
  if (n > buffer.Remaining())
    throw EBufferError(std::string(name) + " section length " + std::to_string(n) + " runs past the record");
  return n;
}

}  // namespace

TCustomSysObject::TCustomSysObject() = default;

void TCustomSysObject::Construct(TCreateKind kind, TCustomSysObject* source) {
  // The type name and kind flags are set before SetDefaults and AfterConstruction so those see the
  // object's kind; a clone copies its source last, over its defaults.
  type_name_ = ClassTypeName();
  is_clone_ = kind == TCreateKind::Clone;
  owned_ = kind == TCreateKind::Owned;
  if (kind == TCreateKind::ReadOnly) {
    created_read_only_ = true;
    read_only_ = true;
  }
  SetDefaults();
  AfterConstruction();
  if (is_clone_ && source != nullptr) {
    Assign(*source);
    // The clone points at the source's list without being added to it; the destructor and SetID
    // check is_clone_ for this.
    list_ = source->list_;
  }
}

TCustomSysObject::~TCustomSysObject() {
  try {
    if (TSysObjectList* list = list_) {
      // Only a member reports to the list: a clone going away deletes nothing.
      bool member = !is_clone_ && list->IndexOf(this) >= 0;
      Notify(olaBeforeDelete);
      if (member) list->ObjectNotify(this, olaBeforeDelete);
      if (member) list->Detach(this);
      Notify(olaDeleted);
      if (member) list->ObjectNotify(this, olaDeleted);
    }
    // Every object, member or not, sends oaDestroy to its own handlers last.
    Notify(oaDestroy);
  } catch (...) {
    // A destructor cannot pass the failure on; the object goes regardless.
    plat::ReportSwallowed("Freeing object " + std::to_string(ID()));
  }
}

std::string TCustomSysObject::GetDisplayName() const {
  // The comparison is by contents, so a caption equal to the "Unknown object" text also yields
  // TypeName.
  return caption_ == kUnknownCaption ? type_name_ : caption_;
}

bool TCustomSysObject::IsComplete() const {
  // An owned object counts as complete without ever being loaded.
  if (owned_) return true;
  if (HasCustomData()) return loaded_ && custom_received_;
  return loaded_;
}

void TCustomSysObject::SetID(int32_t value) {
  if (id_ == value) return;
  BeforeChange();
  int32_t old = id_;
  id_ = value;
  // Clones never report an ID change to the list.
  if (list_ != nullptr && !is_clone_) list_->IdChanged(this, old);
  AfterChange();
}

void TCustomSysObject::SetName(const std::string& value) { SetField(name_, value); }
void TCustomSysObject::SetEnabled(bool value) { SetField(enabled_, value); }
void TCustomSysObject::SetExtraFlag(bool value) { SetField(extra_flag_, value); }
void TCustomSysObject::SetDescription(const Variant& value) { SetField(description_, value); }
void TCustomSysObject::SetExtraByte1(uint8_t value) { SetField(extra_byte1_, value); }
void TCustomSysObject::SetExtraByte2(uint8_t value) { SetField(extra_byte2_, value); }
void TCustomSysObject::SetLocalByte(uint8_t value) { SetField(local_byte_, value); }
void TCustomSysObject::SetTypeName(const std::string& value) { SetField(type_name_, value); }
void TCustomSysObject::SetCaption(const std::string&) {}
void TCustomSysObject::SetOwnerServiceID(uint8_t value) { SetField(owner_service_id_, value); }

void TCustomSysObject::CheckWritable() const {
  // Loading and clones are exempt, so LoadFromBuffer and Assign can fill a read-only object.
  if (read_only_ && !loading_ && !is_clone_) throw EBugCheckError("Object is readonly! Use clone for update!");
}

void TCustomSysObject::BeforeChange() {
  CheckWritable();
  // Inside a bracket only the first change fires oaBeforeChange: DoBeforeChange sets
  // changed_in_update_, and later changes skip it until the bracket ends.
  if (!(update_count_ > 0 && changed_in_update_)) DoBeforeChange();
}

void TCustomSysObject::AfterChange() {
  // Outside a bracket each change fires oaChanged at once; inside one it is only counted for
  // EndUpdate.
  if (update_count_ <= 0)
    DoChanged();
  else
    ++change_count_;
}

void TCustomSysObject::DoBeforeChange() {
  if (update_count_ > 0) changed_in_update_ = true;
  Notify(oaBeforeChange);
  ListNotify(oaBeforeChange);
}

void TCustomSysObject::DoChanged() {
  Notify(oaChanged);
  ListNotify(oaChanged);
}

void TCustomSysObject::BeforeStatusChange() {
  // Skipped when a configuration bracket already holds changes or a status bracket has already
  // announced, so a status change is announced at most once per bracket.
  if ((update_count_ > 0 && change_count_ > 0) || (status_update_count_ > 0 && status_changed_)) return;
  DoStatusChanging();
}

void TCustomSysObject::AfterStatusChange() {
  if (status_update_count_ <= 0)
    DoStatusChanged();
  else
    ++status_change_count_;
}

void TCustomSysObject::DoStatusChanging() {
  if (status_update_count_ > 0) status_changed_ = true;
  if (list_ != nullptr) list_->StatusChanging(this);
}

void TCustomSysObject::DoStatusChanged() {
  // Clones never announce status to their handlers or to the list.
  if (is_clone_) return;
  NotifyStatus(oaChanged);
  if (list_ != nullptr) list_->StatusChanged(this);
}

void TCustomSysObject::BeginUpdate() {
  // Only the outermost BeginUpdate resets the count, so nested brackets add to the outer total.
  if (update_count_ == 0) change_count_ = 0;
  ++update_count_;
}

int32_t TCustomSysObject::EndUpdate() {
  // Taken before the decrement, so a nested EndUpdate returns the running total so far.
  int32_t result = change_count_;
  --update_count_;
  if (update_count_ == 0) {
    // The outermost end also clears loading_, which LoadFromBuffer sets.
    loading_ = false;
    bool changed = changed_in_update_ || change_count_ > 0;
    changed_in_update_ = false;
    if (changed) DoChanged();
  }
  return result;
}

void TCustomSysObject::CancelUpdate() {
  // Sends no notification; change_count_ stays as it is until the next outermost BeginUpdate.
  --update_count_;
  if (update_count_ == 0) {
    loading_ = false;
    changed_in_update_ = false;
  }
}

void TCustomSysObject::BeginStatusUpdate() {
  if (status_update_count_ == 0) status_change_count_ = 0;
  ++status_update_count_;
}

int32_t TCustomSysObject::EndStatusUpdate() {
  int32_t result = status_change_count_;
  --status_update_count_;
  if (status_update_count_ == 0) {
    // A configuration change counted in the open update bracket announces
    // the status change with it.
    bool fire = status_changed_ || (status_change_count_ > 0 && !(update_count_ > 0 && change_count_ > 0));
    status_changed_ = false;
    if (fire) DoStatusChanged();
  }
  return result;
}

int TCustomSysObject::RegisterHandler(TSOActionEvent handler) {
  // One counter serves both lists and starts at 1, so the two lists never hand out the same token.
  handlers_.push_back({next_token_, std::move(handler)});
  return next_token_++;
}

int TCustomSysObject::RegisterStatusHandler(TSOActionEvent handler) {
  status_handlers_.push_back({next_token_, std::move(handler)});
  return next_token_++;
}

namespace {

template <class List>
void RemoveToken(List& list, int token) {
  // Searches from the newest entry; an unknown token leaves the list unchanged.
  for (auto it = list.end(); it != list.begin();) {
    --it;
    if (it->token == token) {
      list.erase(it);
      return;
    }
  }
}

}  // namespace

void TCustomSysObject::UnregisterHandler(int token) { RemoveToken(handlers_, token); }
void TCustomSysObject::UnregisterStatusHandler(int token) { RemoveToken(status_handlers_, token); }

void TCustomSysObject::CallHandlers(std::vector<Handler> handlers, TCustomSysObject* object, TObjectAction action) {
  // A copy: a handler may register or unregister while the others run.
  for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) it->event(object, action);
}

void TCustomSysObject::Notify(TObjectAction action) {
  if (!handlers_.empty()) CallHandlers(handlers_, this, action);
}

void TCustomSysObject::NotifyStatus(TObjectAction action) {
  if (!status_handlers_.empty()) CallHandlers(status_handlers_, this, action);
}

void TCustomSysObject::ListNotify(TObjectAction action) {
  if (list_ != nullptr) list_->ObjectNotify(this, action);
}

void TCustomSysObject::WriteStatus(TBufferProtocol&) {}
void TCustomSysObject::ReadStatus(TBufferProtocol&, int32_t) {}

void TCustomSysObject::SaveToBuffer(TBufferProtocol& buffer) {
  buffer.WriteInteger(id_);
  // Placeholder for the record length; the sections get their own placeholders at c and s. The
  // field order here must match CheckRecord and ReadRecord.
  int32_t p = buffer.Position();
  buffer.WriteInteger(0);
  buffer.WriteString(name_);
  buffer.WriteString(type_name_);
  buffer.WriteByte(owner_service_id_);
  buffer.WriteBoolean(enabled_);
  buffer.WriteBoolean(extra_flag_);
  buffer.WriteVariant(description_);
  buffer.WriteByte(extra_byte1_);
  buffer.WriteByte(extra_byte2_);
  buffer.WriteString(caption_);
  int32_t c = buffer.Position();
  buffer.WriteInteger(0);
  WriteCustom(buffer);
  // Each length counts the bytes after its own 4-byte field. Worked: a placeholder at c = 40 with
  // custom data ending at 52 gives 52 - 40 - 4 = 8.
  buffer.WriteIntegerAt(buffer.Position() - c - 4, c);
  int32_t s = buffer.Position();
  buffer.WriteInteger(0);
  WriteStatus(buffer);
  buffer.WriteIntegerAt(buffer.Position() - s - 4, s);
  // The record length runs from after its field to the end of the status section, which is how
  // CheckRecord derives frame.end.
  buffer.WriteIntegerAt(buffer.Position() - p - 4, p);
}

TSysObjectRecordFrame TCustomSysObject::CheckRecord(TBufferProtocol& buffer) {
  TSysObjectRecordFrame frame;
  frame.start = buffer.Position();
  int32_t limit = buffer.ReadLimit();
  bool idRead = false;
  try {
    // The 8 bytes hold the ID and the record length.
    if (buffer.Remaining() < 8) throw EBufferError("record truncated");
    frame.ID = buffer.ReadInteger();
    idRead = true;
    int32_t length = buffer.ReadInteger();
    if (length < 0) throw EBufferError("record length " + std::to_string(length) + " is negative");
    if (length > buffer.Remaining())
      throw EBufferError("record length " + std::to_string(length) + " runs past the " +
                         std::to_string(buffer.Remaining()) + " bytes that remain");
    // Worked: a length field read that ends at position 8 with length 42 gives end 50.
    frame.end = buffer.Position() + length;
    {
      TReadLimitGuard inside(buffer, frame.end);
      SkipString(buffer);  // Name
      SkipString(buffer);  // TypeName
      buffer.ReadByte();
      buffer.ReadBoolean();
      buffer.ReadBoolean();
      buffer.ReadVariant();  // refuses unknown tags
      buffer.ReadByte();
      buffer.ReadByte();
      SkipString(buffer);  // Caption
      frame.customSize = ReadSectionSize(buffer, "custom");
      frame.customStart = buffer.Position();
      // Jumps over the custom bytes, whose extent ReadSectionSize has already checked.
      buffer.SetPosition(frame.customStart + frame.customSize);
      frame.statusSize = ReadSectionSize(buffer, "status");
      // Bytes between the status section's start and frame.end are not checked further.
      frame.statusStart = buffer.Position();
    }
  } catch (const EBufferError& e) {
    // Restores the limit and the position so a failed check leaves the buffer as it was found; the
    // message adds the ID once it has been read.
    buffer.SetReadLimit(limit);
    buffer.SetPosition(frame.start);
    throw EBufferError("Malformed object record" + (idRead ? " " + std::to_string(frame.ID) : std::string()) +
                       ": " + e.what());
  }
  // A successful check also returns to the record's start; the frame is the only result.
  buffer.SetPosition(frame.start);
  return frame;
}

void TCustomSysObject::SkipRecord(TBufferProtocol& buffer) {
  TSysObjectRecordFrame frame = CheckRecord(buffer);
  buffer.SetPosition(frame.end);
}

void TCustomSysObject::ReadSection(TBufferProtocol& buffer, int32_t start, int32_t size, bool custom) {
  buffer.SetPosition(start);
  {
    // Through the guard, the subclass reader sees only its own section.
    TReadLimitGuard inside(buffer, start + size);
    if (custom)
      ReadCustom(buffer, size);
    else
      ReadStatus(buffer, size);
  }
  // Moves to the section end however many bytes the subclass consumed.
  buffer.SetPosition(start + size);
}

void TCustomSysObject::ReadRecord(TBufferProtocol& buffer, const TSysObjectRecordFrame& frame) {
  TReadLimitGuard inside(buffer, frame.end);
  buffer.SetPosition(frame.start);
  // The fields go through the setters, so each difference counts as a change in the caller's
  // update bracket.
  SetID(buffer.ReadInteger());
  buffer.ReadInteger();  // the record length, checked with the frame
  SetName(buffer.ReadString());
  SetTypeName(buffer.ReadString());
  SetOwnerServiceID(buffer.ReadByte());
  SetEnabled(buffer.ReadBoolean());
  SetExtraFlag(buffer.ReadBoolean());
  SetDescription(buffer.ReadVariant());
  SetExtraByte1(buffer.ReadByte());
  SetExtraByte2(buffer.ReadByte());
  SetCaption(buffer.ReadString());
  // An empty custom section leaves the configuration and custom_received_ as they were.
  if (frame.customSize > 0) {
    ReadSection(buffer, frame.customStart, frame.customSize, true);
    custom_received_ = true;
  }
  // Owned objects skip the status section entirely.
  if (!owned_) {
    BeginStatusUpdate();
    {
      // The undo step drops the status bracket without announcing, keeping status_update_count_
      // balanced.
      plat::OnFailure undo("Undoing TCustomSysObject::ReadRecord", [&] {
        --status_update_count_;
        status_changed_ = false;
      });
      // A missing status section resets the status fields to their defaults rather than keeping
      // the old ones.
      if (frame.statusSize < 1)
        SetDefaults();
      else
        ReadSection(buffer, frame.statusStart, frame.statusSize, false);
    }
    EndStatusUpdate();
  }
  // Bytes a newer writer appended to the record are skipped.
  buffer.SetPosition(frame.end);
}

void TCustomSysObject::LoadFromBuffer(TBufferProtocol& buffer) {
  // The frame is checked before any state changes, so a malformed record throws with the object
  // untouched.
  TSysObjectRecordFrame frame = CheckRecord(buffer);
  bool wasLoading = loading_;
  loading_ = true;
  // Every load can be undone: a record that fails inside a section leaves
  // the object as it was, fresh objects included.
  TBufferProtocol snapshot(64);
  {
    plat::OnFailure undo("Undoing TCustomSysObject::LoadFromBuffer", [&] { loading_ = wasLoading; });
    // The snapshot is the current object written as a record, replayed to roll back.
    SaveToBuffer(snapshot);
  }
  // The depth lets the rollback tell whether EndUpdate already ran and close only the brackets it
  // opened.
  int32_t before = update_count_;
  bool wasCustomReceived = custom_received_;
  Variant description = description_;  // Empty does not survive the record
  try {
    BeginUpdate();
    ReadRecord(buffer, frame);
    loaded_ = true;
    EndUpdate();
  } catch (...) {
    try {
      if (update_count_ == before) BeginUpdate();  // the failure came after EndUpdate
      restoring_ = true;
      loading_ = true;
      snapshot.SetPosition(0);
      // Replays the snapshot through the same path with restoring_ and loading_ set, so a
      // read-only object accepts it.
      ReadRecord(snapshot, CheckRecord(snapshot));
      EndUpdate();
    } catch (...) {
      // The first failure is the one to report.
      while (update_count_ > before) CancelUpdate();
    }
    restoring_ = false;
    custom_received_ = wasCustomReceived;
    description_ = description;
    // The buffer ends past the failed record, so a caller can go on to the next one.
    buffer.SetPosition(frame.end);
    throw;
  }
}

void TCustomSysObject::Assign(TCustomSysObject& source) {
  TBufferProtocol b(64);
  // The copy goes through a record, so only fields in the record format transfer; the outer
  // bracket makes the load fire at most one oaChanged.
  source.SaveToBuffer(b);
  b.SetPosition(0);
  BeginUpdate();
  {
    // The undo step closes the bracket without notifying.
    plat::OnFailure undo("Undoing TCustomSysObject::Assign", [&] { CancelUpdate(); });
    LoadFromBuffer(b);
  }
  EndUpdate();
}
