#pragma once
// The "Link" property of a plan control: the object ID of a client object
// (-1: none) and the object it resolved to. The property follows the
// object's notifications (every status change runs OnLinkChanged) and lets
// go of it when the object or the property goes. While its control belongs
// to a plan view, the property is in that view's link registry, so a reload
// of the client objects resolves it again. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "VektValueProps.h"

class TCustomSysObject;
class TVektControl;

class TVektLinkProp : public TIntProp {
 public:
  TVektLinkProp(TPropList* list, const std::string& name);
  ~TVektLinkProp() override;
  std::string ClassName() const override { return "TVektLinkProp"; }

  // Resolves the value through the control's view: attaches to the object
  // of that ID when LinkClass accepts it, else detaches; then the
  // link-changed step.
  void Resolve();
  // Lets go of the object without the link-changed step.
  void Detach();
  TCustomSysObject* LinkedObject() const { return linked_; }
  // Moves the property into Control's view's registry (null: out of it).
  void SetLinkControl(TVektControl* control);
  TVektControl* LinkControl() const { return control_; }

  // True for an object of the class this control shows.
  std::function<bool(TCustomSysObject*)> LinkClass;
  std::function<void()> OnLinkChanged;
  std::function<void()> OnEditModeChanged;

 private:
  void Attach(TCustomSysObject* object);
  void LinkChanged();

  TCustomSysObject* linked_ = nullptr;
  int handler_ = 0;
  int status_handler_ = 0;
  TVektControl* control_ = nullptr;
  // Handlers hold a weak reference: a notification already on its way when
  // the property goes finds it gone.
  std::shared_ptr<TVektLinkProp*> self_;
};
