#pragma once
// A small test service around TServiceClient: service 8 on an embedded
// database file and a stand-in core server, its run loop on a thread of its
// own, its log texts collected, and a work handler that touches the
// database every 100 ms as the services' timers do (so a lost connection is
// seen). Also reading the journal and running SQL on a second attachment.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DBUpdateDate.h"
#include "FbDatabase.h"
#include "ServiceClient.h"
#include "ServiceClientHandler.h"

class ClientHarness : public TServiceClientHandler {
 public:
  // The panic alarm service's structure date.
  static constexpr double kVersionDate = 42777;

  ClientHarness(uint16_t corePort, const std::string& dbPath, uint8_t serviceId = 8);
  // Stops the run loop and waits for it.
  ~ClientHarness() override;

  // Runs client.Run on a thread of its own.
  void Start();
  void StopAndJoin();
  // Run has returned (by Stop or by itself).
  bool Finished() const { return finished_.load(); }
  std::string RunError();

  std::vector<std::string> Infos();
  std::vector<std::string> Warnings();
  std::vector<std::string> Errors();
  // Count of collected texts of that kind holding Part.
  int Count(const std::vector<std::string>& texts, const std::string& part);

  plat::FbDatabase db;
  TDBUpdateDate update;
  TServiceClient client{*this};
  // OnWork queries the database every 100 clock ms while set.
  std::atomic<bool> poll_db{true};
  // Runs inside OnWork when set (service thread).
  std::function<void()> extra_work;
  // What a test does at the client's other events, when set; set before Start.
  std::function<void()> register_commands;
  std::function<void(const pZelCommand command, TZelCommandInfo& info)> command_info;
  std::function<void(pZelCommand command)> command_after;
  std::function<void()> log_write_finish;
  std::function<void(TCustomSysObject* object, TObjectAction action)> object_save;
  std::function<void()> core_quit;

  void OnWork() override;
  void OnSvcLogInfo(const std::string& text) override;
  void OnSvcLogWarning(const std::string& text) override;
  void OnSvcLogError(const std::string& text) override;
  void OnRegisterCommands() override {
    if (register_commands) register_commands();
  }
  void OnGetCommandInfo(const pZelCommand command, TZelCommandInfo& info) override {
    if (command_info) command_info(command, info);
  }
  void OnCommandAfter(pZelCommand command) override {
    if (command_after) command_after(command);
  }
  void OnLogBufferWriteFinish() override {
    if (log_write_finish) log_write_finish();
  }
  void OnObjectSave(TCustomSysObject* object, TObjectAction action) override {
    if (object_save) object_save(object, action);
  }
  void OnCoreQuit() override {
    if (core_quit) core_quit();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> infos_, warnings_, errors_;  // guarded by mutex_
  std::string run_error_;                               // guarded by mutex_
  std::thread thread_;
  std::atomic<bool> finished_{false};
  uint64_t last_poll_ = 0;
};

// Waits (real time, bounded) until Pred holds.
bool WaitUntil(const std::function<bool()>& pred, int ms = 20000);

struct LogRow {
  int64_t id;
  int32_t event_code;
  Variant priority;
  int64_t user_id;
  Variant param1, param2, param3;
};

// The journal's rows in ID order, read on a second attachment.
std::vector<LogRow> ReadLog(const std::string& dbPath);
// Runs statements on a second attachment in one transaction (procedure
// bodies pass unchanged).
void ExecSQL(const std::string& dbPath, const std::vector<std::string>& statements);
// The first column of the first row of a select on a second attachment.
Variant QueryValue(const std::string& dbPath, const std::string& sql);
