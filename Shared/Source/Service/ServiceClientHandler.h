#pragma once
// What a service plugs into its TServiceClient: one object whose methods the
// client calls at its events. Every method but OnWork does nothing unless
// overridden, so a service overrides only the events it handles.
//
// Threads, as each method says: S is the service thread (the client's run
// loop), P the core link's thread.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "CoreMessages.h"
#include "SysObjectList.h"

class TBufferProtocol;
class TGeneralSysObject;
class TSysService;
struct TLogBufferRecord;

using TZelCommandInfo = uint8_t;

class TServiceClientHandler {
 public:
  virtual ~TServiceClientHandler() = default;

  // P, after the login.
  virtual void OnConnected() {}
  // P; E is the failure that ended the link, none for a plain end. The
  // database's datasets belong to the service: here is where it closes them.
  virtual void OnDisconnected(const std::exception* e) { (void)e; }
  // S, once the database is open (inside the connect step, database lock held).
  virtual void OnDBConnected() {}
  // On the thread whose database call failed.
  virtual void OnDBLostConnect() {}
  // S, every pass while the database, the core link and the service object
  // are there.
  virtual void OnWork() = 0;
  // S, once, as the core link is made: the place for RegisterCommand and
  // RegisterEvent.
  virtual void OnRegisterCommands() {}
  // S, around every core command.
  virtual void OnCommandBefore(pZelCommand command) { (void)command; }
  virtual void OnCommandAfter(pZelCommand command) { (void)command; }
  // S, before a core command: Info other than 0 runs it with the command's
  // user as the database session's user.
  virtual void OnGetCommandInfo(const pZelCommand command, TZelCommandInfo& info) {
    (void)command;
    (void)info;
  }
  // S, every pass, before anything else.
  virtual void OnProcessMessages() {}
  // S, once, first of the stop steps.
  virtual void OnBeforeStop() {}
  // S, when the core server says it quits.
  virtual void OnCoreQuit() {}
  // The object list's thread of the change (P while loading, S for commands).
  virtual void OnObjectBeforeChange(TCustomSysObject* object, TObjectAction action) {
    (void)object;
    (void)action;
  }
  // As OnObjectBeforeChange, after the change; Send starts as "the object is
  // the service's own" and says whether the change is published.
  virtual void OnObjectUpdated(TCustomSysObject* object, TObjectAction action, bool& send) {
    (void)object;
    (void)action;
    (void)send;
  }
  // As OnObjectUpdated, before it, for changes that came from a core command.
  virtual void OnObjectSave(TCustomSysObject* object, TObjectAction action) {
    (void)object;
    (void)action;
  }
  // P (S for commands): makes and loads from the buffer an object of the
  // service's own classes; none leaves the record to the default factory.
  virtual std::unique_ptr<TCustomSysObject> OnObjectCreate(TBufferProtocol& buffer, const TGeneralSysObject& probe) {
    (void)buffer;
    (void)probe;
    return nullptr;
  }
  // P, once the whole list is loaded, before the own objects are published.
  virtual void OnListLoaded() {}
  // The thread of the status change: Send (false at first) publishes the
  // status of an object other than the service object.
  virtual void OnObjectStatus(TCustomSysObject* object, bool& send) {
    (void)object;
    (void)send;
  }
  // S, database lock held: a journal batch starts.
  virtual void OnLogBufferWriteStart() {}
  // S, database lock held: a record of a kind other than 0 that carries no
  // writer of its own.
  virtual void OnLogBufferWriteRecord(const TLogBufferRecord& record) { (void)record; }
  // S, after every batch that started, failures included.
  virtual void OnLogBufferWriteFinish() {}
  // Any thread: the client's log texts.
  virtual void OnSvcLogInfo(const std::string& text) { (void)text; }
  virtual void OnSvcLogWarning(const std::string& text) { (void)text; }
  virtual void OnSvcLogError(const std::string& text) { (void)text; }
  // Once per service object, as it is made (P, or S for a command), before
  // it goes online.
  virtual void OnGetServiceConfig(TSysService& serviceObject) { (void)serviceObject; }
};
