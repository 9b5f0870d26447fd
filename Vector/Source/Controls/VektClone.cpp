/*
 * Implements the clone control: a link property to a Source control and an AutoSize flag. The
 * clone follows the source's property notifications to resize or repaint itself, and paints the
 * source into its own rectangle. Setting Source walks everything the source's painting reaches,
 * through nested clones too, and a source that leads back to the clone is reported and unlinked.
 * While AutoSize is on, UpdateSize copies the source's size and LockSize makes Width and Height
 * read-only. Painting takes one of three paths: the same panel, another panel at the same size, or
 * a stretch through an offscreen image.
 */
#include "VektClone.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "ScopeGuard.h"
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
  // The link's notifications arrive here; SourceNotify acts only on property changes of the
  // source.
  source_->OnNotify = [this](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo& info) { SourceNotify(info); };
  autoSize_ = new TBoolProp(&Props(), "AutoSize");
}

void TVektClone::ControlCreate() {
  TVektControl::ControlCreate();
  SetWidth(1);
  SetHeight(1);
  // This change goes through PropChanged, which finds no source yet, so UpdateSize returns at once
  // and the 1x1 size stays.
  autoSize_->SetValue(true);
  visible_->SetValue(true);
}

void TVektClone::ControlDestroy() {
  // Unlinked before the base teardown, so the link holds no source for this clone while its
  // children and properties go.
  source_->SetLinkedControl(nullptr);
  TVektControl::ControlDestroy();
}

TVektControl* TVektClone::Source() const { return source_->LinkedControl(); }
bool TVektClone::AutoSize() const { return autoSize_->GetValue(); }
void TVektClone::SetAutoSize(bool v) { autoSize_->SetValue(v); }

void TVektClone::LockSize(bool value) {
  // A lock is granted only while AutoSize is on; with AutoSize off, every call unlocks.
  value = value && AutoSize();
  if (value == sizeLocked_) return;
  sizeLocked_ = value;
  for (TIntProp* p : {width_, height_})
    p->SetFlags(value ? (p->Flags() | pfReadOnly) : (p->Flags() & ~pfReadOnly));
}

void TVektClone::UpdateSize() {
  TVektControl* src = Source();
  if (!src) return;
  // Unlocked first, because read-only Width and Height would refuse the copy; the failure guard
  // ends the update and locks again if a setter raises.
  LockSize(false);
  BeginUpdate();
  {
    plat::OnFailure undo("Ending the update after a failed TVektClone::UpdateSize", [&] {
      EndUpdate();
      LockSize(true);
    });
    // Both sizes change inside one update, so the control sends fnRect once, from EndUpdate,
    // instead of once per setter.
    SetWidth(src->GetWidth());
    SetHeight(src->GetHeight());
  }
  EndUpdate();
  LockSize(true);
}

void TVektClone::SourceNotify(const TNotifyLinkInfo& info) {
  if (info.Code != nlcPropChanged) return;
  TVektControl* src = Source();
  auto* prop = static_cast<TCustomProp*>(info.Item);
  if (!src || !prop) return;
  // With AutoSize off, a size change of the source falls through to the repaint branch, because
  // the stretched copy must be drawn again.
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
    // The seen set ends loops that clones can form, and skips the null Source of an unlinked
    // clone.
    if (!c || !seen.insert(c).second) continue;
    // Reaching the clone itself, or any of its ancestors, means the clone lies inside the painted
    // tree.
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
      // The refusal is reported, not raised, so the property change completes with the link
      // cleared.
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
  // The base handler runs last, after the link has been accepted or cleared.
  TVektControl::PropChanged(sender, prop);
}

void TVektClone::PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) {
  // Source is saved only while linked, and AutoSize only when off, since ControlCreate turns it
  // on.
  if (prop == source_) stored = source_->IsLinked();
  else if (prop == autoSize_) stored = !AutoSize();
  else TVektControl::PropStored(sender, prop, subPropName, stored);
}

TRect TVektClone::GetRefreshRect(int32_t refX, int32_t refY) {
  TRect r = TVektControl::GetRefreshRect(refX, refY);
  TVektControl* src = Source();
  // refreshing_ stops a refresh from re-entering itself through a source whose refresh reaches
  // this clone.
  if (!src || refreshing_) return r;
  TGuard guard(refreshing_);
  TRect s = src->GetRefreshRect(0, 0);
  int64_t sw = src->GetWidth(), sh = src->GetHeight();
  // How far the source's refresh area reaches past its own box, as outward margins: a source 100
  // wide with refresh Left -5 and Right 110 gives l = 5 and rr = 10.
  int64_t l = -static_cast<int64_t>(s.Left), t = -static_cast<int64_t>(s.Top), rr = s.Right - sw, b = s.Bottom - sh;
  if (!AutoSize()) {
    // Stretched, each margin scales by clone size over source size: a clone 200 wide turns l = 5
    // into 5*200/100 = 10. A source of zero width or height gives no margin on that axis.
    l = sw ? MulDivClamped(l, GetWidth(), sw) : 0;
    rr = sw ? MulDivClamped(rr, GetWidth(), sw) : 0;
    t = sh ? MulDivClamped(t, GetHeight(), sh) : 0;
    b = sh ? MulDivClamped(b, GetHeight(), sh) : 0;
  }
  // The margins push the base rectangle outward, and each edge saturates.
  return Rect(ClampedSum(r.Left, -l), ClampedSum(r.Top, -t), ClampedSum(r.Right, rr), ClampedSum(r.Bottom, b));
}

