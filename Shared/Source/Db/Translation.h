#pragma once
// The message texts of the database update component in one of three
// languages, or customized.

#include <string>

enum TLanguage { trCustomized = 0, trEnglish = 1, trEstonian = 2, trSpanish = 3 };

class TTranslation {
 public:
  TTranslation() { SetLanguage(trEnglish); }

  // Nothing when unchanged; a language replaces the nine texts; trCustomized
  // keeps the current ones for editing.
  void SetLanguage(TLanguage language);
  TLanguage Language() const { return language_; }

  std::string MsgUpdatesApplied;
  std::string MsgDBIsCurrent;
  std::string ErrIntro;
  std::string ErrUserNotAllowed;
  std::string ErrNotExclusive;
  std::string ErrUserAbort;
  std::string ErrDBMoreRecent;
  std::string ErrShutdown;
  // Arguments: from-version, to-version, line, "\r\n\r\n", SQL, "\r\n\r\n",
  // error message, "\r\n\r\n".
  std::string ErrFullMessage;

  // Fixed in English whatever the language.
  static const char* const kDatabaseNotAssigned;
  static const char* const kDatabaseNotOpen;
  static const char* const kActiveTransactions;
  static const char* const kNoUpdateFound;       // "%s": version
  static const char* const kIncompatibleVersion;  // "%s": version
  static const char* const kBadCompareVersions;

 private:
  TLanguage language_ = trCustomized;
};
