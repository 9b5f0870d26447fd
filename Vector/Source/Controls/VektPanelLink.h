#pragma once
// What a control asks of the panel that holds it: identity (identifier pool,
// parentless controls, loading bracket, reference list), the undo history,
// notifications, the document structure (layers and schemes roots, active
// layer and scheme, document size), coordinates and the painting context.
// The panel implements it; every operation has a harmless default so that a
// small host (a test, a headless loader) overrides only what it needs.
// GUI thread only.

#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>

#include "VektObject.h"
#include "VektTypes.h"

class TAlphaBuffer;
class TCustomProp;
class THistory;
class TPropRefList;
class TVektCanvas;
class TVektControl;
class TVektCustomScheme;
class TVektFiler;
class TVektLayer;
class TVektLayers;
class TVektSchemes;
struct THistoryActionClass;

// The undo action classes of controls that the panel's history provides;
// null while it provides none (nothing is then recorded).
enum TVektHistoryClass {
  vhcDocRect, vhcPoints, vhcOrder, vhcPanelSizeMove, vhcControlCreate, vhcControlDestroy
};

class TVektPanelLink : public TVektObject {
 public:
  // --- identity ---
  virtual bool IsLoading() const { return false; }
  virtual void BeginLoading() {}
  virtual void EndLoading() {}
  virtual TPropRefList* RefList() { return nullptr; }
  virtual THistory* History() { return nullptr; }
  virtual const THistoryActionClass* HistoryClass(TVektHistoryClass) { return nullptr; }
  virtual bool IsDestroying() const { return false; }
  // Gives Control the smallest free identifier.
  virtual void AssignNewID(TVektControl*) {}
  // Control's ID changed from OldId; true when the change stands.
  virtual bool ChangeID(TVektControl*, uint32_t /*oldId*/) { return true; }
  // Marks Id used (false when taken) or releases it.
  virtual bool UseID(uint32_t) { return true; }
  virtual void ReleaseID(uint32_t) {}
  virtual void AddParentless(TVektControl*) {}
  virtual void RemoveParentless(TVektControl*) {}
  virtual TVektControl* FindControlByID(uint32_t /*id*/) { return nullptr; }
  virtual bool AutoNames() const { return false; }
  virtual bool AutoNameNumbs() const { return false; }
  virtual void GenerateAutoName(TVektControl*, TVektControl* /*scope*/, std::string& /*name*/, bool /*withNumber*/) {}
  // The panel's name as link names to other panels carry it.
  virtual std::string PanelName() const { return {}; }
  // Picture buffers are kept only for the active scheme.
  virtual bool PicturesAutoBuffering() const { return false; }

  // --- notifications ---
  virtual void DoNotify(TVektControl*, uint8_t /*notify*/) {}
  virtual void DoPropBeforeChanged(TVektControl*, TCustomProp*) {}
  virtual void DoPropChanged(TVektControl*, TCustomProp*) {}

  // --- selection ---
  virtual bool IsSelected(const TVektControl*) const { return false; }
  virtual void Select(TVektControl*) {}
  virtual void Unselect(TVektControl*) {}

  // --- structure ---
  virtual TVektLayers* Layers() { return nullptr; }
  virtual TVektSchemes* Schemes() { return nullptr; }
  virtual TVektLayer* ActiveLayer() { return nullptr; }
  virtual void SetActiveLayer(TVektLayer*) {}
  virtual TVektCustomScheme* ActiveScheme() { return nullptr; }
  virtual void SetActiveScheme(TVektCustomScheme*) {}
  virtual int32_t DocWidth() const { return 320000; }
  virtual int32_t DocHeight() const { return 240000; }
  virtual void SetDocWidth(int32_t) {}
  virtual void SetDocHeight(int32_t) {}
  virtual int32_t ConnectorsMinGap() const { return 8000; }
  virtual void SetConnectorsMinGap(int32_t) {}
  // Creates one control from the "object" line Line (empty when a binary
  // filer just read the record); null when its block was skipped.
  virtual TVektControl* LoadControl(TVektFiler&, TVektControl* /*parent*/, bool /*flag*/, const std::string& /*line*/) {
    return nullptr;
  }
  // The host's handler of a Reference jump; true when it handled it.
  virtual bool RefJump(TVektControl*) { return false; }

