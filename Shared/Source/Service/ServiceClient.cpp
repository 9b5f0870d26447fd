#include "ServiceClient.h"

#include <exception>

#include "Clock.h"
#include "CoreCommands.h"
#include "CoreErrors.h"
#include "CoreLogin.h"
#include "Debug.h"
#include "ExceptionClass.h"
#include "FbError.h"
#include "NetError.h"
#include "ScopeGuard.h"
#include "Swallowed.h"
#include "Ticks.h"
#include "Utils.h"
#include "Version.h"

namespace {

constexpr const char* kSetContextSQL =
    "select rdb$set_context('USER_SESSION', :VAR, :USER_ID) from rdb$database";
constexpr const char* kLoadLanguageSQL = "EXECUTE PROCEDURE PR_LOAD_LANGUAGE(:IP_LANGUAGE)";
constexpr const char* kVersionProperty = "Database version";
// A list of unwritten records at shutdown names at most this many.
constexpr size_t kUnwrittenListed = 100;

std::string DateText(double date) {
  TVersion v;
  v.Date = date;
  v.Kind = vkDate;
  return VersionToText(v);
}

// Runs F; an exception goes to Report and no further.
template <class F, class R>
void Guarded(F f, R report) {
  try {
    f();
  } catch (const std::exception& e) {
    report(e);
  }
}

}  // namespace

TServiceClient::TServiceClient(TServiceClientHandler& handler) : handler_(handler) {
  log_buffer_.OnStartWrite = [this] { LogWriteStart(); };
  log_buffer_.OnWrite = [this](const TLogBufferRecord& r) { LogWrite(r); };
  log_buffer_.OnFinishWrite = [this](bool commit) { LogWriteFinish(commit); };
  log_buffer_.OnWriteError = [this](const std::string& text) { LogError(text); };
}

TServiceClient::~TServiceClient() {
  SetDBUpdateDate(nullptr);
  // Stopped outside core_mutex_: the link's last callbacks may broadcast.
  if (core_) core_->Stop();
  {
    std::lock_guard<std::mutex> lock(core_mutex_);
    core_.reset();
  }
  object_list_.reset();
}

void TServiceClient::SetDBUpdateDate(TDBUpdateDate* update) {
  if (db_update_) {
    db_update_->OnCheckVersion = nullptr;
    db_update_->OnScriptApplied = nullptr;
    db_update_->OnScriptError = nullptr;
  }
  db_update_ = update;
  if (!update) return;
  update->OnCheckVersion = [this](double& current) {
    current = DbContext().ReadPropertyDate(ServiceID, kVersionProperty, 0);
  };
  update->OnScriptApplied = [this](double from, double to, bool&) {
    LogInfo("Database version update applied from " + DateText(from) + " to " + DateText(to));
  };
  update->OnScriptError = [this](TDateErrorInfo& info, TExceptionResolution& resolution) {
    LogError("Error while updating database structure:\r\n" + info.FullMessage());
    resolution = erRaise;
  };
}

// ---- run loop ----

void TServiceClient::Run() {
  if (ServiceID == 0) throw EBugCheckError("Someone forgot to set service id ;)");
  if (!Database) throw EBugCheckError("TServiceClient.Database must be assigned!");

  log_buffer_.BindToCurrentThread();
  DbContext().SetDefaultDatabase(Database);
  object_list_ = std::make_unique<TSysObjectList>();
  object_list_->OnBeforeAction = [this](TCustomSysObject* o, TObjectAction a) { handler_.OnObjectBeforeChange(o, a); };
  object_list_->OnAfterAction = [this](TCustomSysObject* o, TObjectAction a) { PublishChange(o, a); };
  object_list_->OnLoad = [this] { FetchObjects(); };
  object_list_->OnLoaded = [this] { ListLoaded(); };
  object_list_->OnCreateObject = [this](TBufferProtocol& b) { return CreateObject(b); };
  object_list_->OnStatusChanged = [this](TCustomSysObject* o) { PublishStatus(o); };
  Database->OnLostConnect = [this](const plat::EFbError& e) { HandleDbLost(e); };
  attempt_.tick = GetTickCount() - ConnectRetry - 1;
  stopping_ = false;

  std::exception_ptr fatal;
  while (!stopping_) {
    plat::Clock::SleepMs(10);
    try {
      RunPass();
    } catch (const EFatalError& e) {
      DebugWrite("Fatal exception in TServiceClient OnWork handler: \r\n" + ExceptionClassName(e) + "\r\n" + e.what());
      fatal = std::current_exception();
      break;
    } catch (const plat::EFbError& e) {
      DebugWriteFmt("Db error in TServiceClient OnWork handler; Class: \"%s\"; Error: %s\r\n",
                    ExceptionClassName(e).c_str(), e.what());
    } catch (const EAbort& e) {
      // The connection ended under a command: the disconnected step reports it.
      DebugWrite("Aborted in TServiceClient OnWork handler: " + std::string(e.what()));
    } catch (const std::exception& e) {
      HandleWorkError(e);
    }
  }
  StopSteps();
  if (fatal) std::rethrow_exception(fatal);
}

