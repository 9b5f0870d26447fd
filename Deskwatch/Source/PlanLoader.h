#pragma once
// Decides between the cached plan and a new download from the drawing
// version of every settings reply, caches a received plan before loading it,
// and loads a plan into the plan view: client objects first, then the
// document, its schemes sized and the view fitted. A plan that cannot be
// read leaves a tray hint; the alarm display goes on regardless.
// Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "PlanCache.h"

class TVektPanel;

// Reads the document of a plan container into View; false when the
// container holds no document. Damaged containers and documents raise.
bool ReadPlanDocument(TVektPanel& view, std::string_view container, size_t inflate_cap);

class TPlanLoader {
 public:
  struct THooks {
    // The stored version of the cached plan, and storing a new one.
    std::function<int32_t()> LastDrawingVersion;
    std::function<void(int32_t)> StoreLastDrawingVersion;
    // Asks the connection thread for the plan (nothing without one).
    std::function<void()> RequestBackground;
    // Rebuilds the client objects; errors pass to the caller.
    std::function<void()> LoadClients;
    // After the document was read: the station's scheme made active.
    std::function<void()> ActivateStationScheme;
    // Attaches (true) or detaches the main window's notify handler.
    std::function<void(bool)> AttachNotify;
    // Sizes the main window for a new plan.
    std::function<void()> FitMainWindow;
    // The loaded plan was fitted to the view.
    std::function<void()> Fitted;
    std::function<void(const std::string&)> TrayHint;
  };

  // View and Cache must outlive the loader.
  TPlanLoader(TVektPanel& view, TPlanCache& cache, THooks hooks);

  // The server and station the plan is for: a cache of another owner is
  // dropped at the next check.
  void SetOwner(const std::string& server, const std::string& station);
  void CheckDrawingVersion(int32_t version);
  // Bytes: a "GetBackground" reply; nullopt loads the cache file.
  void LoadBackground(const std::optional<std::string>& bytes);
  void UnloadPlan();

  bool PlanLoaded() const { return plan_loaded_; }
  int32_t PendingDrawingVersion() const { return pending_; }
  // The most bytes a container may inflate to (tests lower it).
  size_t InflateCap;

 private:
  void LoadDocument(const std::string& container);
  // Drops a cached plan that cannot be read and asks for it again under the
  // stored drawing version.
  void RefetchDamagedCache();

  TVektPanel& view_;
  TPlanCache& cache_;
  THooks hooks_;
  std::string owner_;
  bool plan_loaded_ = false;
  int32_t pending_ = -1;
};
