#pragma once
// Properties whose value names another object of the document: the layer a
// control lies on, the scheme a control refers to, a link to another control
// (or one of its properties), and a link to a point of another control (the
// ends of a connector). Links follow their target through notification
// links; they are saved as link names and applied after the whole document
// loaded (flag 0x80).

#include <cstdint>
#include <memory>
#include <string>

#include "NotifyLink.h"
#include "VektTypes.h"
#include "VektValueProps.h"

class TVektControl;
class TVektCustomScheme;
class TVektSchemes;

// The layer by name; the text follows the control's layer.
class TLayerProp : public TStrProp {
 public:
  TLayerProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TLayerProp"; }
  void SetValue(const std::string& name) override;
  void GetValue(std::string& s) override;
  void GetEnumList(std::vector<std::string>& strings) override;

 private:
  TVektControl* OwnerControl() const;
};

// The identifier of a referenced scheme (0: none).
class TSchemeRefProp : public TCustomProp {
 public:
  TSchemeRefProp(TPropList* list, const std::string& name);
  std::string ClassName() const override { return "TSchemeRefProp"; }
  // The schemes root of the owner control's scheme, or null.
  virtual TVektSchemes* GetSchemes();
  void GetEnumList(std::vector<std::string>& strings) override;
  void GetDisplayValue(std::string& text) override;
  TVektValue GetPropValue(const std::string& subPropName) override;
  // Stored without the change protocol: no undo step, no notification.
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;
  // The scheme of the owner's panel with the identifier, or null.
  TVektCustomScheme* GetScheme();
  void Jump();
  uint32_t SchemeId() const { return id_; }

 private:
  TVektControl* OwnerControl() const;
  uint32_t id_ = 0;
};

class TLinkProp : public TCustomProp {
 public:
  TLinkProp(TPropList* list, const std::string& name);
  ~TLinkProp() override;
  std::string ClassName() const override { return "TLinkProp"; }

  virtual bool SetLink(TVektControl* control, TCustomProp* prop);
  virtual void LinkNotify(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info);
  virtual void LinkFree(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info);

  std::string GetLinkName();
  void SetLinkName(const std::string& name);
  void SetLinkedControl(TVektControl* control);
  TVektControl* LinkedControl() const { return control_; }
  TCustomProp* LinkedProp() const { return prop_; }
  bool IsLinked() const { return control_ != nullptr; }

  void GetDisplayValue(std::string& text) override { text = GetLinkName(); }
  void SetDisplayValue(const std::string& text) override;
  TVektValue GetPropValue(const std::string& subPropName) override;
  void SetPropValue(const std::string& subPropName, const TVektValue& value) override;

  // The target's notifications, after the property's own handling.
  TNotifyLink::TEvent OnNotify;
  TNotifyLink::TEvent OnFreeNotify;

 protected:
  TVektControl* OwnerControl() const;
  TNotifyLink* Link() { return link_.get(); }

 private:
  bool CrossPanel() const;
  std::string cachedName_;
  bool stale_ = true;
  bool cachedCross_ = false;
  TVektControl* control_ = nullptr;
  TCustomProp* prop_ = nullptr;
  std::unique_ptr<TNotifyLink> link_;
};

// A connector end: a point (absolute document units) registered with the
// target control, which moves it when it moves.
class TLinkPointProp : public TLinkProp {
 public:
  // Raises Exception "Can't create link prop" unless List belongs to a control.
  TLinkPointProp(TPropList* list, const std::string& name);
  ~TLinkPointProp() override;
  std::string ClassName() const override { return "TLinkPointProp"; }
  bool SetLink(TVektControl* control, TCustomProp* prop) override;
  void LinkNotify(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info) override;
  void SetLinkPoint(TPoint p);
  TPoint LinkPoint() const { return point_; }
  const TRect& TargetRect() const { return targetRect_; }

 private:
  TVektControl* ownerControl_;
  TPoint point_;
  TPoint lastPassed_;
  TRect targetRect_;
};
