#include "VektClone.h"

#include <QImage>
#include <unordered_set>

#include "VektCanvas.h"
#include "VektLinkProps.h"
#include "VektUtils.h"
#include "VektValueProps.h"

const TVektControlClass TVektClone::Class{"TVektClone", &TVektControl::Class, &CreateVektControl<TVektClone>};

namespace {

// Sets a flag for a scope.
struct TGuard {
  bool& Flag;
  explicit TGuard(bool& flag) : Flag(flag) { Flag = true; }
  ~TGuard() { Flag = false; }
};

}  // namespace

void TVektClone::CreateProperties() {
  TVektControl::CreateProperties();
  source_ = new TLinkProp(&Props(), "Source");
  source_->OnNotify = [this](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo& info) { SourceNotify(info); };
  autoSize_ = new TBoolProp(&Props(), "AutoSize");
}

void TVektClone::ControlCreate() {
  TVektControl::ControlCreate();
  SetWidth(1);
  SetHeight(1);
  autoSize_->SetValue(true);
  visible_->SetValue(true);
}

void TVektClone::ControlDestroy() {
  source_->SetLinkedControl(nullptr);
  TVektControl::ControlDestroy();
}

TVektControl* TVektClone::Source() const { return source_->LinkedControl(); }
bool TVektClone::AutoSize() const { return autoSize_->GetValue(); }
void TVektClone::SetAutoSize(bool v) { autoSize_->SetValue(v); }

void TVektClone::LockSize(bool value) {
  value = value && AutoSize();
  if (value == sizeLocked_) return;
  sizeLocked_ = value;
  for (TIntProp* p : {width_, height_})
    p->SetFlags(value ? (p->Flags() | pfReadOnly) : (p->Flags() & ~pfReadOnly));
}

void TVektClone::UpdateSize() {
  TVektControl* src = Source();
  if (!src) return;
  LockSize(false);
  BeginUpdate();
  try {
    SetWidth(src->GetWidth());
    SetHeight(src->GetHeight());
  } catch (...) {
    EndUpdate();
    LockSize(true);
    throw;
  }
  EndUpdate();
  LockSize(true);
}

void TVektClone::SourceNotify(const TNotifyLinkInfo& info) {
  if (info.Code != nlcPropChanged) return;
  TVektControl* src = Source();
  auto* prop = static_cast<TCustomProp*>(info.Item);
  if (!src || !prop) return;
  if ((prop == src->WidthProp() || prop == src->HeightProp()) && AutoSize()) UpdateSize();
  else if (!prop->HasFlag(pfNoRepaint)) Invalidate();
}

bool TVektClone::PaintReaches(TVektControl* source, const TVektControl* clone) {
  // Everything painting Source paints: its subtree and, through every clone
  // in it, that clone's source. Each control is visited once.
  std::unordered_set<const TVektControl*> seen;
  std::vector<TVektControl*> pending{source};
  while (!pending.empty()) {
    TVektControl* c = pending.back();
    pending.pop_back();
    if (!c || !seen.insert(c).second) continue;
    if (c == clone || c->IsAncestorOf(clone)) return true;
    for (int i = 0; i < c->Count(); ++i) pending.push_back(c->Children(i));
    if (c->Is(&TVektClone::Class)) pending.push_back(static_cast<TVektClone*>(c)->Source());
  }
  return false;
}

void TVektClone::PropChanged(TPropList* sender, TCustomProp* prop) {
  if (prop == source_) {
    TVektControl* src = Source();
    if (!src) {
      LockSize(false);
    } else if (src->Is(&TVektClone::Class) || PaintReaches(src, this)) {
      HandleVektException(Exception("Clone \"" + GetName() + "\" cannot show \"" + src->GetName() +
                                    "\": it would paint itself"));
      source_->SetLinkedControl(nullptr);
    } else if (AutoSize()) {
      UpdateSize();
    }
  } else if (prop == autoSize_) {
    if (AutoSize()) UpdateSize();
    else LockSize(false);
  }
  TVektControl::PropChanged(sender, prop);
}

void TVektClone::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  if (prop == source_) stored = source_->IsLinked();
  else if (prop == autoSize_) stored = !AutoSize();
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

TRect TVektClone::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  TVektControl* src = Source();
  if (!src || refreshing_) return r;
  TGuard guard(refreshing_);
  TRect s = src->GetRefreshRect(0, 0);
  int32_t sw = src->GetWidth(), sh = src->GetHeight();
  int32_t l = -s.Left, t = -s.Top, rr = s.Right - sw, b = s.Bottom - sh;
  if (!AutoSize()) {
    l = sw ? MulDiv(l, GetWidth(), sw) : 0;
    rr = sw ? MulDiv(rr, GetWidth(), sw) : 0;
    t = sh ? MulDiv(t, GetHeight(), sh) : 0;
    b = sh ? MulDiv(b, GetHeight(), sh) : 0;
  }
  return Rect(r.Left - l, r.Top - t, r.Right + rr, r.Bottom + b);
}

void TVektClone::Paint(TVektCanvas& canvas, const TRect& rect) {
  // A plan that links clones into a loop after the fact (by moving a
  // clone into its own source) paints the inner copy as nothing.
  if (painting_) return;
  TGuard guard(painting_);
  TVektControl* src = Source();
  if (!src) {
    if (owner_ && owner_->EditMode() && !owner_->IsExporting()) {
      canvas.Pen = TVektPen();
      canvas.Brush = TVektBrush();
      canvas.Brush.Style = bsClear;
      canvas.Pen.Style = psDash;
      canvas.Rectangle(rect);
    }
    return;
  }
  TVektPanelLink* srcPanel = src->Owner();
  TRect srcClient = src->GetClientRect();
  if (!AutoSize() && (srcClient.Width() != rect.Width() || srcClient.Height() != rect.Height())) {
    if (!srcPanel) return;
    int32_t scale = owner_ ? owner_->Scale() : 100;
    TRect doc = src->GetDocRect();
    int w = ScaleValue(doc.Width(), scale), h = ScaleValue(doc.Height(), scale);
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > (int64_t{1} << 26)) return;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      TVektCanvas offscreen(image);
      srcPanel->PaintTo(offscreen, Rect(0, 0, w, h), Point(ScaleValue(doc.Left, scale), ScaleValue(doc.Top, scale)), scale,
                        src);
    }
    canvas.StretchDraw(rect, image);
  } else if (srcPanel == owner_) {
    TRect doc = GetDocRect();
    src->PaintAll(canvas, doc.Left, doc.Top);
  } else if (srcPanel) {
    TRect doc = src->GetDocRect();
    int32_t scale = owner_ ? owner_->Scale() : 100;
    srcPanel->PaintTo(canvas, rect, Point(ScaleValue(doc.Left, scale), ScaleValue(doc.Top, scale)), scale, src);
  }
}