void TServiceClient::RunPass() {
  log_buffer_.ProcessMessages();
  handler_.OnProcessMessages();
  if (!ConnectDB(true)) {
    AcceptingCommands = false;
  } else if (!ConnectCore(true)) {
    AcceptingCommands = false;
  } else if (ServiceOnline()) {
    handler_.OnWork();
    last_work_error_.clear();
    core_->ProcessMessages();
  } else {
    AcceptingCommands = false;
  }
}

void TServiceClient::HandleWorkError(const std::exception& e) {
  std::string cls = ExceptionClassName(e);
  std::string message = e.what();
  DebugWrite("Non-Fatal exception in TServiceClient OnWork handler: \r\n" + cls + "\r\n" + message);
  if (message != last_work_error_) {
    work_error_repeats_ = 0;
  } else {
    ++work_error_repeats_;
  }
  if (work_error_repeats_ < 10) {
    std::string text = "Exception from work handler:\r\n" + cls + ": " + "\r\n" + message;
    if (work_error_repeats_ == 9) text += "\r\n(Further repeating messages suppressed)";
    LogError(text);
    last_work_error_ = message;
  }
  SetServiceStatus("error", TSysService::kStatusError, message);
  if (dynamic_cast<const EBugCheckError*>(&e) || dynamic_cast<const std::out_of_range*>(&e)) {
    DebugWrite("Crash report: " + cls + ": " + message);
  }
}

void TServiceClient::StopSteps() {
  auto report = [this](const char* step) {
    return [this, step](const std::exception& e) {
      LogError(std::string("Error while stopping (") + step + "): " + ExceptionClassName(e) + ": " + e.what());
    };
  };
  DebugWrite("ServiceClient>OnBeforeStop");
  Guarded([this] { handler_.OnBeforeStop(); }, report("OnBeforeStop"));
  DebugWrite("ServiceClient>DisconnectCore");
  Guarded(
      [this] {
        // Stopped outside core_mutex_: its disconnected step runs meanwhile.
        TCoreConnection* link = core_.get();
        if (link) link->Stop();
        std::lock_guard<std::mutex> lock(core_mutex_);
        core_.reset();
      },
      report("DisconnectCore"));
  DebugWrite("ServiceClient>Free SysObjectlist");
  Guarded([this] { object_list_.reset(); }, report("Free SysObjectlist"));
  service_online_ = false;
  // Every row queued up to here (the stop steps' own included) is written
  // while the database is still open.
  DebugWrite("ServiceClient>FlushJournal");
  Guarded([this] { log_buffer_.FlushAndWait(false, 0); }, report("FlushJournal"));
  DebugWrite("ServiceClient>DisconnectDB");
  Guarded([this] { if (Database->Connected()) DisconnectDB(); }, report("DisconnectDB"));
  ReportUnwritten();
  Database->OnLostConnect = nullptr;
  DebugWrite("ServiceClient>Done");
}

void TServiceClient::ReportUnwritten() {
  std::vector<TLogBufferRecord> left = log_buffer_.TakeUnwritten();
  if (left.empty()) return;
  std::string text = std::to_string(left.size()) + " journal records could not be written before the service stopped:";
  for (size_t i = 0; i < left.size() && i < kUnwrittenListed; ++i) text += "\r\n" + TLogBuffer::RecordText(left[i]);
  if (left.size() > kUnwrittenListed) text += "\r\n(" + std::to_string(left.size() - kUnwrittenListed) + " more)";
  LogError(text);
}

