#pragma once
// The version check of every service: the database's "Database version"
// date must fall on the day this build expects.

#include <functional>

#include "CustomDBUpdate.h"

class TDBUpdateDate : public TCustomDBUpdate {
 public:
  // Supplies the database's current version date (0 = not known).
  std::function<void(double& current)> OnCheckVersion;
  std::function<void(double from, double to, bool& verify)> OnScriptApplied;
  std::function<void(TDateErrorInfo& info, TExceptionResolution& resolution)> OnScriptError;

  // Also makes the last known version's kind a date.
  void SetLastKnownDBVersion(double date);
  double LastKnownDBVersion() const { return last_known_.Date; }

  // Raises "OnGetVersion event not assigned!" without OnCheckVersion and
  // "CurrentVersion not assigned!" when it answers 0.
  void GetCurrentVersion() override;
  void CheckVersion(const TVersion& version) override;
  std::unique_ptr<TErrorInfo> CreateErrorInfo(const std::string& message, const TVersion& from, int line,
                                              const std::string& sql, const TVersion& to) override;
  void DoScriptError(TErrorInfo& info, TExceptionResolution& resolution) override;
  void DoScriptApplied(const TVersion& from, const TVersion& to, bool& verify) override;
  TVersionKind Kind() const override { return vkDate; }
};