  // --- view and painting ---
  virtual int32_t Scale() const { return 100; }
  virtual TPoint Origin() const { return {}; }
  virtual bool HasWindow() const { return false; }
  virtual TRect ClientRect() const { return {}; }
  virtual bool EditMode() const { return false; }
  virtual bool SchemeBkStretch() const { return false; }
  virtual bool ShowDocFrame() const { return false; }
  virtual bool InPaintMessage() const { return false; }
  // The client rectangle being painted and whether the paint is an export.
  virtual TRect PaintRect() const { return {}; }
  virtual bool IsExporting() const { return false; }
  // The panel's alpha buffer (created without a parent), or null.
  virtual TAlphaBuffer* AlphaBuffer() { return nullptr; }
  // True when the control's area was invalidated (the children follow).
  virtual bool InvalidateControl(TVektControl*) { return false; }
  // The whole window (a layer has no area of its own).
  virtual void InvalidateAll() {}
  // The host's paint of a scheme (OnPaintScheme) and the grid.
  virtual void PaintScheme(TVektCanvas&, TVektControl*) {}
  virtual void PaintGrid(TVektCanvas&) {}
  // --- shapes ---
  // Controls with a clear brush are hit over their whole area, not only
  // along their outline.
  virtual bool SelectAsFilled() const { return false; }
  // Painting onto a foreign canvas that wants transparent picture parts
  // masked out.
  virtual bool PaintUseMask() const { return false; }
  // The panel's mark for a control with nothing to show (edit mode only).
  virtual void PaintPlaceholder(TVektCanvas&, const TRect&) {}
  // A property value that could not be loaded (a broken picture).
  virtual void PropLoadError(TCustomProp*, const std::exception&) {}
  // The editing tool in use (the panel's tool modes); 0 without one.
  virtual int ToolMode() const { return 0; }
  // True while the panel resizes its selection with font scaling asked for
  // (text controls then scale their fonts with their size).
  virtual bool ResizeScalesFonts() const { return false; }
  // Paints Control of this panel into Canvas (export mode) at Scale, with
  // the scaled document point Origin at PaintRect's top-left.
  virtual void PaintTo(TVektCanvas&, const TRect& /*paintRect*/, TPoint /*origin*/, int32_t /*scale*/, TVektControl*) {}

  // The panel's controls by identifier, kept by the controls themselves as
  // they are created, renumbered, moved between panels and freed, so that
  // resolving links after a load does not search the tree per link.
  TVektControl* IndexedControl(uint32_t id) const {
    auto it = idIndex_.find(id);
    return it == idIndex_.end() ? nullptr : it->second;
  }
  // Control now holds NewId (0: none) instead of OldId.
  void ReindexControl(TVektControl* control, uint32_t oldId, uint32_t newId) {
    auto it = idIndex_.find(oldId);
    if (it != idIndex_.end() && it->second == control) idIndex_.erase(it);
    if (newId) idIndex_[newId] = control;
  }

  // Document units and client pixels at the panel's scale and origin.
  void DocToClient(TPoint& p) const {
    p.X = Clamp32(static_cast<int64_t>(Scaled(p.X)) - Origin().X);
    p.Y = Clamp32(static_cast<int64_t>(Scaled(p.Y)) - Origin().Y);
  }
  void DocToClient(TRect& r) const {
    TPoint a{r.Left, r.Top}, b{r.Right, r.Bottom};
    DocToClient(a);
    DocToClient(b);
    r = TRect{a.X, a.Y, b.X, b.Y};
  }
  void ClientToDoc(TPoint& p) const;

 private:
  int32_t Scaled(int32_t v) const;
  std::unordered_map<uint32_t, TVektControl*> idIndex_;
};