// ---- database ----

bool TServiceClient::DbConnected() const { return Database->Connected() && !Database->Lost(); }

bool TServiceClient::ConnectDB(bool attempt) {
  std::string status_detail;
  bool set_status = false;
  bool result;
  {
    TCriticalSectionLock lock(DbContext().DatabaseLock);
    result = DbConnected();
    if (result || !attempt || stopping_ || !TimeoutElapsed(attempt_.tick, ConnectRetry)) return result;
    try {
      DisconnectDB();
      attempt_.tick = GetTickCount();
      ++db_connect_attempts_;
      Database->Open();
      if (CheckDBVersion && db_update_ && db_update_->CheckDBVersion() != 0)
        throw EFatalError("Database version is not compatible with this service!");
      if (LoadDBLanguage) {
        std::unique_ptr<TDbQuery> q = DbContext().NewPreparedWriteQuery(kLoadLanguageSQL, Database);
        q->SetParam("IP_LANGUAGE", Variant(ServiceLanguage));
        q->ExecQuery();
        q->CommitIfActive();
      }
      handler_.OnDBConnected();
      log_buffer_.SetOnline(true);
      result = true;
      if (attempt_.lost) {
        LogInfo("Database connection restored!");
        attempt_.lost = false;
      }
      // The next outage is reported again, whatever its text.
      attempt_.last_error.clear();
    } catch (const std::exception& e) {
      log_buffer_.SetOnline(false);
      attempt_.lost = true;
      DebugWrite("Error connecting database: " + std::string(e.what()));
      std::string cls = ExceptionClassName(e);
      if (dynamic_cast<const EFatalError*>(&e)) {
        attempt_.last_error = e.what();
        LogWarning("Fatal error connecting to database\r\n" + cls + "\r\n" + e.what() + "\r\n" +
                   "The service will now shutdown!");
        stopping_ = true;
      } else if (attempt_.last_error != e.what()) {
        attempt_.last_error = e.what();
        LogWarning("Error connecting to database\r\n" + cls + "\r\n" + e.what() + "\r\n" + "Retrying every " +
                   std::to_string(ConnectRetry / 1000) + " seconds..");
      }
      set_status = true;
      status_detail = e.what();
      try {
        Database->Close();
      } catch (const std::exception&) {
        plat::ReportSwallowed("Closing the database after a failed connect");
      }
      result = false;
    }
  }
  // Outside the database lock: the list's lock comes first.
  if (set_status) SetServiceStatus("database error", TSysService::kStatusError, status_detail);
  return result;
}

void TServiceClient::DisconnectDB() {
  TCriticalSectionLock lock(DbContext().DatabaseLock);
  log_buffer_.SetOnline(false);
  if (Database->Connected()) Database->Close();
}

void TServiceClient::HandleDbLost(const plat::EFbError& error) {
  // Runs inside the failing call: the connection is closed by the next
  // attempt of the run loop, not here, so no query is freed under its caller.
  try {
    log_buffer_.SetOnline(false);
    attempt_.last_error = "Database connection lost!";
    attempt_.lost = true;
    LogError("Database connection lost!\r\n" + std::string(error.what()));
    handler_.OnDBLostConnect();
  } catch (const std::exception&) {
    plat::ReportSwallowed("Handling a lost database connection");
  }
}

// ---- core link ----

