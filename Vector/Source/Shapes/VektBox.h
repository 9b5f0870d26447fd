#pragma once
// A rectangle with optionally rounded corners (Roundness: the diameter of
// the rounding, document units), filled by its brush and outlined by its
// pen. Also the base of the text control. GUI thread only.

#include <QRegion>
#include <functional>

#include "VektControl.h"

class TBrushProp;
class TPenProp;

class TVektBox : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void Transform(const TVektTransformParams& params) override;
  TVektControl* CreateCurveControl() override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TPoint GetAnchorPoint() override;
  TPoint GetDefaultLinkPoint(int index) override;
  int GetDefaultLinkPointCount() override;
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  bool IsPointInside(int32_t x, int32_t y) override;

  // The box's area in client rectangle R; for a hit test widened by the
  // pen, and only the outline band when the brush is clear (unless hit as
  // filled). The caller owns the region.
  QRegion CreateRegion(const TRect& r, bool forHitTest);

  TBrushProp* BrushProp() const { return brush_; }
  TPenProp* PenProp() const { return pen_; }
  TIntProp* RoundnessProp() const { return roundness_; }
  int32_t GetRoundness() const;
  void SetRoundness(int32_t v);

 protected:
  TBrushProp* brush_ = nullptr;
  TPenProp* pen_ = nullptr;
  TIntProp* roundness_ = nullptr;
  // A text box is hit over its whole area.
  bool hitAsFilled_ = false;

 private:
  bool HitsRegion(const TRect& r, int64_t x, int64_t y);
};

// Builds a curve with Source's properties on Source's panel, parent and
// layer, and hands it to Fill (which sets its points) inside its update; the
// curve is freed when anything throws.
class TVektCurve;
TVektCurve* NewCurveFrom(TVektControl* source, const std::function<void(TVektCurve*)>& fill);
