#pragma once
// A minimal panel for the control tests: the layers and document roots, an
// identifier pool, the parentless list, the loading bracket with its
// reference list, a selection, a painting context over a QImage, document
// load and save, and a log of every notification and invalidation.
// Plus two small controls: a box that fills itself, and a connector-like
// control with two linked ends.

#include <QBuffer>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "AlphaBuffer.h"
#include "IdPool.h"
#include "ScopeGuard.h"
#include "VektCanvas.h"
#include "VektControl.h"
#include "VektDocFixtures.h"
#include "VektDocTest.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektLayers.h"
#include "VektLinkProps.h"
#include "VektPropRefList.h"
#include "VektRegistry.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"
#include "VektUtils.h"

// Fills its client rectangle with Color.
class TTestBox : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);
  void Paint(TVektCanvas& canvas, const TRect& rect) override {
    ++PaintCount;
    canvas.Brush.Color = Color;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(rect);
  }
  TColor Color = clBlack;
  int PaintCount = 0;
};
inline const TVektControlClass TTestBox::Class{"TTestBox", &TVektControl::Class, &CreateVektControl<TTestBox>};

// Two ends linked to other controls (every move of end A it hears is
// logged) and a plain link.
class TTestConnector : public TVektControl {
 public:
  VEKT_CONTROL_CLASS(TVektControl);
  void CreateProperties() override {
    TVektControl::CreateProperties();
    A = new TLinkPointProp(&Props(), "LinkA");
    B = new TLinkPointProp(&Props(), "LinkB");
    Ref = new TLinkProp(&Props(), "Ref");
    A->OnNotify = [this](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo& i) {
      if (i.Code == nlcControl && i.Notify == fnLinkPoints) Moves.push_back(A->LinkPoint());
    };
  }
  void GetLinkProps(TCustomProp*& a, TCustomProp*& b) override {
    a = A;
    b = B;
  }
  TLinkPointProp* A = nullptr;
  TLinkPointProp* B = nullptr;
  TLinkProp* Ref = nullptr;
  std::vector<TPoint> Moves;
};
inline const TVektControlClass TTestConnector::Class{"TTestConnector", &TVektControl::Class,
                                                     &CreateVektControl<TTestConnector>, vcfConnector};

inline void RegisterTestClasses() {
  RegisterVektBaseClasses();
  RegisterVektControl(&TTestBox::Class);
  RegisterVektControl(&TTestConnector::Class);
}

class TTestPanel : public TVektPanelLink {
 public:
  // Empty: no layer and no scheme yet.
  TTestPanel() {
    RegisterTestClasses();
    schemes_ = TVektControl::New<TVektSchemes>(this);
    layers_ = TVektControl::New<TVektLayers>(this);
    layers_->SetID(0);  // only the document root holds an identifier
    Log.clear();
  }
  ~TTestPanel() override {
    destroying_ = true;
    EmptyDocument();
    while (!parentless_.empty()) parentless_.back()->Destroy();
    schemes_->Destroy();
    layers_->Destroy();
  }

  // A scheme and a layer, as a new document has.
  void NewDocument() {
    TVektControl::New<TVektScheme>(this, schemes_);
    layers_->NewLayer();
  }
  void EmptyDocument() {
    refs_.Clear();
    selection_.clear();
    activeScheme_ = nullptr;
    schemes_->DeleteAll();
    activeLayer_ = nullptr;
    layers_->DeleteAll();
  }