bool TServiceClient::ConnectCore(bool create) {
  if (!core_ && create) {
    auto link = std::make_unique<TCoreConnection>(tcp_client_);
    TCoreConnection* raw = link.get();
    link->RetryInterval = static_cast<int32_t>(ConnectRetry);
    link->Host = CoreAddress;
    link->Port = CorePort;
    link->RegisterEventsOnConnect = true;
    link->PollInterval = 300;
    tcp_client_.ConnectTimeout = 5000;
    link->OnBeforeConnect = [this] { return ConnectDB(false); };
    link->OnLogin = [this](TConnectionProtocol& p) { return CoreLogin(p, ServiceID, CorePassword); };
    link->OnConnected = [this, raw] { return HandleCoreConnected(*raw); };
    link->OnDisconnected = [this, raw](const std::exception* e) { HandleCoreDisconnected(*raw, e); };
    link->OnCommandStart = [this](TZelCommand& c) { CommandStart(c); };
    link->OnCommandEnd = [this](TZelCommand& c) { CommandEnd(c); };
    {
      std::lock_guard<std::mutex> lock(core_mutex_);
      core_ = std::move(link);
    }
    handler_.OnRegisterCommands();
    RegisterEvent("CoreQuit", 0, [this](TZelEvent& event) {
      std::string reason;
      try {
        reason = event.Data.ReadString();
      } catch (const std::exception&) {
        // A short event still announces the disconnection.
      }
      LogWarning("Disconnected by core service\r\nReason: " + reason);
      handler_.OnCoreQuit();
    });
    RegisterCommand("SetSysObject", [this](TZelCommand& command) {
      CheckAcceptingCommands();
      object_list_->ApplyCommandAction(command.Params, &command_key_);
    });
    core_->Start();
  }
  return core_ && core_->IsConnected();
}

void TServiceClient::RegisterCommand(const std::string& name, TZelCommandEvent handler) {
  if (!core_) throw EBugCheckError("TServiceClient.RegisterCommand: core polling thread not assigned!");
  core_->RegisterCommand(name, std::move(handler));
}

void TServiceClient::RegisterEvent(const std::string& name, uint8_t kind, TZelEventHandler handler) {
  if (!core_) throw EBugCheckError("TServiceClient.RegisterEvent: core polling thread not assigned!");
  core_->RegisterEvent(name, kind, std::move(handler));
}

bool TServiceClient::HandleCoreConnected(TCoreConnection&) {
  handler_.OnConnected();
  try {
    object_list_->Load();
    bool found;
    {
      TCriticalSectionLock lock(object_list_->CriticalSection());
      found = service_object_ != nullptr;
    }
    // A fatal error: retrying cannot bring the object back.
    if (!found) throw EFatalError("Service object not found!");
  } catch (const plat::NetError&) {
    SetServiceOffline();
    throw;
  } catch (const EFatalError&) {
    SetServiceOffline();
    throw;
  } catch (const EAbort&) {
    SetServiceOffline();
    throw;
  } catch (const std::exception& e) {
    SetServiceOffline();
    throw ENonFatalError(e.what());
  }
  std::string name;
  {
    TCriticalSectionLock lock(object_list_->CriticalSection());
    if (TDefaultSysService* so = service_object_.load()) name = so->Name();
  }
  LogInfo(name + " is now online!");
  return true;
}

void TServiceClient::FetchObjects() {
  TServiceCommandPtr get = StartCommand(core_->DefaultCommander(), "GetSysObjects");
  TBufferProtocol& reply = ExecuteCommand(*get);
  object_list_->ObjectLoadMulti(reply, &load_key_, true);
  FreeCommand(std::move(get));
}

void TServiceClient::ListLoaded() {
  handler_.OnListLoaded();
  if (!ServiceOnline()) return;
  TServiceCommandPtr set = StartCommand(core_->DefaultCommander(), "SetSysObjects");
  object_list_->ObjectsSaveToBufferFilter(*set, [this](TCustomSysObject* o) { return IsOwnObject(o); });
  ExecuteCommand(*set);
  FreeCommand(std::move(set));
}

bool TServiceClient::IsOwnObject(const TCustomSysObject* object) const {
  return object->OwnerServiceID() == ServiceID || object->ID() == ServiceID;
}

std::unique_ptr<TCustomSysObject> TServiceClient::CreateObject(TBufferProtocol& buffer) {
  int32_t start = buffer.Position();
  std::unique_ptr<TGeneralSysObject> probe = TCustomSysObject::Create<TGeneralSysObject>();
  probe->LoadFromBuffer(buffer);
  buffer.SetPosition(start);
  if (std::unique_ptr<TCustomSysObject> made = handler_.OnObjectCreate(buffer, *probe)) return made;
  buffer.SetPosition(start);
  if (probe->TypeName() != TDefaultSysService::kTypeName || probe->OwnerServiceID() != ServiceID ||
      probe->ID() != ServiceID)
    return nullptr;
  std::unique_ptr<TDefaultSysService> service = TCustomSysObject::CreateOwned<TDefaultSysService>();
  service->LoadFromBuffer(buffer);
  TDefaultSysService* raw = service.get();
  service_object_ = raw;
  raw->RegisterHandler([this, raw](TCustomSysObject*, TObjectAction action) {
    if ((action == oaDestroy || action == olaDeleted) && service_object_ == raw) {
      service_object_ = nullptr;
      service_online_ = false;
    }
  });
  handler_.OnGetServiceConfig(*raw);
  raw->SetOnline(true);
  service_online_ = true;
  return service;
}

