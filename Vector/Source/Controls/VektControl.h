#pragma once
// The element of a document: a node of a tree (owner panel, parent, layer,
// owned children) with named properties. Geometry and identity are
// properties, so every change runs one protocol: the property list asks the
// control before and after, the control repaints, notifies its panel and
// its notify link, and defers geometry notifications inside BeginUpdate /
// EndUpdate. Coordinates are document units; Left and Top are relative to
// the parent.
//
// Creation and destruction take two steps, since constructors and
// destructors cannot reach a subclass's overrides: NewControl<T>() builds
// and then runs ControlInit (which may call overrides); Destroy() runs
// ControlDone and then deletes. Never delete a control directly.
// GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PathTypes.h"
#include "VektObject.h"
#include "VektPanelLink.h"
#include "VektPropList.h"
#include "VektToolIds.h"
#include "VektTransform.h"
#include "VektTypes.h"

class TAlphaBuffer;
class TBoolProp;
class TIntProp;
class TLayerProp;
class TLongWordProp;
class TNotifyLink;
class TSchemeRefProp;
class TStrListProp;
class TStrProp;
class TUserDataProp;
class TVektCanvas;
class TVektControl;
class TVektCustomScheme;
class TVektFiler;
class TVektLayer;

enum TVektNotify : uint8_t {
  fnName = 0, fnID = 1, fnRect = 2, fnAnchorPoints = 3, fnEditPoints = 4, fnLinkPoints = 5, fnOrder = 6,
  fnParent = 7, fnLoaded = 8, fnLayers = 9, fnSchemes = 10, fnCreated = 11, fnDestroyed = 12, fnSelect = 13,
  fnSelectPoint = 14, fnScale = 15, fnPan = 16, fnChange = 17
};

// State bits of a control.
enum : uint8_t {
  csCreating = 0x01, csDestroying = 0x02, csMoving = 0x04, csRemoving = 0x08, csTransformSnapshot = 0x10,
  csInEndUpdate = 0x20, csUndoGroupOpen = 0x40, csLoading = 0x80
};

// Class flags of the registry.
enum : uint32_t { vcfConnector = 1 };

using TVektControlFactory = TVektControl* (*)(TVektPanelLink* owner, TVektControl* parent, TVektLayer* layer);

// A control class: its saved class name, factory, parent class and flags.
struct TVektControlClass {
  const char* Name;
  const TVektControlClass* Parent;
  TVektControlFactory Create;
  uint32_t Flags = 0;
  int CreateCursor = vcCreateControl;
  bool InheritsFrom(const TVektControlClass* other) const;
};

// What a creation tool continues with (path controls drag their last point).
struct TVektCreateInfo {
  bool DragPoint = false;
  int32_t PointIndex = 0;
  int32_t Flag = 0;
  int32_t DraggedIndex = 0;
};

// What every control class declares first, under `public:`: its class
// object (defined in its source file), the override that answers it, and the
// constructors of its base. A macro, since each class needs a class object of
// its own and constructors are inherited one level at a time.
#define VEKT_CONTROL_CLASS(Base)                                        \
  static const TVektControlClass Class;                                 \
  const TVektControlClass* GetClass() const override { return &Class; } \
  using Base::Base

class TVektControl : public TVektObject {
 public:
  static const TVektControlClass Class;
  virtual const TVektControlClass* GetClass() const { return &Class; }
  const char* ClassName() const { return GetClass()->Name; }
  bool Is(const TVektControlClass* c) const { return GetClass()->InheritsFrom(c); }

  // Builds a T and runs its creation; an exception frees the half-made
  // control and propagates.
  template <class T>
  static T* New(TVektPanelLink* owner, TVektControl* parent = nullptr, TVektLayer* layer = nullptr) {
    T* c = new T(owner);
    c->Init(parent, layer);
    return c;
  }
  // Runs the destruction protocol (subtree included) and frees the control.
  void Destroy();

