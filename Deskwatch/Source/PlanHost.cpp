#include "PlanHost.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "ClientList.h"
#include "Debug.h"
#include "PlanFit.h"
#include "PlanInterfaces.h"
#include "VektLayers.h"
#include "VektLinkProp.h"
#include "VektPanicButton.h"
#include "VektParadox.h"
#include "VektValueProps.h"
#include "ZelkorVektPanel.h"

TPlanHost::TPlanHost(QWidget* parent, std::string cache_path, THooks hooks)
    : QObject(parent), hooks_(std::move(hooks)) {
  view_ = new TZelkorVektPanel(parent);
  view_->setObjectName("VektPanel1");
  view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->SetShowDocFrame(false);
  view_->SetBorderStyle(bsNone);
  view_->Color = clWhite;
  view_->setEnabled(false);
  view_->FindClientObject = [this](int32_t id) {
    return hooks_.Clients ? hooks_.Clients->FindClientObject(id) : nullptr;
  };
  view_->OnShowControl = [this](TVektControl* c) { ShowScheme(c); };
  view_->OnAlarmButton = [this](TVektControl* c) { AlarmButtonClicked(c); };
  view_->OnMouseControlChange = [this](TVektPanel*) { MouseControlChanged(); };
  view_->OnClick = [this](TVektPanel*) {
    if (auto* click = dynamic_cast<IClickPlanObject*>(view_->MouseControl())) click->PlanClick();
  };
  view_->viewport()->installEventFilter(this);

  cache_ = std::make_unique<TPlanCache>(std::move(cache_path));
  TPlanLoader::THooks h;
  h.LastDrawingVersion = hooks_.LastDrawingVersion;
  h.StoreLastDrawingVersion = hooks_.StoreLastDrawingVersion;
  h.RequestBackground = hooks_.RequestBackground;
  h.LoadClients = [this] { LoadClients(); };
  h.ActivateStationScheme = [this] { ActivateStationScheme(); };
  h.AttachNotify = [this](bool attach) {
    if (attach)
      view_->OnNotify = [this](TVektPanel*, TVektControl* c, uint8_t n) { Notify(c, n); };
    else
      view_->OnNotify = nullptr;
  };
  h.FitMainWindow = hooks_.FitMainWindow;
  h.Fitted = [this] { keep_fitted_ = true; };
  h.TrayHint = hooks_.TrayHint;
  loader_ = std::make_unique<TPlanLoader>(*view_, *cache_, std::move(h));
}

TPlanHost::~TPlanHost() {
  // The view's handlers point here: it goes first.
  view_->viewport()->removeEventFilter(this);
  delete view_;
  view_ = nullptr;
}

void TPlanHost::LoadClients() {
  if (hooks_.LoadClients) hooks_.LoadClients();
  // The objects are new: every link finds its object again.
  if (loader_ && loader_->PlanLoaded()) view_->RelinkAll();
}

void TPlanHost::ShowScheme(TVektControl* control) {
  if (control == nullptr) return;
  TVektCustomScheme* scheme = control->Is(&TVektCustomScheme::Class) ? static_cast<TVektCustomScheme*>(control)
                                                                      : control->GetParentScheme();
  if (scheme != nullptr) view_->SetActiveScheme(scheme);
  view_->GoToControl(control, true);
  keep_fitted_ = false;
}

void TPlanHost::ActivateStationScheme() {
  if (hooks_.Clients == nullptr) return;
  if (TVektControl* c = view_->FindLinkedControl(hooks_.Clients->OwnStationId, false))
    if (TVektCustomScheme* scheme = c->GetParentScheme()) view_->SetActiveScheme(scheme);
}

void TPlanHost::ShowArmingPartition(int32_t partition_id) {
  if (TVektControl* c = view_->FindLinkedControl(partition_id, false)) {
    if (TVektCustomScheme* scheme = c->GetParentScheme()) view_->SetActiveScheme(scheme);
    Fit();
  }
}

void TPlanHost::Fit() {
  FitToWindow(*view_);
  keep_fitted_ = true;
}

void TPlanHost::AlarmButtonClicked(TVektControl* control) {
  auto* button = dynamic_cast<TVektAlarmBtn*>(control);
  if (button == nullptr || !hooks_.Online || !hooks_.Online()) return;
  if (button->SnoozeButton()) {
    if (hooks_.Snooze) hooks_.Snooze();
  } else if (hooks_.TriggerAlarm) {
    hooks_.TriggerAlarm(button->AlarmMessage());
  }
}