void TServiceClient::SetServiceOffline() {
  service_online_ = false;
  if (!object_list_) return;
  TCriticalSectionLock lock(object_list_->CriticalSection());
  if (TDefaultSysService* so = service_object_.load()) so->SetOnline(false);
}

void TServiceClient::SetServiceStatus(const std::string& text, uint8_t code, const std::string& detail) {
  if (!object_list_) return;
  TCriticalSectionLock lock(object_list_->CriticalSection());
  if (TDefaultSysService* so = service_object_.load()) so->SetStatus(text, code, detail);
}

void TServiceClient::HandleCoreDisconnected(TCoreConnection& link, const std::exception* e) {
  DebugWrite("ServiceClient.HandleCoreDisconnected");
  DebugWrite("Setting ServiceOnline = false");
  bool was_online = service_online_.load();
  SetServiceOffline();
  std::string name;
  bool has_object = false;
  if (object_list_) {
    TCriticalSectionLock lock(object_list_->CriticalSection());
    has_object = service_object_ != nullptr;
    if (has_object) name = service_object_.load()->Name();
  }
  // The database's datasets belong to the data module; OnDisconnected is
  // where it closes them.
  DebugWrite("Calling OnDisconnected");
  handler_.OnDisconnected(e);
  if (has_object && was_online) {
    if (!e || dynamic_cast<const ECoreDisconnectError*>(e)) {
      LogWarning(name + " is now offline!");
    } else {
      LogError(name + " is now offline!" + "\r\n" + ExceptionClassName(*e) + "\r\n" + e->what());
    }
  }
  if (e) {
    if (link.Ending()) {
      // Also when the service is stopping while it still tries to reach the
      // core ("Connecting aborted!"): the journal shows it never got there.
      // A failed attempt that the stop overtook is not the ending: it is
      // retried, and the stop then ends the link with "Connecting aborted!".
      DebugWrite("CoreConnection.Terminated, setting Stopping = true");
      stopping_ = true;
      std::string cls = ExceptionClassName(*e);
      LogError("Fatal error connecting to core service\r\n" + cls + ": " + e->what() + "\r\n" + "\r\n" +
               "The service will now shutdown!");
      try {
        LogEvent(3, "Fatal error connecting to core service", -1, cls, e->what());
      } catch (const std::exception&) {
        plat::ReportSwallowed("Journaling a fatal core link error");
      }
    } else {
      int32_t fails = link.FailCount();
      link.RetryInterval = fails > 4 ? 60000 : 10000;
      DebugWriteFmt("Connect retry count = %d", fails);
      DebugWriteFmt("Connect retry interval = %d", link.RetryInterval.load());
      if (fails == 2) {
        LogWarning("Connection attempt #3 to core service failed (" + std::string(e->what()) + ").\r\n" +
                   "Continuing to retry every 10 seconds..");
      } else if (fails == 5) {
        LogWarning("Connection attempt #6 to core service failed (" + std::string(e->what()) + ").\r\n" +
                   "Continuing to retry every 60 seconds..");
      }
    }
  }
  DebugWrite("ServiceClient.HandleCoreDisconnected done");
}

// ---- publishing ----

void TServiceClient::PublishChange(TCustomSysObject* object, TObjectAction action) {
  if (object->FromCommand()) handler_.OnObjectSave(object, action);
  bool send = IsOwnObject(object);
  handler_.OnObjectUpdated(object, action, send);
  if (!send || !ServiceOnline()) return;
  BroadcastEventData("SysObjectConfig",
                     [object, action](TBufferProtocol& data) { TSysObjectList::SaveAction(object, action, data); });
}

