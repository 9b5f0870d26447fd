#pragma once
// The system object: everything the core server keeps in the installation's
// object list is one. It carries the common identity fields, one binary record
// with a configuration ("custom") and a status section that subclasses fill,
// change tracking with update brackets, and notifications to its handlers and
// to the object list it belongs to.
//
// An object has no lock of its own: members of a list are changed under the
// list's lock or while the list's applier has marked them Busy.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BufferProtocol.h"
#include "Variant.h"

class TSysObjectList;

// One byte on the wire.
enum TObjectAction : uint8_t {
  oaBeforeChange = 0,
  oaChanged = 1,
  oaDestroy = 2,
  olaBeforeAdd = 3,
  olaAdded = 4,
  olaBeforeDelete = 5,
  olaDeleted = 6,
};

class TCustomSysObject;
using TSOActionEvent = std::function<void(TCustomSysObject* object, TObjectAction action)>;

// The frame of one object record as read from a buffer, checked against the
// bytes that are there. Offsets are buffer positions.
struct TSysObjectRecordFrame {
  int32_t ID = 0;
  int32_t start = 0;         // the ID field
  int32_t end = 0;           // one past the record
  int32_t customStart = 0;   // the custom section's bytes
  int32_t customSize = 0;
  int32_t statusStart = 0;
  int32_t statusSize = 0;
};

class TCustomSysObject {
 public:
  static constexpr const char* kUnknownCaption = "Unknown object";

  // How a factory makes an object (the virtual constructors).
  enum class TCreateKind { Normal, ReadOnly, Owned, Clone };

  // Makes a T the way its kind says and runs SetDefaults. A clone copies
  // Source (when given) and reports to Source's list without being a member.
  template <class T>
  static std::unique_ptr<T> Create(TCreateKind kind = TCreateKind::Normal, TCustomSysObject* source = nullptr) {
    std::unique_ptr<T> obj(new T());
    obj->Construct(kind, source);
    return obj;
  }
  template <class T>
  static std::unique_ptr<T> CreateOwned() { return Create<T>(TCreateKind::Owned); }
  template <class T>
  static std::unique_ptr<T> CreateReadOnly() { return Create<T>(TCreateKind::ReadOnly); }
  template <class T>
  static std::unique_ptr<T> CreateClone(TCustomSysObject* source) { return Create<T>(TCreateKind::Clone, source); }

  TCustomSysObject(const TCustomSysObject&) = delete;
  TCustomSysObject& operator=(const TCustomSysObject&) = delete;
  // A member of a list leaves it with the olaBeforeDelete and olaDeleted
  // notifications; the object's own handlers get oaDestroy last. Exceptions
  // of handlers cannot leave a destructor and are dropped here.
  virtual ~TCustomSysObject();

  // The kind string of the class ("Service", "Area", ...).
  virtual const char* ClassTypeName() const = 0;
  // True for classes with a configuration section.
  virtual bool HasCustomData() const { return false; }
  // A new object of the same class, made the given way (a clone of this one
  // for TCreateKind::Clone).
  virtual std::unique_ptr<TCustomSysObject> NewInstance(TCreateKind kind) = 0;

  int32_t ID() const { return id_; }
  const std::string& Name() const { return name_; }
  const std::string& TypeName() const { return type_name_; }
  uint8_t OwnerServiceID() const { return owner_service_id_; }
  bool Enabled() const { return enabled_; }
  bool ExtraFlag() const { return extra_flag_; }
  const Variant& Description() const { return description_; }
  uint8_t ExtraByte1() const { return extra_byte1_; }
  uint8_t ExtraByte2() const { return extra_byte2_; }
  uint8_t LocalByte() const { return local_byte_; }
  const std::string& Caption() const { return caption_; }
  // Caption, or TypeName while the caption is the "Unknown object" text.
  std::string GetDisplayName() const;

  // Setters follow the change pattern: nothing when the value is unchanged;
  // a read-only object refuses with EBugCheckError.
  virtual void SetID(int32_t value);
  virtual void SetName(const std::string& value);
  virtual void SetEnabled(bool value);
  virtual void SetExtraFlag(bool value);
  virtual void SetDescription(const Variant& value);
  virtual void SetExtraByte1(uint8_t value);
  virtual void SetExtraByte2(uint8_t value);
  virtual void SetLocalByte(uint8_t value);
  virtual void SetTypeName(const std::string& value);
  // Ignored here: a received caption does not replace the class caption.
  virtual void SetCaption(const std::string& value);
  virtual void SetOwnerServiceID(uint8_t value);

  bool ReadOnly() const { return read_only_; }
  bool IsClone() const { return is_clone_; }
  bool Loading() const { return loading_; }
  bool Owned() const { return owned_; }
  bool CreatedReadOnly() const { return created_read_only_; }
  bool Loaded() const { return loaded_; }
  bool CustomReceived() const { return custom_received_; }
  bool Restoring() const { return restoring_; }
  // Owned objects, or loaded ones that carried their custom section when
  // their class has one.
  bool IsComplete() const;
  // The applier working on the object (read by other appliers while they wait).
  const void* Busy() const { return busy_.load(); }
  void SetBusy(const void* applier) { busy_.store(applier); }
  bool FromCommand() const { return from_command_; }
  void SetFromCommand(bool value) { from_command_ = value; }
  // The list the object belongs to (for a clone, its source's list).
  TSysObjectList* List() const { return list_; }
  int32_t UpdateCount() const { return update_count_; }