int32_t TPlanHost::WheelScale(int32_t scale, bool up) {
  // Nearest integer, halves to even (the default rounding mode).
  if (up) return std::min<int32_t>(2000, static_cast<int32_t>(std::nearbyint(scale * 1.15)) + 1);
  return std::max<int32_t>(20, static_cast<int32_t>(std::nearbyint(scale / 1.15)) - 1);
}

void TPlanHost::Wheel(QPoint client, bool up) {
  int32_t x = client.x(), y = client.y();
  view_->ClientToDoc(x, y);
  const TRect at{x, y, x, y};
  view_->ZoomAt(WheelScale(view_->Scale(), up), &at);
  keep_fitted_ = false;
}

void TPlanHost::DoubleClick(QPoint client) {
  if (!hooks_.Online || !hooks_.Online()) return;
  auto* control = dynamic_cast<TVektPartition*>(view_->ControlAtPoint(client.x(), client.y()));
  auto* partition = control ? dynamic_cast<TClientPartition*>(control->Link()->LinkedObject()) : nullptr;
  if (partition == nullptr || (partition->StatusA() & TClientPartition::kStatusAArmed) ||
      !(partition->StatusB() & TClientPartition::kStatusBExitDelay))
    return;
  const int32_t id = partition->ID();
  if (!hooks_.ConfirmDisarm || !hooks_.ConfirmDisarm(partition->Name())) return;
  if (hooks_.DisarmPartition) hooks_.DisarmPartition(id);
  if (hooks_.HideMainWindow) hooks_.HideMainWindow();
}

void TPlanHost::Notify(TVektControl* control, uint8_t notify) {
  if (notify == fnLoaded && control != nullptr) {
    if (auto* data = control->FindPropAs<TUserDataProp>("UserData")) {
      std::string v;
      data->GetNamedValue("RefArea", v);
      if (!v.empty()) control->SetVisible(false);
    }
  } else if (notify == fnSchemes && !view_->IsLoading()) {
    Fit();
  }
}

void TPlanHost::MouseControlChanged() {
  if (view_->EditMode()) return;
  TVektControl* now = view_->MouseControl();
  if (now == view_->HoverControl()) return;
  if (now != nullptr && now->Layer() != nullptr && now->Layer()->GetName() == "Plan") return;
  view_->SetHoverControl(now);
  auto* hover = dynamic_cast<IHoverPlanObject*>(now);
  if (hover != nullptr && hover->WantsHandCursor())
    view_->viewport()->setCursor(Qt::PointingHandCursor);
  else
    view_->viewport()->unsetCursor();
}

bool TPlanHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched != view_->viewport()) return false;
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      if (e->angleDelta().y() == 0) return false;
      Wheel(e->position().toPoint(), e->angleDelta().y() > 0);
      return true;
    }
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) DoubleClick(e->position().toPoint());
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      view_->setFocus();
      both_ = false;
      press_point_ = last_point_ = e->position().toPoint();
      if (e->button() == Qt::LeftButton) left_down_ = true;
      if (e->button() == Qt::RightButton) right_down_ = true;
      if (left_down_ && right_down_) {
        Fit();
        both_ = true;
      }
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QPoint p = e->position().toPoint();
      if (left_down_ && !both_ && (panning_ || p != press_point_)) {
        panning_ = true;
        keep_fitted_ = false;
        const TPoint o = view_->Origin();
        view_->SetOrigin(Point(o.X - (p.x() - last_point_.x()), o.Y - (p.y() - last_point_.y())));
      }
      last_point_ = p;
      return panning_;
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      const bool was_panning = panning_;
      if (e->button() == Qt::LeftButton) {
        left_down_ = false;
        panning_ = false;
      }
      if (e->button() == Qt::RightButton) {
        right_down_ = false;
        if (!both_ && !was_panning && hooks_.ShowPopupMenu) hooks_.ShowPopupMenu(e->globalPosition().toPoint());
      }
      // The end of a drag is no click on what lies under the mouse.
      return was_panning;
    }
    case QEvent::Resize:
      if (keep_fitted_)
        FitToWindow(*view_);
      else
        view_->CenterDocument();
      return false;
    default:
      return false;
  }
}
