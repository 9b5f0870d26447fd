#pragma once
// The structural controls of the layers tree: TVektLayer names a layer
// whose settings govern the controls on it (visible, selectable, moveable,
// resizable, read-only, transparency); TVektLayers is the layers root, one
// per panel, whose children are layers with distinct names.

#include <string>

#include "VektRootControl.h"
#include "VektServiceControl.h"

class TVektLayer : public TVektServiceControl {
 public:
  VEKT_CONTROL_CLASS(TVektServiceControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void Invalidate() override;
  void PropBeforeChanged(TPropList* sender, TCustomProp* prop) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;

  bool Moveable() const;
  bool Resizable() const;
  bool ReadOnly() const;
  void SetMoveable(bool v);
  void SetResizable(bool v);
  void SetReadOnly(bool v);

 private:
  TBoolProp* moveable_ = nullptr;
  TBoolProp* resizable_ = nullptr;
  TBoolProp* readOnly_ = nullptr;
  TRenameGuard rename_;
};

class TVektLayers : public TVektRootControl {
 public:
  VEKT_CONTROL_CLASS(TVektRootControl);

  void ControlCreate() override;

  TVektLayer* NewLayer();
  TVektLayer* GetLayer(int index) const { return static_cast<TVektLayer*>(Children(index)); }
  // Exact, case-sensitive; null when absent.
  TVektLayer* ByName(const std::string& name) const;

 protected:
  const TVektControlClass* ChildClass() const override { return &TVektLayer::Class; }
  uint8_t ListNotify() const override { return fnLayers; }
  TVektControl* ActiveChild() const override { return owner_ ? owner_->ActiveLayer() : nullptr; }
  void SetActiveChild(TVektControl* child) override { owner_->SetActiveLayer(static_cast<TVektLayer*>(child)); }
};