  // --- identity ---
  bool IsLoading() const override { return loading_ > 0; }
  void BeginLoading() override { ++loading_; }
  void EndLoading() override {
    if (loading_ > 0 && --loading_ == 0) refs_.ResolveAll();
  }
  TPropRefList* RefList() override { return &refs_; }
  bool IsDestroying() const override { return destroying_; }
  void AssignNewID(TVektControl* c) override {
    if (receiving_) return;
    receiving_ = c;
    c->SetID(static_cast<uint32_t>(pool_.NextId()));
    receiving_ = nullptr;
  }
  bool ChangeID(TVektControl* c, uint32_t oldId) override {
    if (!c || c == receiving_) return false;
    uint32_t id = c->GetID();
    if (id == 0) {
      pool_.Release(oldId);
      return true;
    }
    receiving_ = c;
    if (pool_.Use(id)) {
      pool_.Release(oldId);
    } else {
      c->SetID(oldId ? oldId : static_cast<uint32_t>(pool_.NextId()));
    }
    receiving_ = nullptr;
    if (IsLoading()) c->Props().AddIdMapping(id, c->GetID());
    return true;
  }
  bool UseID(uint32_t id) override { return pool_.Use(id); }
  void ReleaseID(uint32_t id) override { pool_.Release(id); }
  void AddParentless(TVektControl* c) override {
    if (c && !c->Is(&TVektSchemes::Class) && !c->Is(&TVektLayers::Class) && std::find(parentless_.begin(), parentless_.end(), c) == parentless_.end())
      parentless_.push_back(c);
  }
  void RemoveParentless(TVektControl* c) override { std::erase(parentless_, c); }
  TVektControl* FindControlByID(uint32_t id) override { return pool_.IsUsed(id) ? IndexedControl(id) : nullptr; }
  void GenerateAutoName(TVektControl* c, TVektControl*, std::string& name, bool withNumber) override {
    std::string base = c->ClassName();
    base = base.rfind("TVekt", 0) == 0 && base.size() > 5 ? base.substr(5) : base.substr(1);
    name = base;
    if (!withNumber || IsLoading()) return;
    std::set<int> used;
    for (TVektControl* root : {static_cast<TVektControl*>(schemes_), static_cast<TVektControl*>(layers_)}) {
      TPassControlRec rec;
      for (TVektControl* x = BeginPassControl(root, rec); x; x = NextPassControl(rec, false)) {
        std::string n = x->GetName();
        if (x != c && n.rfind(base, 0) == 0) used.insert(std::atoi(n.c_str() + base.size()));
      }
    }
    int k = 1;
    while (used.count(k)) ++k;
    name = base + std::to_string(k);
  }
  std::string PanelName() const override { return Name; }