void TServiceClient::PublishStatus(TCustomSysObject* object) {
  bool send = false;
  handler_.OnObjectStatus(object, send);
  if (!(send || object == service_object_) || !ServiceOnline()) return;
  BroadcastEventData("SysObjectStatus", [object](TBufferProtocol& data) {
    // The status section as the record carries it.
    TBufferProtocol record(64);
    object->SaveToBuffer(record);
    record.SetPosition(0);
    TSysObjectRecordFrame frame = TCustomSysObject::CheckRecord(record);
    data.WriteInteger(object->ID());
    data.WriteInteger(frame.statusSize);
    data.WriteBuf(record.Memory() + frame.statusStart, frame.statusSize);
  });
}

void TServiceClient::BroadcastEvent(const std::string& name, const Variant& value, const TDataBlock& data) {
  BroadcastEventData(name, [&](TBufferProtocol& out) {
    out.WriteVariant(value);
    out.WriteBlock(data, true);
  });
}

void TServiceClient::BroadcastEventData(const std::string& name,
                                        const std::function<void(TBufferProtocol& data)>& build) {
  if (!ServiceOnline()) return;
  try {
    // Built whole first: a payload that failed half-way is never posted.
    TBufferProtocol payload(32);
    build(payload);
    std::lock_guard<std::mutex> lock(core_mutex_);
    if (!core_) throw EBugCheckError("TServiceClient.BroadcastEvent: CoreClient = nil");
    std::unique_ptr<TServiceEvent> event = StartEvent(core_->DefaultCommander(), name);
    event->WriteData(payload.GetSize(), payload.Memory());
    PostEvent(std::move(event));
  } catch (const std::exception& e) {
    LogError("Failed to broadcast: \r\nCmd: " + name + "\r\nException class: " + ExceptionClassName(e) + "\r\n" +
             "Message: " + "\r\n" + e.what());
  }
}

// ---- commands ----

TZelCommand* TServiceClient::GetCurrentCommand() const { return core_ ? core_->CurrentCommand() : nullptr; }

void TServiceClient::CheckAcceptingCommands() {
  if (AcceptingCommands) return;
  std::string name;
  if (object_list_) {
    TCriticalSectionLock lock(object_list_->CriticalSection());
    if (TDefaultSysService* so = service_object_.load()) name = so->Name();
  }
  throw Exception(name + " is not ready! Try again later.");
}

void TServiceClient::CommandStart(TZelCommand& command) {
  command_info_ = false;
  handler_.OnCommandBefore(&command);
  TZelCommandInfo info = 0;
  handler_.OnGetCommandInfo(&command, info);
  if (info == 0) return;
  SetUserContext(Variant(command.UserID));
  command_info_ = true;
}