  // Writes the record at the buffer's position (a subclass may rebuild its
  // configuration first, hence not const).
  void SaveToBuffer(TBufferProtocol& buffer);
  // Reads one record. The frame is checked first: a truncated or garbled
  // record raises EBufferError before the object is touched. A failure inside
  // a section restores the object from a snapshot and re-raises.
  void LoadFromBuffer(TBufferProtocol& buffer);
  // Copies Source's record into this object inside one update bracket.
  void Assign(TCustomSysObject& source);

  // Checks the record at the position without consuming or allocating;
  // EBufferError names what is wrong.
  static TSysObjectRecordFrame CheckRecord(TBufferProtocol& buffer);
  // Moves past the record at the position after checking its frame.
  static void SkipRecord(TBufferProtocol& buffer);

  void BeginUpdate();
  // Number of changes made inside the bracket; the outermost end sends one
  // oaChanged when anything changed.
  int32_t EndUpdate();
  void CancelUpdate();
  void BeginStatusUpdate();
  int32_t EndStatusUpdate();

  // Handlers run newest first on the thread that makes the change; the token
  // unregisters them.
  int RegisterHandler(TSOActionEvent handler);
  void UnregisterHandler(int token);
  int RegisterStatusHandler(TSOActionEvent handler);
  void UnregisterStatusHandler(int token);
  void Notify(TObjectAction action);
  void NotifyStatus(TObjectAction action);

 protected:
  TCustomSysObject();

  // The configuration section. ReadCustom may not read past Size bytes.
  virtual void WriteCustom(TBufferProtocol& buffer) = 0;
  virtual void ReadCustom(TBufferProtocol& buffer, int32_t size) = 0;
  // The status section; empty in the base.
  virtual void WriteStatus(TBufferProtocol& buffer);
  virtual void ReadStatus(TBufferProtocol& buffer, int32_t size);
  // Sets the status fields to their defaults.
  virtual void SetDefaults() {}

  // The change pattern around a configuration field.
  void BeforeChange();
  void AfterChange();
  virtual void CheckWritable() const;
  virtual void DoBeforeChange();
  virtual void DoChanged();
  // The status pattern around a status field.
  void BeforeStatusChange();
  void AfterStatusChange();
  virtual void DoStatusChanging();
  virtual void DoStatusChanged();

  // Assigns Value to Field inside the change (status) pattern when it differs.
  template <class T, class V>
  void SetField(T& field, const V& value) {
    if (field == value) return;
    BeforeChange();
    field = value;
    AfterChange();
  }
  template <class T, class V>
  void SetStatusField(T& field, const V& value) {
    if (field == value) return;
    BeforeStatusChange();
    field = value;
    AfterStatusChange();
  }

  void SetCaptionField(const std::string& value) { caption_ = value; }
  // Runs once the object is made, after SetDefaults.
  virtual void AfterConstruction() {}
  void ClearReadOnly() { read_only_ = false; }

 private:
  friend class TSysObjectList;
  struct Handler {
    int token;
    TSOActionEvent event;
  };

  void Construct(TCreateKind kind, TCustomSysObject* source);
  void ReadRecord(TBufferProtocol& buffer, const TSysObjectRecordFrame& frame);
  void ReadSection(TBufferProtocol& buffer, int32_t start, int32_t size, bool custom);
  void ListNotify(TObjectAction action);
  static void CallHandlers(std::vector<Handler> handlers, TCustomSysObject* object, TObjectAction action);

  int32_t id_ = 0;
  std::string name_;
  std::string type_name_;
  uint8_t owner_service_id_ = 0;
  bool enabled_ = true;
  bool extra_flag_ = false;
  Variant description_;
  uint8_t extra_byte1_ = 1;
  uint8_t extra_byte2_ = 4;
  uint8_t local_byte_ = 4;
  std::string caption_ = kUnknownCaption;

  std::vector<Handler> handlers_;
  std::vector<Handler> status_handlers_;
  int next_token_ = 1;

  bool read_only_ = false;
  bool is_clone_ = false;
  bool loading_ = false;
  std::atomic<const void*> busy_{nullptr};
  bool from_command_ = false;
  bool restoring_ = false;
  bool owned_ = false;
  bool created_read_only_ = false;
  bool loaded_ = false;
  bool custom_received_ = false;
  bool changed_in_update_ = false;
  int32_t update_count_ = 0;
  int32_t change_count_ = 0;
  bool status_changed_ = false;
  int32_t status_update_count_ = 0;
  int32_t status_change_count_ = 0;
  TSysObjectList* list_ = nullptr;
};

// The boilerplate of a concrete class: its kind string and its virtual
// constructor. A subclass puts it first in its body, gives itself a protected
// default constructor that sets its caption (SetCaptionField) and field
// defaults, and overrides WriteCustom and ReadCustom (HasCustomData when it
// has configuration; SetDefaults, WriteStatus and ReadStatus when it has
// status). Its setters use SetField or SetStatusField. Objects are made with
// TCustomSysObject::Create<T>() (CreateOwned, CreateReadOnly, CreateClone) or
// by type name through a TSysObjectFactory.
#define ZK_SYS_OBJECT_CLASS(Class, Kind)                                                      \
 public:                                                                                      \
  static constexpr const char* kTypeName = Kind;                                              \
  const char* ClassTypeName() const override { return kTypeName; }                            \
  std::unique_ptr<TCustomSysObject> NewInstance(TCreateKind kind) override {            \
    return TCustomSysObject::Create<Class>(kind, kind == TCreateKind::Clone ? this : nullptr); \
  }                                                                                           \
                                                                                              \
 protected:                                                                                   \
  friend class TCustomSysObject;
