#pragma once
// A curve whose two ends can be linked to points of other controls. When a
// linked control moves, resizes or moves its link points the connector
// recomputes its route: a straight line, or an orthogonal route of
// horizontal and vertical segments keeping a gap around the controls. A
// linked connector is geometry-locked (it moves only by rerouting) except
// while a selection holding everything it links to moves it along. Editing
// an orthogonal route by hand keeps it straight-angled and turns RerouteMode
// from Always to Never, which preserves the hand-made route.
// GUI thread only.

#include "ConnectorRouting.h"
#include "VektCurve.h"

class TEnumProp;
class TLinkPointProp;

class TVektConnector : public TVektCurve {
 public:
  VEKT_CONTROL_CLASS(TVektCurve);

  void CreateProperties() override;
  void ControlCreate() override;
  void ControlDestroy() override;
  void Transform(const TVektTransformParams& params) override;
  void MirrorTransformPoints(bool horizontal, bool vertical) override;
  void SetDocRect(const TRect& rect) override;
  void BeginResize() override;
  void EndResize() override;
  // Recomputes the route when the panel's gap applies (MinimalGap 0).
  void Reroute() override;
  void GetCreateInfo(TVektCreateInfo& info) override;
  bool MovePathPoint(int index, TPoint delta, bool smooth, bool symmetric, const TSelectedArray* selected) override;
  bool MovePathSegment(int index, int nextIndex, double t, TPoint delta) override;
  void DoNotify(uint8_t notify) override;
  void PropChanged(TPropList* sender, TCustomProp* prop) override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  void GetLinkProps(TCustomProp*& linkA, TCustomProp*& linkB) override;
  void EndPointsEdit() override;
  int InsertPoint(int index, TPoint p) override;
  void DeletePoint(int index) override;
  int InsertNearestPoint(TPoint p) override;
  void PointsChanged() override;

  bool GetOrtogonal() const;
  void SetOrtogonal(bool v);
  TRerouteMode GetRerouteMode() const;
  void SetRerouteMode(TRerouteMode mode);
  int32_t GetMinimalGap() const;
  void SetMinimalGap(int32_t v);
  bool IsLinked() const;
  bool GeometryLocked() const { return locked_; }
  // Ignored (unlocked) while moving with its links.
  void SetGeometryLocked(bool value);
  void SuspendLock();
  void ResumeLock();
  TLinkPointProp* LinkA() const { return linkA_; }
  TLinkPointProp* LinkB() const { return linkB_; }

 private:
  void DoReroute();
  void LinkNotified(const struct TNotifyLinkInfo& info);
  // Inside a points edit a moved end lets go of its link.
  void UnlinkMovedEnds(int index);
  bool LinkToPoint() const;
  bool EndLinked(int index) const;

  TEnumProp* rerouteMode_ = nullptr;
  TBoolProp* ortogonal_ = nullptr;
  TLinkPointProp* linkA_ = nullptr;
  TLinkPointProp* linkB_ = nullptr;
  TIntProp* minimalGap_ = nullptr;
  bool locked_ = false;
  int lockSuspended_ = 0;
  bool movingWithLinks_ = false;
  bool updatingLinks_ = false;
  bool rerouting_ = false;
  bool cleanUp_ = false;
  int cleanUpFirst_ = 0, cleanUpSecond_ = 0;
};
