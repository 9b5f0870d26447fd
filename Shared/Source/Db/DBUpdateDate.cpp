#include "DBUpdateDate.h"

#include "Exceptions.h"

void TDBUpdateDate::SetLastKnownDBVersion(double date) {
  last_known_.Date = date;
  last_known_.Kind = vkDate;
}

void TDBUpdateDate::GetCurrentVersion() {
  current_ = TVersion{};
  current_.Kind = vkDate;
  if (!OnCheckVersion) throw Exception("OnGetVersion event not assigned!");
  double date = 0;
  OnCheckVersion(date);
  if (date == 0) throw Exception("CurrentVersion not assigned!");
  current_.Date = date;
}

void TDBUpdateDate::CheckVersion(const TVersion& version) {
  if (version.Date == 0) throw Exception(TTranslation::kBadCompareVersions);
}

std::unique_ptr<TErrorInfo> TDBUpdateDate::CreateErrorInfo(const std::string& message, const TVersion& from,
                                                           int line, const std::string& sql, const TVersion& to) {
  return std::make_unique<TDateErrorInfo>(from, to, this, message, line, sql);
}

void TDBUpdateDate::DoScriptError(TErrorInfo& info, TExceptionResolution& resolution) {
  if (OnScriptError) OnScriptError(static_cast<TDateErrorInfo&>(info), resolution);
}

void TDBUpdateDate::DoScriptApplied(const TVersion& from, const TVersion& to, bool& verify) {
  if (OnScriptApplied) OnScriptApplied(from.Date, to.Date, verify);
}
