#include "VektLinkProp.h"

#include "CustomSysObject.h"
#include "Debug.h"
#include "VektControl.h"
#include "ZelkorVektPanel.h"

TVektLinkProp::TVektLinkProp(TPropList* list, const std::string& name)
    : TIntProp(list, name), self_(std::make_shared<TVektLinkProp*>(this)) {
  SetFlags(pfNoRepaint);
}

TVektLinkProp::~TVektLinkProp() {
  OnLinkChanged = nullptr;
  OnEditModeChanged = nullptr;
  Detach();
  SetLinkControl(nullptr);
  *self_ = nullptr;
}

void TVektLinkProp::SetLinkControl(TVektControl* control) {
  auto* old_view = control_ ? dynamic_cast<TZelkorVektPanel*>(control_->Owner()) : nullptr;
  auto* new_view = control ? dynamic_cast<TZelkorVektPanel*>(control->Owner()) : nullptr;
  if (old_view) old_view->UnregisterLink(this);
  control_ = control;
  if (new_view) new_view->RegisterLink(this);
}

void TVektLinkProp::Resolve() {
  const int32_t id = GetValue();
  auto* view = control_ ? dynamic_cast<TZelkorVektPanel*>(control_->Owner()) : nullptr;
  TCustomSysObject* object = nullptr;
  if (id != -1 && view != nullptr && view->FindClientObject) object = view->FindClientObject(id);
  if (object != nullptr && LinkClass && !LinkClass(object)) {
    // Another kind of object under this ID (a zone ID on a partition).
    object = nullptr;
  }
  if (object != linked_) {
    Detach();
    if (object != nullptr) Attach(object);
  }
  LinkChanged();
}

void TVektLinkProp::Attach(TCustomSysObject* object) {
  linked_ = object;
  std::weak_ptr<TVektLinkProp*> weak = self_;
  auto handler = [weak](TCustomSysObject* sender, TObjectAction action) {
    std::shared_ptr<TVektLinkProp*> alive = weak.lock();
    if (!alive || *alive == nullptr) return;
    TVektLinkProp* self = *alive;
    if (self->linked_ != sender) return;
    if (action == oaChanged) {
      self->LinkChanged();
    } else if (action == oaDestroy || action == olaDeleted) {
      self->Detach();
    }
  };
  handler_ = object->RegisterHandler(handler);
  status_handler_ = object->RegisterStatusHandler(handler);
}

void TVektLinkProp::Detach() {
  if (linked_ == nullptr) return;
  linked_->UnregisterHandler(handler_);
  linked_->UnregisterStatusHandler(status_handler_);
  linked_ = nullptr;
}

void TVektLinkProp::LinkChanged() {
  if (linked_ != nullptr && control_ != nullptr && control_->GetName() != linked_->Name()) {
    try {
      control_->SetName(linked_->Name());
    } catch (const std::exception& e) {
      DebugWriteFmt("Plan control not renamed to \"%s\": %s", linked_->Name().c_str(), e.what());
    }
  }
  if (OnLinkChanged) OnLinkChanged();
}
