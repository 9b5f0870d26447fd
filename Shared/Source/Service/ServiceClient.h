#pragma once
// The component on every service's data module: its run loop is the
// service's main loop on the service thread. It keeps the database
// connection (with the version check), keeps the core link and the object
// list in step with the core server, publishes the service's own objects and
// their changes, answers object commands, delivers queued core commands and
// events, calls the service's work handler and owns the event journal's
// log buffer. The service's own logic comes in through one handler
// (TServiceClientHandler), whose methods the client calls at its events.
//
// Threads: Run and every dispatch on the service thread (S); login, loading,
// object creation during loads and the disconnected step on the core link's
// thread (P); the journal operations, BroadcastEvent and the log texts from
// any thread. Lock order: the object list, then the global database lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "BufferProtocol.h"
#include "CoreConnection.h"
#include "CoreMessages.h"
#include "DBUpdateDate.h"
#include "DbContext.h"
#include "DefaultSysService.h"
#include "FbDatabase.h"
#include "GeneralSysObject.h"
#include "LogBuffer.h"
#include "ServiceClientHandler.h"
#include "SysObjectList.h"
#include "Variant.h"
#include "ZelKorTCPClient.h"

class TServiceClient {
 public:
  // The query group of the client's cached queries.
  static constexpr const char* kQueryGroup = "grp_svc_client";
  static constexpr const char* kLogEventSQL =
      "EXECUTE PROCEDURE PR_LOG_EVENT(   :COMPONENT_ID,   :USER_ID,   :TARGET_USER_ID,   :LOG_TIME,   :PRIORITY,   "
      ":EVENT_CODE,   :OBJECT_ID,   :PARENT_OBJECT_ID,   :PARAM1,   :PARAM2,   :PARAM3,   :PARAM4,   :PARAM5,   "
      ":ALARMS)";
  static constexpr int kLogEventValues = 14;

  // The calling thread owns the log buffer until Run binds it to the
  // service thread. The handler is not owned and must outlive the client.
  explicit TServiceClient(TServiceClientHandler& handler);
  ~TServiceClient();
  TServiceClient(const TServiceClient&) = delete;
  TServiceClient& operator=(const TServiceClient&) = delete;

  // Settings: set before Run.
  // Wait between database connection attempts; also the core link's first
  // retry interval.
  uint32_t ConnectRetry = 10000;
  // The service's database; not owned, must outlive the client.
  plat::FbDatabase* Database = nullptr;
  std::string CoreAddress = "127.0.0.1";
  uint16_t CorePort = 4701;
  std::string CorePassword;
  bool CheckDBVersion = true;
  uint8_t ServiceID = 0;
  bool LoadDBLanguage = true;
  std::string ServiceLanguage = "en";
  // The service is ready for object commands: the service sets it, the
  // client clears it while the database, the core link or the service
  // object is unavailable.
  std::atomic<bool> AcceptingCommands{false};

  // Binds the version check (not owned; none unbinds): the previous one loses
  // the client's three handlers.
  void SetDBUpdateDate(TDBUpdateDate* update);
  TDBUpdateDate* DBUpdateDate() const { return db_update_; }
  // The global database lock and the query cache: the client's own unless
  // the data module hands it one that outlives the client.
  void SetDbContext(TDbContext* context) { db_context_ = context ? context : &own_db_context_; }
  TDbContext& DbContext() { return *db_context_; }

  // The run loop; returns once Stop was called or a fatal error stopped the
  // service (an EFatalError from OnWork passes on after the stop steps).
  // REQUIRES: ServiceID and Database are set.
  void Run();
  // Any thread: Run ends after its current pass.
  void Stop() { stopping_ = true; }
  bool Stopping() const { return stopping_.load(); }

  // The service object exists and is online. Any thread.
  bool ServiceOnline() const { return service_online_.load(); }
  // The service's own object, or none. REQUIRES: the object list's lock.
  TDefaultSysService* ServiceObject() const { return service_object_.load(); }
  // The incoming command being handled (service thread), or none.
  TZelCommand* GetCurrentCommand() const;
  // The service object's status; nothing without one. Takes the list lock.
  void SetServiceStatus(const std::string& text, uint8_t code, const std::string& detail);
  // Raises Exception "<name> is not ready! Try again later." while not
  // AcceptingCommands.
  void CheckAcceptingCommands();

  // Register on the core link; only inside OnRegisterCommands (or later on
  // the service thread).
  void RegisterCommand(const std::string& name, TZelCommandEvent handler);
  void RegisterEvent(const std::string& name, uint8_t kind, TZelEventHandler handler);
  // While the service is online: the core event Name with the Variant, then
  // Data as a sized block. An event that could not be built whole is not
  // posted; failures go to the error log. Any thread.
  void BroadcastEvent(const std::string& name, const Variant& value, const TDataBlock& data);
  // Posts an event whose data Build writes; the same rules. Any thread.
  void BroadcastEventData(const std::string& name, const std::function<void(TBufferProtocol& data)>& build);

