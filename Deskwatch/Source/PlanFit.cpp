#include "PlanFit.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "Debug.h"
#include "VektPanel.h"
#include "VektPicture.h"
#include "VektSchemes.h"
#include "VektValueProps.h"

namespace {

constexpr int32_t kMargin = 50000;

TUserDataProp* UserData(TVektControl* c) { return c->FindPropAs<TUserDataProp>("UserData"); }

struct TExtent {
  int64_t Left, Top, Right, Bottom;
};

// Extent in document units; false when empty.
bool SchemeExtent(TVektCustomScheme* scheme, TExtent& out, bool& picture) {
  int64_t left = INT32_MAX, top = INT32_MAX, right = 0, bottom = 0;
  picture = false;
  auto* s = dynamic_cast<TVektScheme*>(scheme);
  if (s != nullptr && s->Picture() != nullptr && s->Picture()->Width() > 0) {
    picture = true;
    left = top = 0;
    right = int64_t{s->Picture()->Width()} * 1000;
    bottom = int64_t{s->Picture()->Height()} * 1000;
  } else {
    for (int i = 0; i < scheme->Count(); ++i) {
      TVektControl* c = scheme->Children(i);
      if (!c->GetVisible()) continue;
      left = std::min<int64_t>(left, c->GetLeft());
      top = std::min<int64_t>(top, c->GetTop());
      right = std::max<int64_t>(right, int64_t{c->GetLeft()} + c->GetWidth());
      bottom = std::max<int64_t>(bottom, int64_t{c->GetTop()} + c->GetHeight());
    }
  }
  if (left > right || top > bottom) return false;
  out = {left, top, right, bottom};
  return true;
}

int32_t NamedInt(TVektControl* scheme, const char* name) {
  TUserDataProp* data = UserData(scheme);
  if (data == nullptr) return 0;
  std::string v;
  data->GetNamedValue(name, v);
  try {
    size_t used = 0;
    long long n = std::stoll(v, &used);
    if (used != v.size() || n < INT32_MIN || n > INT32_MAX) return 0;
    return static_cast<int32_t>(n);
  } catch (...) {
    return 0;
  }
}

}  // namespace

QSize SchemeSize(TVektCustomScheme* scheme) {
  if (scheme == nullptr) return {};
  return QSize(NamedInt(scheme, "Width"), NamedInt(scheme, "Height"));
}

void NormalizeSchemes(TVektPanel& view) {
  TVektSchemes* schemes = view.Schemes();
  if (schemes == nullptr) return;
  // Every control may move, and a scheme's own change would invalidate each
  // of its children: the view repaints once, at the end.
  struct TRepaintOnce {
    TVektPanel& View;
    explicit TRepaintOnce(TVektPanel& v) : View(v) { View.BeginRepaintAll(); }
    ~TRepaintOnce() { View.EndRepaintAll(); }
  } once(view);
  for (int i = 0; i < schemes->Count(); ++i) {
    TVektCustomScheme* scheme = schemes->GetScheme(i);
    TExtent ext;
    bool picture = false;
    if (!SchemeExtent(scheme, ext, picture)) continue;
    const int64_t w = 2 * kMargin + ext.Right - ext.Left, h = 2 * kMargin + ext.Bottom - ext.Top;
    if (TUserDataProp* data = UserData(scheme)) {
      data->SetNamedValue("Width", std::to_string(w));
      data->SetNamedValue("Height", std::to_string(h));
    }
    if (picture) continue;
    const int32_t dx = static_cast<int32_t>(kMargin - ext.Left), dy = static_cast<int32_t>(kMargin - ext.Top);
    if (dx == 0 && dy == 0) continue;
    view.BeginSelectionUpdate();
    for (int k = 0; k < scheme->Count(); ++k) {
      TVektControl* c = scheme->Children(k);
      c->BeginUpdate();
      c->SetLeft(c->GetLeft() + dx);
      c->SetTop(c->GetTop() + dy);
      c->EndUpdate();
    }
    view.EndSelectionUpdate();
  }
}

void FitToWindow(TVektPanel& view) {
  try {
    QSize size = SchemeSize(view.ActiveScheme());
    const int32_t docW = size.width() > 0 ? size.width() : kDefaultPlanWidth;
    const int32_t docH = size.height() > 0 ? size.height() : kDefaultPlanHeight;
    view.SetDocWidth(docW);
    view.SetDocHeight(docH);
    const int32_t client_w = view.viewport()->width(), client_h = view.viewport()->height();
    const int32_t div_x = docW / 1000 + view.HorzExtraSpace(), div_y = docH / 1000 + view.VertExtraSpace();
    // A document smaller than a pixel would divide by zero: keep the zoom.
    if (div_x > 0 && div_y > 0) {
      const int32_t sx = (client_w - 50) * 100 / div_x, sy = (client_h - 50) * 100 / div_y;
      view.SetScale(std::min(sx, sy));
    }
    view.CenterDocument();
  } catch (const std::exception& e) {
    DebugWriteFmt("Fitting the plan failed: %s", e.what());
  }
}

QRect MainWindowRectForScreen(QSize screen) {
  const int w = static_cast<int>(std::lround(screen.width() * 0.8));
  const int h = static_cast<int>(std::lround(screen.height() * 0.8));
  return QRect((screen.width() - w) / 2, (screen.height() - h) / 2, w, h);
}