void TVektClone::Paint(TVektCanvas& canvas, const TRect& rect) {
  // A plan that links clones into a loop after the fact (by moving a
  // clone into its own source) paints the inner copy as nothing.
  if (painting_) return;
  TGuard guard(painting_);
  TVektControl* src = Source();
  if (!src) {
    // An unlinked clone draws a dashed outline only in edit mode and never in an export.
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
  // Stretching applies only when AutoSize is off and the client sizes differ; with AutoSize on,
  // one of the two direct paths is always taken.
  if (!AutoSize() && (srcClient.Width() != rect.Width() || srcClient.Height() != rect.Height())) {
    if (srcPanel) PaintStretched(canvas, rect, src);
  } else if (srcPanel == owner_) {
    TRect doc = GetDocRect();
    // Same panel: the source's tree is painted at this clone's document position.
    src->PaintAll(canvas, doc.Left, doc.Top);
  } else if (srcPanel) {
    TRect doc = src->GetDocRect();
    int32_t scale = owner_ ? owner_->Scale() : 100;
    // Another panel: that panel paints the source at this panel's scale, with the origin at the
    // source's scaled document corner.
    srcPanel->PaintTo(canvas, rect, Point(ScaleValue(doc.Left, scale), ScaleValue(doc.Top, scale)), scale, src);
  }
}

void TVektClone::PaintStretched(TVektCanvas& canvas, const TRect& rect, TVektControl* src) {
  // The source is painted into an image and stretched into Rect. The image
  // holds no more pixels than the stretch needs: a source shrunk into Rect
  // is painted at a smaller scale, and only the part of Rect that this
  // paint reaches is drawn, from the matching part of the source.
  int64_t rw = rect.Width(), rh = rect.Height();
  // An empty target or an empty source paints nothing.
  if (rw <= 0 || rh <= 0) return;
  int32_t scale = owner_ ? owner_->Scale() : 100;
  TRect doc = src->GetDocRect();
  int64_t w = ScaleValue(doc.Width(), scale), h = ScaleValue(doc.Height(), scale);
  if (w <= 0 || h <= 0) return;
  // Used only when both sides shrink. k is the larger ratio, so neither side of the image falls
  // below the target: at scale 100, a 400x300 px source drawn into 200x100 gives k = 0.5, scale 50
  // and an image of 200x150.
  if (rw < w && rh < h) {
    double k = std::max(static_cast<double>(rw) / static_cast<double>(w), static_cast<double>(rh) / static_cast<double>(h));
    scale = std::max(1, static_cast<int32_t>(std::ceil(scale * k)));
    w = ScaleValue(doc.Width(), scale);
    h = ScaleValue(doc.Height(), scale);
    if (w <= 0 || h <= 0) return;
  }
  TRect visible = rect;
  if (owner_) {
    TRect p = owner_->PaintRect();
    visible = Rect(std::max(rect.Left, p.Left), std::max(rect.Top, p.Top), std::min(rect.Right, p.Right),
                   std::min(rect.Bottom, p.Bottom));
  }
  if (visible.Left >= visible.Right || visible.Top >= visible.Bottom) return;
  // Source pixels [x0, x1) x [y0, y1) cover the visible part.
  auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
  // The visible range is mapped back to image pixels, with the start floored and the end ceiled
  // through the negated floorDiv, so partial pixels at both edges are covered. For rect 0..100, w
  // = 50 and visible 10..35, this gives x0 = 5 and x1 = 18.
  int64_t x0 = floorDiv((static_cast<int64_t>(visible.Left) - rect.Left) * w, rw);
  int64_t x1 = std::min(w, -floorDiv(-(static_cast<int64_t>(visible.Right) - rect.Left) * w, rw));
  int64_t y0 = floorDiv((static_cast<int64_t>(visible.Top) - rect.Top) * h, rh);
  int64_t y1 = std::min(h, -floorDiv(-(static_cast<int64_t>(visible.Bottom) - rect.Top) * h, rh));
  // The raster engine scales images in 16.16 fixed point: no side beyond 32767.
  if (x1 <= x0 || y1 <= y0 || x1 - x0 > 32767 || y1 - y0 > 32767 || (x1 - x0) * (y1 - y0) > kMaxStretchPixels) return;
  QImage image(static_cast<int>(x1 - x0), static_cast<int>(y1 - y0), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return;
  image.fill(Qt::transparent);
  {
    TVektCanvas offscreen(image);
    // The image starts at source pixel (x0, y0), so the scaled corner of the source is shifted by
    // that much.
    TPoint origin = Point(ClampedSum(ScaleValue(doc.Left, scale), x0), ClampedSum(ScaleValue(doc.Top, scale), y0));
    src->Owner()->PaintTo(offscreen, Rect(0, 0, image.width(), image.height()), origin, scale, src);
  }
  const double kx = static_cast<double>(rw) / static_cast<double>(w), ky = static_cast<double>(rh) / static_cast<double>(h);
  // The image goes back to the part of Rect it came from, each of its pixels covering kx by ky
  // target pixels.
  canvas.StretchDraw(QRectF(rect.Left + x0 * kx, rect.Top + y0 * ky, (x1 - x0) * kx, (y1 - y0) * ky), image);
}