  void LogInfo(const std::string& text);
  void LogWarning(const std::string& text);
  void LogError(const std::string& text);

  // The journal; any thread. Rows are written within the log buffer's batch
  // time, or kept while the database is offline.
  void AddLogRecord(int32_t kind, std::vector<Variant> values);
  // A record that Writer writes itself when its batch comes.
  void AddLogRecord(std::vector<Variant> values, TLogRecordWriter writer);
  void LogEventEx(const Variant& logTime, const Variant& targetUserID, int64_t userID, uint8_t priority,
                  uint16_t eventCode, const Variant& objectID, const Variant& parentObjectID,
                  const std::string& p1, const std::string& p2 = "", const std::string& p3 = "",
                  const std::string& p4 = "", const std::string& p5 = "");
  // Event code 11: free text P1 with a priority (0 stores Null).
  void LogEvent(uint8_t priority, const std::string& p1, int64_t userID = -1, const std::string& p2 = "",
                const std::string& p3 = "", const std::string& p4 = "", const std::string& p5 = "");
  void LogObjectEvent(uint16_t eventCode, const Variant& objectID, int64_t userID, const std::string& p1,
                      const std::string& p2 = "", const std::string& p3 = "", const std::string& p4 = "",
                      const std::string& p5 = "");

  TLogBuffer& LogBuffer() { return log_buffer_; }
  // The object list and the core link while Run runs (else none).
  TSysObjectList* ObjectList() const { return object_list_.get(); }
  TCoreConnection* CoreConnection() const { return core_.get(); }
  TZelKorTCPClient& TCPClient() { return tcp_client_; }

  // Attempts to open the database so far (the first and every retry). Any thread.
  uint32_t DbConnectAttempts() const { return db_connect_attempts_.load(); }

  // The own-object test: the object belongs to this service.
  bool IsOwnObject(const TCustomSysObject* object) const;

 private:
  struct TAttemptRec {
    uint32_t tick = 0;           // of the last attempt
    bool lost = false;           // the connection had been lost
    std::string last_error;
  };

  void RunPass();
  void StopSteps();
  bool DbConnected() const;
  bool ConnectDB(bool attempt);
  void DisconnectDB();
  void HandleDbLost(const plat::EFbError& error);
  bool ConnectCore(bool create);
  bool HandleCoreConnected(TCoreConnection& link);
  void HandleCoreDisconnected(TCoreConnection& link, const std::exception* e);
  void FetchObjects();
  void ListLoaded();
  std::unique_ptr<TCustomSysObject> CreateObject(TBufferProtocol& buffer);
  void PublishChange(TCustomSysObject* object, TObjectAction action);
  void PublishStatus(TCustomSysObject* object);
  void CommandStart(TZelCommand& command);
  void CommandEnd(TZelCommand& command);
  void SetUserContext(const Variant& userID);
  void HandleWorkError(const std::exception& e);
  void SetServiceOffline();
  // The log buffer's writer handlers. Start takes the database lock and
  // Finish lets go of it, as log_lock_held_ records: a hand-over between
  // calls that the analysis does not follow.
  void LogWriteStart() NO_THREAD_SAFETY_ANALYSIS;
  void LogWrite(const TLogBufferRecord& record);
  void LogWriteFinish(bool commit) NO_THREAD_SAFETY_ANALYSIS;
  void ReportUnwritten();

  TServiceClientHandler& handler_;
  TDbContext own_db_context_;
  TDbContext* db_context_ = &own_db_context_;
  TDBUpdateDate* db_update_ = nullptr;
  int lost_key_ = 0;

  TLogBuffer log_buffer_;
  TZelKorTCPClient tcp_client_;
  std::unique_ptr<TSysObjectList> object_list_;
  // Guards core_ against other threads' broadcasts while Run replaces it.
  mutable std::mutex core_mutex_;
  std::unique_ptr<TCoreConnection> core_;

  // Changed under the list's lock; read without it only to compare.
  std::atomic<TDefaultSysService*> service_object_{nullptr};
  std::atomic<bool> service_online_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<uint32_t> db_connect_attempts_{0};

  TAttemptRec attempt_;          // guarded by the database lock
  bool log_lock_held_ = false;   // the log buffer's batch holds the database lock (S)
  std::string last_work_error_;  // S
  int work_error_repeats_ = 0;   // S
  bool command_info_ = false;    // S
  // Keys that tell the list's appliers apart.
  const char load_key_ = 0;
  const char command_key_ = 0;
};
