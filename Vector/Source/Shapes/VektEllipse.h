#pragma once
// An ellipse, or an arc or pie between two angles (thousandths of a degree,
// counter-clockwise from the positive x axis, y pointing down; equal angles
// draw the whole ellipse). While the angles differ the control is sized to
// the arc's bounds and keeps the full ellipse as its axes rectangle
// (arc-axes mode); the two arc end points are its editable points.
// TVektArc is the same shape under a second class name. GUI thread only.

#include <QRegion>

#include "VektControl.h"

class TBrushProp;
class TPenProp;
struct THistoryActionClass;

class TVektEllipse : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);

  void CreateProperties() override;
  void ControlCreate() override;
  void Transform(const TVektTransformParams& params) override;
  void MirrorTransformPoints(bool horizontal, bool vertical) override;
  TVektControl* CreateCurveControl() override;
  void DoNotify(uint8_t notify) override;
  void Paint(TVektCanvas& canvas, const TRect& paintRect) override;
  void BeginGroupTransform(TPoint origin) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  TPoint GetAnchorPoint() override;
  TPoint GetDefaultLinkPoint(int index) override;
  int GetDefaultLinkPointCount() override { return 5; }
  TPoint GetPoint(int index) override;
  void SetPoint(int index, TPoint p) override;
  TPointType GetPointType(int index) override;
  int GetPointCount() override { return 2; }
  const TPathInfo* GetPathInfo() override { return &info_; }
  TRect GetRefreshRect(int32_t refX, int32_t refY) override;
  bool EditPoints(TPathEditFunc func, const TSelectedArray& selected, const TPathEditDelta& delta) override;
  bool IsPointsEditable(const TSelectedArray* selected) override;
  bool IsPointInside(int32_t x, int32_t y) override;

  // Angle changes (and, in arc-axes mode, size changes) are undone through
  // ArcAxes, which carries the whole arc: one action on it replaces theirs.
  virtual void PropHistoryAction(TCustomProp* prop, const THistoryActionClass*& actionClass);
  virtual bool IsGeometryProp(TCustomProp* prop);
  // Sizes the control to the arc's bounds (arc-axes mode only).
  virtual void FitToArc();
  virtual void SetArcAxesMode(bool value);
  // "L;T;R;B;Begin;End": the axes in absolute document units and the angles.
  virtual void GetArcAxesText(std::string& text);
  virtual void SetArcAxesText(const std::string& text);

  // The elliptic area in client rectangle R (the ellipse's own rules: one
  // pixel in from the left and top for pens wider than one pixel). The
  // caller owns the region.
  QRegion CreateRegion(const TRect& r);

  int32_t GetBeginAngle() const;
  int32_t GetEndAngle() const;
  void SetBeginAngle(int32_t v);
  void SetEndAngle(int32_t v);
  bool ArcAxesMode() const { return arcAxesMode_; }
  // The axes rectangle relative to the control (the control's own while
  // arc-axes mode is off).
  TRect AxesRect() const;
  TBrushProp* BrushProp() const { return brush_; }
  TPenProp* PenProp() const { return pen_; }

  // Angle a (thousandths of a degree) brought into 0..359999.
  static int32_t NormalizeAngle(int64_t a);
  // The point of angle A on the ellipse of Axes.
  static TPoint PointOfAngle(const TRect& axes, int32_t a);
  // The angle of P seen from the centre of Axes.
  static int32_t AngleOfPoint(const TRect& axes, TPoint p);

 protected:
  // Recomputes the end points from the angles; Refit sizes the control to
  // the arc afterwards.
  void UpdatePoints(bool refit);
  // One undo step of ArcAxes in the control's history.
  void RecordArcAxes();
  // The end points converted to client pixels for a control at Origin.
  TPoint ToClient(TPoint p, TPoint origin, int32_t scale);

  TBrushProp* brush_ = nullptr;
  TPenProp* pen_ = nullptr;
  TIntProp* beginAngle_ = nullptr;
  TIntProp* endAngle_ = nullptr;
  TStrProp* arcAxes_ = nullptr;

  TPointArray points_{TPoint{}, TPoint{}};
  TPointTypeArray types_{ptNode, ptEndNode};
  TPathInfo info_;
  bool arcAxesMode_ = false;
  TRect axes_;
  TRect axesSnapshot_;
  bool reentry_ = false;
  bool noRefit_ = false;
  bool created_ = false;
  bool loaded_ = false;
  bool keepAxes_ = false;
};

class TVektArc : public TVektEllipse {
 public:
  VEKT_CONTROL_CLASS(TVektEllipse);
};
