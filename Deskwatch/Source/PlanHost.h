#pragma once
// The main window's plan: the plan view with its cache and loader, and what
// the user does with the mouse on it (wheel zoom, both buttons to fit, the
// popup menu, hover, clicks on alarm buttons, a double click that cancels
// the arming of a partition), the jump to a control in alarm and to the own
// station's scheme. The main window hands in what it owns through Hooks.
// Main thread only.

#include <QObject>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "PlanCache.h"
#include "PlanLoader.h"

class QWidget;
class TClientList;
class TVektControl;
class TZelkorVektPanel;

class TPlanHost : public QObject {
 public:
  struct THooks {
    TClientList* Clients = nullptr;
    std::function<bool()> Online;
    std::function<int32_t()> LastDrawingVersion;
    std::function<void(int32_t)> StoreLastDrawingVersion;
    std::function<void()> RequestBackground;
    // Rebuilds the client objects (the "GetClients" exchange).
    std::function<void()> LoadClients;
    std::function<void(const std::string&)> TrayHint;
    std::function<void(const std::string&)> TriggerAlarm;
    std::function<void()> Snooze;
    // Asks "You are about to cancel arming ..."; true for Yes.
    std::function<bool(const std::string& partition_name)> ConfirmDisarm;
    std::function<void(int32_t)> DisarmPartition;
    std::function<void()> HideMainWindow;
    std::function<void(QPoint global)> ShowPopupMenu;
    std::function<void()> FitMainWindow;
  };

  // The view is made a child of Parent and freed with the host; CachePath:
  // the plan cache file.
  TPlanHost(QWidget* parent, std::string cache_path, THooks hooks);
  ~TPlanHost() override;

  TZelkorVektPanel& View() { return *view_; }
  TPlanLoader& Loader() { return *loader_; }

  void SetOwner(const std::string& server, const std::string& station) { loader_->SetOwner(server, station); }
  void CheckDrawingVersion(int32_t version) { loader_->CheckDrawingVersion(version); }
  void LoadBackground(const std::optional<std::string>& bytes) { loader_->LoadBackground(bytes); }
  void UnloadPlan() { loader_->UnloadPlan(); }
  // Client objects rebuilt, every link looked up again.
  void LoadClients();

  // The control's scheme made active, the view at the control, highlighted.
  void ShowScheme(TVektControl* control);
  void ActivateStationScheme();
  // The arming notice's part: the partition's scheme fitted to the window.
  void ShowArmingPartition(int32_t partition_id);
  void AlarmButtonClicked(TVektControl* button);

  // The scale one wheel step gives.
  static int32_t WheelScale(int32_t scale, bool up);
  void Wheel(QPoint client, bool up);
  // A double click at the client point (cancel arming).
  void DoubleClick(QPoint client);
  bool Panning() const { return panning_; }
  // The plan fitted to the view, and kept fitted while the view changes
  // size until the operator zooms or pans.
  void Fit();
  bool KeepsFitted() const { return keep_fitted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Notify(TVektControl* control, uint8_t notify);
  void MouseControlChanged();

  THooks hooks_;
  TZelkorVektPanel* view_ = nullptr;
  std::unique_ptr<TPlanCache> cache_;
  std::unique_ptr<TPlanLoader> loader_;
  bool left_down_ = false, right_down_ = false, both_ = false;
  // Dragging with the left button moves the plan.
  bool panning_ = false;
  // A plan that arrives while the window is hidden is fitted to the hidden
  // view's size: it is fitted again once the view has its real one.
  bool keep_fitted_ = false;
  QPoint press_point_, last_point_;
};