void TServiceClient::CommandEnd(TZelCommand& command) {
  std::exception_ptr failure;
  if (command_info_) {
    command_info_ = false;
    try {
      SetUserContext(Variant::Null());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  handler_.OnCommandAfter(&command);
  if (failure) std::rethrow_exception(failure);
}

void TServiceClient::SetUserContext(const Variant& userID) {
  TCriticalSectionLock lock(DbContext().DatabaseLock);
  TDbQuery& q = DbContext().GetCachedWriteQuery(kSetContextSQL, kQueryGroup);
  q.SetParam("VAR", Variant("USER_ID"));
  q.SetParam("USER_ID", userID);
  q.ExecQuery();
  q.Close();
  q.CommitIfActive();
}

// ---- journal ----

void TServiceClient::AddLogRecord(int32_t kind, std::vector<Variant> values) {
  log_buffer_.Add(kind, std::move(values));
}

void TServiceClient::AddLogRecord(std::vector<Variant> values, TLogRecordWriter writer) {
  log_buffer_.Add(0, std::move(values), std::move(writer));
}

void TServiceClient::LogEventEx(const Variant& logTime, const Variant& targetUserID, int64_t userID, uint8_t priority,
                                uint16_t eventCode, const Variant& objectID, const Variant& parentObjectID,
                                const std::string& p1, const std::string& p2, const std::string& p3,
                                const std::string& p4, const std::string& p5) {
  std::vector<Variant> v(kLogEventValues);
  v[0] = Variant::Byte(ServiceID);
  v[1] = Variant(userID);
  v[2] = targetUserID;
  v[3] = logTime;
  v[4] = priority == 0 ? Variant::Null() : Variant::Byte(priority);
  v[5] = Variant::Word(eventCode);
  v[6] = objectID;
  v[7] = parentObjectID;
  const std::string* texts[] = {&p1, &p2, &p3, &p4, &p5};
  for (int i = 0; i < 5; ++i) StrToVarTrunc(*texts[i], 200, v[8 + i]);
  v[13] = Variant(true);
  AddLogRecord(0, std::move(v));
}

void TServiceClient::LogEvent(uint8_t priority, const std::string& p1, int64_t userID, const std::string& p2,
                              const std::string& p3, const std::string& p4, const std::string& p5) {
  LogEventEx(Variant::Null(), Variant::Null(), userID, priority, 11, Variant::Null(), Variant::Null(), p1, p2, p3, p4,
             p5);
}

void TServiceClient::LogObjectEvent(uint16_t eventCode, const Variant& objectID, int64_t userID, const std::string& p1,
                                    const std::string& p2, const std::string& p3, const std::string& p4,
                                    const std::string& p5) {
  LogEventEx(Variant::Null(), Variant::Null(), userID, 0, eventCode, objectID, Variant::Null(), p1, p2, p3, p4, p5);
}

void TServiceClient::LogWriteStart() {
  TDebugCriticalSection& lock = DbContext().DatabaseLock;
  lock.Enter("LogBuffer");
  {
    plat::OnFailure undo("Undoing TServiceClient::LogWriteStart",
                         [&]() NO_THREAD_SAFETY_ANALYSIS { lock.Leave("LogBuffer"); });
    if (!DbConnected()) throw Exception("Database offline");
    DbContext().GetCachedWriteQuery(kLogEventSQL, kQueryGroup);
    handler_.OnLogBufferWriteStart();
  }
  log_lock_held_ = true;
}

void TServiceClient::LogWrite(const TLogBufferRecord& record) {
  if (record.Writer) {
    record.Writer(record.Values, DbContext().GetCachedWriteQuery(kLogEventSQL, kQueryGroup));
    return;
  }
  if (record.Kind != 0) {
    handler_.OnLogBufferWriteRecord(record);
    return;
  }
  if (record.Values.size() != static_cast<size_t>(kLogEventValues))
    throw Exception("Journal row with " + std::to_string(record.Values.size()) + " values (" +
                    std::to_string(kLogEventValues) + " expected)");
  try {
    TDbQuery& q = DbContext().GetCachedWriteQuery(kLogEventSQL, kQueryGroup);
    for (int i = 0; i < kLogEventValues; ++i) q.SetParam(i, record.Values[static_cast<size_t>(i)]);
    q.ExecQuery();
  } catch (const plat::EFbError& e) {
    // A connection gone is no fault of the record: the batch waits.
    if (e.IsConnectionLost() || !DbConnected()) throw ELogBufferAbort(e.what());
    throw;
  }
}

void TServiceClient::LogWriteFinish(bool commit) {
  TDebugCriticalSection& lock = DbContext().DatabaseLock;
  std::exception_ptr failure;
  try {
    TDbQuery* q = DbContext().Cache().Find(kLogEventSQL, kQueryGroup, true);
    if (q && q->Transaction() && q->Transaction()->Active()) {
      if (commit) {
        q->Transaction()->Commit();
      } else {
        q->Transaction()->Rollback();
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    handler_.OnLogBufferWriteFinish();
  } catch (const std::exception& e) {
    DebugWrite("OnLogBufferWriteFinish: " + std::string(e.what()));
  }
  if (log_lock_held_) {
    log_lock_held_ = false;
    lock.Leave("LogBuffer");
  }
  if (failure) std::rethrow_exception(failure);
}

void TServiceClient::LogInfo(const std::string& text) {
  handler_.OnSvcLogInfo(text);
}

void TServiceClient::LogWarning(const std::string& text) {
  handler_.OnSvcLogWarning(text);
}

void TServiceClient::LogError(const std::string& text) {
  handler_.OnSvcLogError(text);
}
