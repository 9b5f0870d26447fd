#pragma once
// The path control: figures of straight and cubic Bezier segments, stored
// relative to the control in document units, with a brush for closed
// figures, a pen and line caps at the ends of open figures. The control's
// rectangle follows the bounds of its path. Also the target of the shape
// conversions and the base of the connector. GUI thread only.

#include "VektControl.h"

class TBrushProp;
class TDataProp;
class TLineCapProp;
class TPenProp;

class TVektCurve : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void Transform(const TVektTransformParams& params) override;
  void MirrorTransformPoints(bool horizontal, bool vertical) override;
  void GetCreateInfo(TVektCreateInfo& info) override;
  bool MovePathPoint(int index, TPoint delta, bool smooth, bool symmetric, const TSelectedArray* selected) override;
  bool MovePathSegment(int index, int nextIndex, double t, TPoint delta) override;
  void DoNotify(uint8_t notify) override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void BeginGroupTransform(TPoint origin) override;
  void EndGroupTransform() override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TPoint GetAnchorPoint() override;
  TPoint GetDefaultLinkPoint(int index) override;
  int GetDefaultLinkPointCount() override;
  TPoint GetPoint(int index) override;
  void SetPoint(int index, TPoint p) override;
  TPointType GetPointType(int index) override;
  void SetPointType(int index, TPointType type) override;
  int GetPointCount() override { return static_cast<int>(points_.size()); }
  bool GetIsSolid() override;
  void SetIsSolid(bool v) override;
  const TPathInfo* GetPathInfo() override;
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  bool EndUpdate() override;
  int InsertPoint(int index, TPoint p) override;
  int InsertCurvePoints(int index, TPoint p, TPoint c1, TPoint c2) override;
  void DeletePoint(int index) override;
  int InsertNearestPoint(TPoint p) override;
  void SetPointsInfo(const TPointArray& points, const TPointTypeArray& types) override;
  void GetPointsInfo(TPointArray& points, TPointTypeArray& types) override;
  bool EditPoints(TPathEditFunc func, const TSelectedArray& selected, const TPathEditDelta& delta) override;
  bool IsPointsEditable(const TSelectedArray* selected) override;
  bool FlattenCurve(double tolerance) override;
  bool FindNearestPoint(TPoint p, TNearestPoint& nearest) override;
  // With Strict, a found segment must also lie within 4 pixels plus half
  // the pen of P.
  bool FindNearestPathSegment(TPoint p, TNearestPoint& nearest, bool allowOutside, bool strict) override;
  bool IsPointInside(int32_t x, int32_t y) override;

  // One points undo step of the control.
  virtual void PointsChanging();
  // The path changed: the rectangle follows its bounds (outside updates
  // and loading), IsSolid follows the last figure, fnEditPoints.
  virtual void PointsChanged();

  TBrushProp* BrushProp() const { return brush_; }
  TPenProp* PenProp() const { return pen_; }
  TLineCapProp* BeginCapProp() const { return beginCap_; }
  TLineCapProp* EndCapProp() const { return endCap_; }
  const TPointArray& Points() const { return points_; }
  const TPointTypeArray& Types() const { return types_; }

  // The PathPoints value: int32 n, n points, n type bytes.
  static std::string EncodePathPoints(const TPointArray& points, const TPointTypeArray& types);

 protected:
  TBrushProp* brush_ = nullptr;
  TPenProp* pen_ = nullptr;
  TLineCapProp* beginCap_ = nullptr;
  TLineCapProp* endCap_ = nullptr;
  TBoolProp* isSolid_ = nullptr;
  TDataProp* oldPoints_ = nullptr;
  TDataProp* pathPoints_ = nullptr;

  TPointArray points_;
  TPointTypeArray types_;
  TPathInfo info_;
  bool infoDirty_ = true;
  bool creationFit_ = false;
  bool fitting_ = false;
  TPointArray snapshot_;

 private:
  void ReadOldPoints(const TVektValue& value);
  void ReadPathPoints(const TVektValue& value);
  bool LayerMoveable() const;
  // Points scaled by the ratios of two sizes (0 where the old one is below Min).
  void ScalePoints(const TPointArray& from, TRect oldRect, TRect newRect, int32_t min);
};
