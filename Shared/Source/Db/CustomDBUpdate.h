#pragma once
// The database-update family over the script runner: the version a build
// expects, the database's current version and their comparison, plus the
// update scripts, texts and error records an update run would use. The
// services use the version check only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "CustomScript.h"
#include "Translation.h"
#include "Version.h"

class TCustomDBUpdate;

struct TUpdateScript {
  TVersion FromVersion;
  TVersion ToVersion;
  std::vector<std::string> Lines;
};

struct TShutdownOptions {
  std::string UserName = "SYSDBA";
  std::string Password;
  std::string ServerName = "localhost";
  std::string DatabaseName;
  int Protocol = 0;
  bool DisconnectAfterUpdate = false;
};

// A statement of an update script that the database refused.
class TErrorInfo {
 public:
  TErrorInfo(const TVersion& from, const TVersion& to, const TCustomDBUpdate* owner, std::string message, int line,
             std::string sql)
      : FromVersion(from), ToVersion(to), Owner(owner), ErrorMessage(std::move(message)), Line(line),
        SQL(std::move(sql)) {}
  virtual ~TErrorInfo() = default;

  TVersion FromVersion;
  TVersion ToVersion;
  const TCustomDBUpdate* Owner;
  std::string ErrorMessage;
  int Line;
  std::string SQL;

  // The owner's ErrFullMessage filled in.
  std::string FullMessage() const;
};

class TDateErrorInfo : public TErrorInfo {
 public:
  using TErrorInfo::TErrorInfo;
};

class TCustomDBUpdate : public TCustomScript {
 public:
  using MessageEvent = std::function<void(const std::string& text, const std::string& caption, bool warning)>;

  TCustomDBUpdate();
  ~TCustomDBUpdate() override = default;

  static const char* const kVersion;  // "1.3.0"
  std::string AllowedUser = "SYSDBA";
  std::vector<TUpdateScript> UpdateScripts;
  bool ShutdownForUpdate = false;
  TShutdownOptions ShutdownOptions;
  TTranslation Translation;
  std::function<void(bool& ok_to_continue)> OnBeforeUpdate;
  std::function<void(int line, int total_lines)> OnScriptProgress;
  // Where the stream reader's notes go (a message box on a desktop).
  MessageEvent OnMessage;

  const TVersion& CurrentVersion() const { return current_; }
  const TVersion& LastKnownVersion() const { return last_known_; }

  // GetCurrentVersion, then CompareVersions(last known, current); 0 means
  // the database has the structure this build expects.
  int CheckDBVersion();

  virtual int CompareVersions(const TVersion& a, const TVersion& b) const;
  virtual void GetCurrentVersion() = 0;
  virtual void CheckVersion(const TVersion& version) = 0;
  virtual std::unique_ptr<TErrorInfo> CreateErrorInfo(const std::string& message, const TVersion& from, int line,
                                                      const std::string& sql, const TVersion& to) = 0;
  virtual void DoScriptError(TErrorInfo& info, TExceptionResolution& resolution) = 0;
  virtual void DoScriptApplied(const TVersion& from, const TVersion& to, bool& verify) = 0;

  // The "Scripts" stream: Integer -1, Integer count, then per script the two
  // versions (String text, Integer number, Double date) and the Integer
  // length and bytes of its lines joined by CR LF.
  void WriteScripts(TBufferProtocol& stream) const;
  // Reads either layout; the older one (no marker, versions as texts) is
  // converted to this class's kind. Raises EBufferError on a malformed
  // stream; the list is unchanged then.
  void ReadScripts(TBufferProtocol& stream);
  // The kind of version this class keeps.
  virtual TVersionKind Kind() const = 0;

 protected:
  TVersion current_;
  TVersion last_known_;
  int applying_ = -1;  // index of the script being applied

 private:
  TVersion FromText(const std::string& text) const;
};