  // --- notifications: "<control name> <code>" ---
  void DoNotify(TVektControl* c, uint8_t notify) override {
    Log.push_back((c ? c->GetName() : std::string("panel")) + " " + NotifyName(notify));
  }
  static std::string NotifyName(uint8_t n) {
    static const char* names[] = {"fnName", "fnID", "fnRect", "fnAnchorPoints", "fnEditPoints", "fnLinkPoints",
                                  "fnOrder", "fnParent", "fnLoaded", "fnLayers", "fnSchemes", "fnCreated",
                                  "fnDestroyed", "fnSelect", "fnSelectPoint", "fnScale", "fnPan", "fnChange"};
    return n < 18 ? names[n] : "?";
  }
  // The log entries of one control.
  std::vector<std::string> LogOf(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& s : Log)
      if (s.rfind(name + " ", 0) == 0) out.push_back(s.substr(name.size() + 1));
    return out;
  }

  // --- selection ---
  bool IsSelected(const TVektControl* c) const override { return selection_.count(c) > 0; }
  void Select(TVektControl* c) override { selection_.insert(c); }
  void Unselect(TVektControl* c) override { selection_.erase(c); }

  // --- structure ---
  TVektLayers* Layers() override { return layers_; }
  TVektSchemes* Schemes() override { return schemes_; }
  TVektLayer* ActiveLayer() override { return activeLayer_; }
  void SetActiveLayer(TVektLayer* l) override { activeLayer_ = l; }
  TVektCustomScheme* ActiveScheme() override { return activeScheme_; }
  void SetActiveScheme(TVektCustomScheme* s) override { activeScheme_ = s; }
  int32_t DocWidth() const override { return docWidth_; }
  int32_t DocHeight() const override { return docHeight_; }
  void SetDocWidth(int32_t v) override {
    docWidth_ = v;
    schemes_->SetWidth(v);
  }
  void SetDocHeight(int32_t v) override {
    docHeight_ = v;
    schemes_->SetHeight(v);
  }
  TVektControl* LoadControl(TVektFiler& filer, TVektControl* parent, bool flag, const std::string& line) override {
    return LoadVektControl(this, filer, parent, flag, line);
  }

  // --- view and painting ---
  int32_t Scale() const override { return scale_; }
  TPoint Origin() const override { return origin_; }
  bool EditMode() const override { return EditModeOn; }
  TRect PaintRect() const override { return paintRect_; }
  bool IsExporting() const override { return exporting_; }
  TAlphaBuffer* AlphaBuffer() override { return &buffer_; }
  bool InvalidateControl(TVektControl* c) override {
    Log.push_back(c->GetName() + " invalidate");
    return c->UpdateCount() == 0;
  }
  void PaintTo(TVektCanvas& canvas, const TRect& rect, TPoint origin, int32_t scale, TVektControl* c) override {
    TRect savedRect = paintRect_;
    TPoint savedOrigin = origin_;
    int32_t savedScale = scale_;
    bool savedExport = exporting_;
    paintRect_ = rect;
    origin_ = Point(origin.X - rect.Left, origin.Y - rect.Top);
    scale_ = scale;
    exporting_ = true;
    TRect doc = c->GetDocRect();
    c->PaintAll(canvas, doc.Left, doc.Top);
    paintRect_ = savedRect;
    origin_ = savedOrigin;
    scale_ = savedScale;
    exporting_ = savedExport;
  }
  // Paints the active scheme into Image at 100 % (one pixel per 1000 units).
  void PaintScheme(QImage& image, const TRect& clip) {
    TVektCanvas canvas(image);
    paintRect_ = clip;
    activeScheme_->PaintAll(canvas, 0, 0);
    paintRect_ = {};
  }

  // --- documents ---
  void LoadDocument(const std::string& data) {
    QByteArray bytes = Bytes(data);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    TVektFiler filer(&stream);
    EmptyDocument();
    BeginLoading();
    {
      plat::OnFailure undo("Ending the load after a failed TTestPanel::LoadDocument", [&] { EndLoading(); });
      std::string line;
      filer.ReadLine(line);
      if (line == "vektbinary") filer.ReadLine(line);
      if (!StrBeginsWith(line, "document") || line.empty()) throw EReadError("Data format error");
      size_t blank = line.find(' ');
      if (blank != std::string::npos) schemes_->SetName(std::string(Trim(std::string_view(line).substr(blank + 1))));
      while (filer.ReadLine(line)) {
        if (StrBeginsWith(line, "end")) break;
        if (StrBeginsWith(line, "object")) LoadControl(filer, nullptr, false, line);
        else schemes_->Props().LoadPropRefs(filer, line, &refs_);
      }
    }
    EndLoading();
  }
  std::string SaveDocument(bool binary) {
    QByteArray data;
    QBuffer stream(&data);
    stream.open(QIODevice::WriteOnly);
    TVektFiler filer(&stream);
    filer.SetBinary(binary);
    filer.WriteLine("document " + schemes_->GetName());
    schemes_->Props().SaveToFiler(filer, "  ", false);
    for (int i = 0; i < layers_->Count(); ++i) layers_->Children(i)->SaveToFiler(filer, "  ");
    for (int i = 0; i < schemes_->Count(); ++i) schemes_->Children(i)->SaveToFiler(filer, "  ");
    filer.WriteLine("end");
    filer.SetBinary(false);
    return Str(data);
  }

  std::vector<std::string> Log;
  std::string Name = "Panel1";
  bool EditModeOn = false;
  std::vector<TVektControl*>& Parentless() { return parentless_; }

 private:
  TVektSchemes* schemes_ = nullptr;
  TVektLayers* layers_ = nullptr;
  TVektLayer* activeLayer_ = nullptr;
  TVektCustomScheme* activeScheme_ = nullptr;
  TIdPool pool_;
  TPropRefList refs_;
  std::vector<TVektControl*> parentless_;
  std::set<const TVektControl*> selection_;
  TVektControl* receiving_ = nullptr;
  int loading_ = 0;
  bool destroying_ = false;
  int32_t docWidth_ = 320000, docHeight_ = 240000;
  int32_t scale_ = 100;
  TPoint origin_;
  TRect paintRect_;
  bool exporting_ = false;
  TAlphaBuffer buffer_;
};

// A box of the given geometry on Layer in Parent.
inline TTestBox* AddBox(TTestPanel& panel, TVektControl* parent, TVektLayer* layer, const std::string& name, TRect r) {
  TTestBox* box = TVektControl::New<TTestBox>(&panel, parent, layer);
  box->SetName(name);
  box->SetDocRect(r);
  return box;
}
