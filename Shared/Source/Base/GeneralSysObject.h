#pragma once
// An object of another service mirrored unread: its custom and status
// sections are held as raw bytes and written back as they came, and its
// received caption is kept. Also the probe into which a service reads an
// incoming record before it decides which class to create.

#include "BufferProtocol.h"
#include "CustomSysObject.h"

class TGeneralSysObject : public TCustomSysObject {
  ZK_SYS_OBJECT_CLASS(TGeneralSysObject, "SysObject")

 public:
  bool HasCustomData() const override { return true; }
  void SetCaption(const std::string& value) override;
  const TBufferProtocol& CustomBytes() const { return custom_; }
  const TBufferProtocol& StatusBytes() const { return status_; }

 protected:
  TGeneralSysObject() = default;
  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;
  // Empties the held status bytes.
  void SetDefaults() override;
  // A mirror is never read-only.
  void AfterConstruction() override { ClearReadOnly(); }

 private:
  TBufferProtocol custom_{64};
  TBufferProtocol status_{32};
};
