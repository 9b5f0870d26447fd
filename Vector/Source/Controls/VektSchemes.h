#pragma once
// The document tree's structural controls: TVektCustomScheme (a page whose
// children are the drawable controls), TVektScheme (a page with a
// background), TVektSchemes (the document root, one per panel, ID 1), and
// TPaintOrder, which sorts a scheme's children by layer for painting and
// hit testing: later layers paint over earlier ones whatever the child
// order.

#include <string>
#include <vector>

#include "VektLayers.h"

class TBackgroundOptionsProp;
class TBrushProp;
class TPictureProp;

// For every layer of the panel a doubly linked list of the scheme's
// children on it, in child order. Indexes are child indexes; -1 ends.
struct TPaintOrder {
  struct TLayerRef {
    int32_t First = -1;
    int32_t Last = -1;
  };
  struct TControlRef {
    int32_t Next = -1;
    int32_t Prev = -1;
    TVektControl* Control = nullptr;  // null for a child left out
  };
  std::vector<TLayerRef> Layers;
  std::vector<TControlRef> Controls;
};

void InitPaintOrder(TPaintOrder& order);
void ClearPaintOrder(TPaintOrder& order);

class TVektCustomScheme : public TVektServiceControl {
 public:
  VEKT_CONTROL_CLASS(TVektServiceControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void PaintAll(TVektCanvas& canvas, int32_t x, int32_t y) override;
  // The paint order walked backwards over visible, selectable layers.
  TVektControl* ControlAtPoint(int32_t x, int32_t y) override;
  void PropBeforeChanged(TPropList* sender, TCustomProp* prop) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;

  // Always true. A child whose layer is not in the layers root is left out.
  bool GetPaintOrder(TPaintOrder& order);
  void SetDefault(bool value);
  bool GetDefault() const;

 protected:
  TBoolProp* default_ = nullptr;

 private:
  TRenameGuard rename_;
  bool switching_ = false;
};

class TVektScheme : public TVektCustomScheme {
 public:
  VEKT_CONTROL_CLASS(TVektCustomScheme);

  void CreateProperties() override;
  void ControlCreate() override;
  void Paint(TVektCanvas& canvas, const TRect& rect) override;
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;

  TBrushProp* Brush() const { return brush_; }
  TPictureProp* Picture() const { return picture_; }

 private:
  TBrushProp* brush_ = nullptr;
  TPictureProp* picture_ = nullptr;
  TBackgroundOptionsProp* background_ = nullptr;
};

class TVektSchemes : public TVektRootControl {
 public:
  VEKT_CONTROL_CLASS(TVektRootControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;

  TVektCustomScheme* GetScheme(int index) const { return static_cast<TVektCustomScheme*>(Children(index)); }
  TIntProp* VersionProp() const { return version_; }
  TIntProp* ConnectorsMinGapProp() const { return minGap_; }

 protected:
  const TVektControlClass* ChildClass() const override { return &TVektCustomScheme::Class; }
  uint8_t ListNotify() const override { return fnSchemes; }
  TVektControl* ActiveChild() const override { return owner_ ? owner_->ActiveScheme() : nullptr; }
  void SetActiveChild(TVektControl* child) override { owner_->SetActiveScheme(static_cast<TVektCustomScheme*>(child)); }

 private:
  TIntProp* version_ = nullptr;
  TIntProp* minGap_ = nullptr;
  TBoolProp* linkToPoint_ = nullptr;
};