  // --- virtual operations ---
  virtual void ControlInit(TVektControl* parent, TVektLayer* layer);
  virtual void ControlDone();
  virtual void CreateProperties();
  virtual void ControlCreate();
  virtual void ControlDestroy();
  virtual void Transform(const TVektTransformParams& params);
  virtual void BeginResize();
  virtual void EndResize() {}
  virtual void MirrorTransformPoints(bool horizontal, bool vertical);
  virtual void Reroute() {}
  virtual void GetCreateInfo(TVektCreateInfo& info);
  virtual TVektControl* CreateCurveControl() { return nullptr; }
  virtual bool MovePathPoint(int index, TPoint delta, bool smooth, bool symmetric, const TSelectedArray* selected);
  virtual bool MovePathSegment(int index, int nextIndex, double t, TPoint delta);
  virtual void DoNotify(uint8_t notify);
  virtual void DoHint(std::string& hintText, bool& isShowHint);
  virtual void Paint(TVektCanvas& canvas, const TRect& paintRect);
  virtual void PaintAll(TVektCanvas& canvas, int32_t paintX, int32_t paintY);
  virtual void BeginGroupTransform(TPoint origin);
  virtual void EndGroupTransform();
  virtual void PropBeforeChanged(TPropList* sender, TCustomProp* prop);
  virtual void PropChanged(TPropList* sender, TCustomProp* prop);
  virtual void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored);
  virtual void PropReadOnly(TPropList* sender, TCustomProp* prop, bool& readOnly);
  virtual TPoint GetAnchorPoint();
  virtual void GetLinkProps(TCustomProp*& linkA, TCustomProp*& linkB);
  virtual TPoint GetDefaultLinkPoint(int index);
  virtual int GetDefaultLinkPointCount() { return 0; }
  virtual TPoint GetPoint(int) { return {}; }
  virtual void SetPoint(int, TPoint) {}
  virtual TPointType GetPointType(int index);
  virtual void SetPointType(int, TPointType) {}
  virtual int GetPointCount() { return 0; }
  virtual bool GetIsSolid() { return true; }
  virtual void SetIsSolid(bool) {}
  virtual const TPathInfo* GetPathInfo() { return nullptr; }
  virtual void SetDocRect(const TRect& rect);
  virtual bool IsValidName(bool checkEmpty, bool checkUnique);
  virtual TRect GetRefreshRect(int32_t refX, int32_t refY);
  virtual void TransformLinkPoints(const TVektTransformParams& params);
  virtual void TranslateLinkPoints(const TRect& oldRect, const TRect& newRect);
  virtual bool IsSelectable();
  virtual bool CanUngroup() { return false; }
  virtual bool BeginUpdate();
  virtual bool EndUpdate();
  virtual bool BeginGroupUpdate();
  virtual bool EndGroupUpdate();
  virtual void Invalidate();
  virtual int AddChild(TVektControl* control);
  virtual void Delete(int index);
  virtual void Remove(TVektControl* control);
  virtual void DeleteAll();
  virtual void ChangeOrder(int curIndex, int newIndex);
  virtual TVektControl* ControlAtPoint(int32_t x, int32_t y);
  virtual void BeginPointsEdit() { ++pointsEditCount_; }
  virtual void EndPointsEdit() {
    if (pointsEditCount_ > 0) --pointsEditCount_;
  }
  virtual int GetNodeIndex(int pointIndex);
  virtual int GetPointIndex(int nodeIndex);
  virtual int InsertPoint(int, TPoint) { return -1; }
  virtual int InsertCurvePoints(int, TPoint, TPoint, TPoint) { return -1; }
  virtual int InsertNearestPoint(TPoint) { return -1; }
  virtual void DeletePoint(int) {}
  virtual bool IsPointsEditable(const TSelectedArray*) { return false; }
  virtual bool FlattenCurve(double /*tolerance*/) { return false; }
  virtual bool FindNearestPoint(TPoint, TNearestPoint&) { return false; }
  virtual bool FindNearestPathSegment(TPoint, TNearestPoint&, bool /*allowOutside*/, bool /*strokeTest*/) { return false; }
  virtual void SetPointsInfo(const TPointArray&, const TPointTypeArray&) {}
  virtual void GetPointsInfo(TPointArray&, TPointTypeArray&) {}
  // Path controls apply a point operation to the selected points.
  virtual bool EditPoints(TPathEditFunc, const TSelectedArray&, const TPathEditDelta&) { return false; }
  // The client point lies in the control's client rectangle.
  virtual bool IsPointInside(int32_t x, int32_t y);
  virtual int AddLinkPoint(TPoint* point);
  virtual int IndexOfLinkPoint(const TPoint* point) const;
  virtual void DeleteLinkPoint(int index);
  virtual void TransformAll(const TVektTransformParams& params);
  virtual void SaveToFiler(TVektFiler& filer, const std::string& indent);
  virtual void LoadFromFiler(TVektFiler& filer);
  virtual void AssignStyle(TVektControl* source);

  // --- tree ---
  TVektPanelLink* Owner() const { return owner_; }
  TVektControl* Parent() const { return parent_; }
  TVektLayer* Layer() const { return layer_; }
  uint8_t State() const { return state_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TVektControl* Children(int index) const { return children_[index]; }
  int IndexOf(const TVektControl* control) const;
  TVektControl* FindChildByName(const std::string& name) const;
  TVektControl* FindByID(uint32_t id);
  void DeleteChild(TVektControl* control);
  TVektCustomScheme* GetParentScheme() const;
  void SetParent(TVektControl* control);
  void SetLayer(TVektLayer* layer);
  void SetOwner(TVektPanelLink* panel);
  bool IsAncestorOf(const TVektControl* control) const;
  TVektControl* Topmost();

  // --- geometry ---
  TRect GetDocRect() const;
  TRect GetClientRect() const;
  int AddPoint(TPoint p) { return InsertPoint(GetPointCount(), p); }
  int AddCurvePoints(TPoint p, TPoint c1, TPoint c2) { return InsertCurvePoints(GetPointCount(), p, c1, c2); }
  // The last point that is not a control point ends the figure.
  void EndFigure(bool closed);
  int NodeCount();
  TPoint GetNodePoint(int nodeIndex);
  // The path points in client pixels for a control painted at (X, Y).
  void GetTransformedPoints(int32_t x, int32_t y, TPointArray& points, int32_t scale);
  TPoint ControlToClient(TPoint p) const;
  TPoint ClientToControl(TPoint p) const;

  // --- properties ---
  TPropList& Props() { return *props_; }
  TCustomProp* FindProp(const std::string& name) const { return props_->ByName(name); }
  template <class P>
  P* FindPropAs(const std::string& name) const {
    return dynamic_cast<P*>(props_->ByName(name));
  }
  uint32_t GetID() const;
  void SetID(uint32_t v);
  std::string GetName() const;
  void SetName(const std::string& v);
  int32_t GetLeft() const;
  int32_t GetTop() const;
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  void SetLeft(int32_t v);
  void SetTop(int32_t v);
  void SetWidth(int32_t v);
  void SetHeight(int32_t v);
  bool GetVisible() const;
  void SetVisible(bool v);
  int32_t GetTransparency() const;
  void SetTransparency(int32_t v);
  bool IsSelected() const { return owner_ && owner_->IsSelected(this); }
  void SetSelected(bool v);

  TIntProp* LeftProp() const { return left_; }
  TIntProp* TopProp() const { return top_; }
  TIntProp* WidthProp() const { return width_; }
  TIntProp* HeightProp() const { return height_; }
  TLongWordProp* IDProp() const { return id_; }
  TStrProp* NameProp() const { return name_; }
  TBoolProp* VisibleProp() const { return visible_; }
  TBoolProp* SelectableProp() const { return selectable_; }
  TIntProp* TransparencyProp() const { return transparency_; }
  TLayerProp* LayerProp() const { return layerProp_; }
  TSchemeRefProp* ReferenceProp() const { return reference_; }
  TStrListProp* HintProp() const { return hint_; }

  // --- link points (absolute document units, owned by the linking side) ---
  int LinkPointCount() const { return linkPoints_ ? static_cast<int>(linkPoints_->size()) : 0; }
  TPoint GetLinkPoint(int index) const;
  void SetLinkPoint(int index, TPoint p);
  void RemoveLinkPoint(TPoint* point);

  TNotifyLink* GetNotifyLink();
  int UpdateCount() const { return updateCount_; }
  int GroupUpdateCount() const { return groupUpdateCount_; }
  // The group-transform snapshot (state csTransformSnapshot): the document
  // rectangle relative to the origin.
  const TRect& TransformRect() const { return transformRect_; }
  TPoint TransformOrigin() const { return transformOrigin_; }
  // The object an undo or redo is restoring right now.
  bool IsRestoring() const;
  const TRect& UpdateRect() const { return updateRect_; }
  bool NonVisual() const { return nonVisual_; }
  bool NoClipTest() const { return noClipTest_; }
  void FreezeLinks() { ++linkFreeze_; }
  void UnfreezeLinks() {
    if (linkFreeze_ > 0) --linkFreeze_;
  }
  uint8_t Buffering = 0;

 public:
  // Use New<T>(); the constructor alone leaves the control half made.
  explicit TVektControl(TVektPanelLink* owner);

 protected:
  ~TVektControl() override;

  void Init(TVektControl* parent, TVektLayer* layer);
  // Path points relative to the control, when it has any.
  bool HasPathPoints() { return GetPointCount() > 0; }
  void RecordGeometryChange();
  void SetFlagBits(TCustomProp* prop, uint8_t flags);
  // Keeps the owner's identifier index in step with ID (0 leaves it).
  void UpdateIdIndex(uint32_t id);

  TVektPanelLink* owner_;
  TVektControl* parent_ = nullptr;
  TVektLayer* layer_ = nullptr;
  uint8_t state_ = 0;
  std::vector<TVektControl*> children_;
  std::unique_ptr<TPropList> props_;
  uint32_t oldId_ = 0;
  bool nonVisual_ = false;
  bool noClipTest_ = false;
  int updateCount_ = 0;
  int pointsEditCount_ = 0;
  std::unique_ptr<TNotifyLink> notifyLink_;
  std::unique_ptr<std::vector<TPoint*>> linkPoints_;
  bool linkPointsPending_ = false;
  bool rectPending_ = false;
  int linkFreeze_ = 0;

  TStrProp* name_ = nullptr;
  TIntProp* left_ = nullptr;
  TIntProp* top_ = nullptr;
  TIntProp* width_ = nullptr;
  TIntProp* height_ = nullptr;
  TLongWordProp* id_ = nullptr;
  TIntProp* tag_ = nullptr;
  TBoolProp* visible_ = nullptr;
  TLayerProp* layerProp_ = nullptr;
  TStrListProp* hint_ = nullptr;
  TBoolProp* showHint_ = nullptr;
  TSchemeRefProp* reference_ = nullptr;
  TUserDataProp* userData_ = nullptr;
  TIntProp* transparency_ = nullptr;
  TBoolProp* selectable_ = nullptr;

  TRect updateRect_;
  TRect linkRect_;
  TPoint transformOrigin_;
  TRect transformRect_;
  std::vector<TPoint> transformLinkPoints_;
  TAlphaBuffer* paintBuffer_ = nullptr;
  int groupUpdateCount_ = 0;
  bool historyHook_ = false;
  uint32_t indexedId_ = 0;
};

// The layer's Visible and Selectable.
bool IsLayerSelectable(TVektLayer* layer);

// A factory for the registry.
template <class T>
TVektControl* CreateVektControl(TVektPanelLink* owner, TVektControl* parent, TVektLayer* layer) {
  return TVektControl::New<T>(owner, parent, layer);
}
