#include "PlanLoader.h"

#include <QBuffer>

#include "Debug.h"
#include "PlanContainer.h"
#include "PlanFit.h"
#include "VektHistory.h"
#include "VektPanel.h"

TPlanLoader::TPlanLoader(TVektPanel& view, TPlanCache& cache, THooks hooks)
    : InflateCap(kPlanInflateCap), view_(view), cache_(cache), hooks_(std::move(hooks)) {}

void TPlanLoader::SetOwner(const std::string& server, const std::string& station) {
  std::string owner = TPlanCache::OwnerOf(server, station);
  if (owner == owner_) return;
  const bool changed = !owner_.empty();
  owner_ = std::move(owner);
  if (!changed) return;
  // The plan shown and the cache are of the old server or station: the next
  // settings reply downloads the new one.
  cache_.Drop();
  plan_loaded_ = false;
  if (hooks_.StoreLastDrawingVersion) hooks_.StoreLastDrawingVersion(-1);
}

void TPlanLoader::CheckDrawingVersion(int32_t version) {
  const int32_t last = hooks_.LastDrawingVersion ? hooks_.LastDrawingVersion() : -1;
  if (version == last) {
    if (plan_loaded_) {
      if (hooks_.LoadClients) hooks_.LoadClients();
    } else if (cache_.BelongsTo(owner_)) {
      LoadBackground(std::nullopt);
    } else {
      // The plan that arrives is stored under this version.
      pending_ = version;
      if (hooks_.RequestBackground) hooks_.RequestBackground();
    }
    return;
  }
  cache_.Drop();
  if (hooks_.RequestBackground) hooks_.RequestBackground();
  pending_ = version;
  if (hooks_.StoreLastDrawingVersion) hooks_.StoreLastDrawingVersion(-1);
}

void TPlanLoader::LoadBackground(const std::optional<std::string>& bytes) {
  std::string container;
  if (bytes) {
    try {
      cache_.Write(*bytes, owner_);
      if (hooks_.StoreLastDrawingVersion) hooks_.StoreLastDrawingVersion(pending_);
    } catch (const std::exception& e) {
      // Shown anyway; without a cache the next start downloads again.
      DebugWriteFmt("Plan not cached: %s", e.what());
    }
    container = *bytes;
  } else {
    if (!cache_.BelongsTo(owner_)) return;
    std::optional<std::string> cached = cache_.Read();
    if (!cached) return;
    container = std::move(*cached);
  }

  view_.EmptyDocument();
  plan_loaded_ = false;
  if (hooks_.LoadClients) hooks_.LoadClients();
  if (hooks_.AttachNotify) hooks_.AttachNotify(true);
  try {
    LoadDocument(container);
    if (hooks_.ActivateStationScheme) hooks_.ActivateStationScheme();
    if (view_.History() != nullptr) view_.History()->SetActive(false);
    view_.setEnabled(true);
    view_.setFocus();
    if (hooks_.FitMainWindow) hooks_.FitMainWindow();
    NormalizeSchemes(view_);
    FitToWindow(view_);
    if (hooks_.Fitted) hooks_.Fitted();
  } catch (const std::exception& e) {
    if (hooks_.TrayHint) hooks_.TrayHint(std::string("Error loading background\r\n") + e.what());
    // A damaged cached copy would be read again at every check and never
    // replaced while the drawing version stays: fetch it anew.
    if (!bytes) RefetchDamagedCache();
  }
}

void TPlanLoader::RefetchDamagedCache() {
  pending_ = hooks_.LastDrawingVersion ? hooks_.LastDrawingVersion() : -1;
  cache_.Drop();
  if (hooks_.StoreLastDrawingVersion) hooks_.StoreLastDrawingVersion(-1);
  if (hooks_.RequestBackground) hooks_.RequestBackground();
}

bool ReadPlanDocument(TVektPanel& view, std::string_view container, size_t inflate_cap) {
  std::optional<std::string> doc = ExtractPlanDocument(container, inflate_cap);
  if (!doc) return false;
  QByteArray data = QByteArray::fromRawData(doc->data(), static_cast<qsizetype>(doc->size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  view.LoadFromStream(&buffer, 0);
  return true;
}

void TPlanLoader::LoadDocument(const std::string& container) {
  if (container.empty()) return;
  ReadPlanDocument(view_, container, InflateCap);
  plan_loaded_ = true;
}

void TPlanLoader::UnloadPlan() {
  if (hooks_.AttachNotify) hooks_.AttachNotify(false);
  view_.EmptyDocument();
  view_.setEnabled(false);
  plan_loaded_ = false;
}
