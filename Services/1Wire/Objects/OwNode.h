#pragma once
// A 1-Wire sensor on a controller's bus, named by its 64-bit ROM number
// (16 hex digits, family byte first): its controller, alarm limits, polling
// interval and logging settings; the status carries its flags and its last
// reading.
//
// Ownership: once linked, a node belongs to its controller, which destroys
// it when it goes; a node being destroyed leaves its controller's list.

#include <cstdint>
#include <string>

#include "OwObject.h"
#include "Variant.h"

class TOwController;

class TOwNode : public TOwObject {
  ZK_SYS_OBJECT_CLASS(TOwNode, "Node")

 public:
  // Status flags.
  enum : uint8_t {
    kEnabled = 0x01,
    kOnline = 0x02,
    kAlarm = 0x04,
    kRomCrcInvalid = 0x10,
    kFamilyNotSupported = 0x20,
  };

  ~TOwNode() override;

  int32_t ControllerID() const { return controller_id_; }
  const std::string& Rom() const { return rom_; }
  uint8_t Status() const { return status_; }
  const Variant& Value() const { return value_; }
  const Variant& ValueMin() const { return value_min_; }
  const Variant& ValueMax() const { return value_max_; }
  bool Alarm() const { return alarm_; }
  // Minutes; 0 never reads the node.
  uint16_t PollingInterval() const { return polling_interval_; }
  uint8_t LogMode() const { return log_mode_; }
  const std::string& Unit() const { return unit_; }
  double Threshold() const { return threshold_; }
  // The linked controller; none while unlinked and for clones.
  TOwController* Controller() const { return controller_; }

  // Leaves the old controller and, unless a clone, joins the first
  // registered controller with that object ID.
  void SetControllerID(int32_t value);
  // 16 characters; others raise EDisplayError "Invalid rom length".
  virtual void SetRom(const std::string& value);
  // Null or a floating-point Variant; others raise EDisplayError.
  virtual void SetValueMin(const Variant& value);
  virtual void SetValueMax(const Variant& value);
  virtual void SetPollingInterval(uint16_t value) { SetField(polling_interval_, value); }
  // Both in one status update when either differs.
  virtual void SetStatus(uint8_t status, const Variant& value);
  void SetAlarm(bool value) { SetField(alarm_, value); }
  void SetLogMode(uint8_t value) { SetField(log_mode_, value); }
  void SetUnit(const std::string& value) { SetField(unit_, value); }
  void SetThreshold(double value) { SetField(threshold_, value); }

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TOwNode();
  void SetDefaults() override { SetStatus(0, Variant::Null()); }
  // Raises unless Value is Null or floating point.
  static void CheckLimit(const Variant& value);

 private:
  friend class TOwController;

  int32_t controller_id_ = 0;
  std::string rom_ = "0000000000000000";
  uint8_t status_ = 0;
  Variant value_ = Variant::Null();
  Variant value_min_ = Variant::Null();
  Variant value_max_ = Variant::Null();
  bool alarm_ = false;
  uint16_t polling_interval_ = 5;
  uint8_t log_mode_ = 0;
  std::string unit_;
  double threshold_ = 0;
  TOwController* controller_ = nullptr;
};
