#pragma once
// A regular polygon of Sides vertices (3..1000) turned by Angle degrees and
// stretched to fill the control's rectangle. Its vertices are the link
// points connector ends snap to; it offers no editable points.
// GUI thread only.

#include <QRegion>
#include <utility>
#include <vector>

#include "VektControl.h"

class TBrushProp;
class TPenProp;

class TVektRegularPolygon : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  // Sides beyond this would only cost memory: no screen shows them apart.
  static constexpr int32_t kMaxSides = 1000;

  void CreateProperties() override;
  void ControlCreate() override;
  void Transform(const TVektTransformParams& params) override;
  TVektControl* CreateCurveControl() override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TPoint GetAnchorPoint() override;
  TPoint GetDefaultLinkPoint(int index) override;
  int GetDefaultLinkPointCount() override { return static_cast<int>(vertices_.size()); }
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  bool IsPointInside(int32_t x, int32_t y) override;

  // The polygon in client rectangle R (winding fill); for a hit test
  // widened by the pen, and only the outline band when the brush is clear
  // and the panel does not select as filled. The caller owns the region.
  QRegion CreateRegion(const TRect& r, bool forHitTest);

  int32_t GetSides() const;
  void SetSides(int32_t v);
  int32_t GetAngle() const;
  void SetAngle(int32_t v);
  // Vertices in document units relative to the control.
  const TPointArray& Vertices() const { return vertices_; }
  TBrushProp* BrushProp() const { return brush_; }
  TPenProp* PenProp() const { return pen_; }

 private:
  void CalcUnitPolygon();
  // The unit polygon stretched into R.
  TPointArray VerticesIn(const TRect& r) const;
  void UpdateVertices();

  TBrushProp* brush_ = nullptr;
  TPenProp* pen_ = nullptr;
  TIntProp* angle_ = nullptr;
  TIntProp* sides_ = nullptr;
  std::vector<std::pair<double, double>> unit_;
  double unitWidth_ = 0, unitHeight_ = 0;
  TPointArray vertices_;
  TPointTypeArray types_;
};
