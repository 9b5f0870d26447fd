#pragma once
// The plan view of the monitor: the engine's view with the link registry
// that binds plan controls to client objects, what the plan objects ask of
// their view (online state, object lookup, the jump to a control in alarm),
// the clean-up of a loaded plan, the navigation to a control with its blink
// highlight, and the control under the mouse as the main window sees it.
//
// Every pointer to a control kept here (hover, highlight) is forgotten when
// that control is destroyed, whatever destroys it. GUI thread only; the view
// owns nothing of the client objects.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VektPanel.h"
#include "VektSchemes.h"

class QTimer;
class TCustomSysObject;
class TVektLinkProp;

// The scheme class of plans: a scheme with the designer's extra settings.
class TAreaScheme : public TVektScheme {
 public:
  VEKT_CONTROL_CLASS(TVektScheme);

  void CreateProperties() override;
  void ControlCreate() override;
  void PropStored(TPropList* sender, TCustomProp* prop, const std::string& subPropName, bool& stored) override;
  // In view mode only plan objects and controls with a Reference are found.
  TVektControl* ControlAtPoint(int32_t x, int32_t y) override;

  bool DontActivate() const;

 private:
  TIntProp* link_ = nullptr;
  TBoolProp* dontActivate_ = nullptr;
  TBoolProp* hidden_ = nullptr;
  TIntProp* gridSizeH_ = nullptr;
  TIntProp* gridOffsetH_ = nullptr;
  TIntProp* gridOffsetV_ = nullptr;
};

// Registers the plan's control classes with the engine (once).
void RegisterPlanClasses();

class TZelkorVektPanel : public TVektPanel {
 public:
  static constexpr uint32_t kHighlightMs = 2000;

  explicit TZelkorVektPanel(QWidget* parent = nullptr);
  ~TZelkorVektPanel() override;

  void SetEditMode(bool v) override;
  void EndLoading() override;
  void DoNotify(TVektControl* control, uint8_t notify) override;

  // --- links ---
  void RegisterLink(TVektLinkProp* prop);
  void UnregisterLink(TVektLinkProp* prop);
  const std::vector<TVektLinkProp*>& LinkRegistry() const { return links_; }
  // Resolves every link again (after the client objects were reloaded).
  void RelinkAll();
  // Every linked control updates its state (the online state changed).
  void UpdateAllStates();
  // The client object of an ID; set by the owner of the client objects.
  std::function<TCustomSysObject*(int32_t)> FindClientObject;
  bool Online() const { return online_; }
  void SetOnline(bool online);
  // The document's user data "ParadoxAFM" (of the schemes root).
  std::string ParadoxAFM();
  // A plan object in alarm asks to be shown (the main window decides).
  std::function<void(TVektControl*)> OnShowControl;
  // A click on an alarm button outside edit mode.
  std::function<void(TVektControl*)> OnAlarmButton;

  // The first control linked to ObjectId; SkipDontActivate passes over
  // schemes marked DontActivate.
  TVektControl* FindLinkedControl(int32_t object_id, bool skip_dont_activate);
  // Shows Control's scheme at 100 % with the control in the middle.
  void GoToControl(TVektControl* control, bool highlight);

  // --- highlight (one at a time) ---
  void HighlightControl(TVektControl* control);
  TVektControl* HighlightedControl() const { return highlight_.Control; }
  // One animation step at NowMs (the timer calls it every 15 ms).
  void HighlightTick(uint64_t now_ms);

  // --- hover ---
  TVektControl* HoverControl() const { return hover_; }
  // Tells the old and the new control under the mouse (IHoverPlanObject).
  void SetHoverControl(TVektControl* control);

 private:
  void CleanUpLoadedControl(TVektControl* control);
  void EndHighlight();

  std::vector<TVektLinkProp*> links_;
  bool online_ = false;
  TVektControl* hover_ = nullptr;
  struct THighlight {
    TVektControl* Control = nullptr;
    uint64_t StartMs = 0;
    bool Visible = false;
    int32_t Transparency = 0;
  } highlight_;
  QTimer* animation_ = nullptr;
};
