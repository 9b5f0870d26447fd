#pragma once
// Building, sending and releasing commands and events on the core link. Any
// thread may send; the caller waits for its command's reply.

#include <memory>
#include <string>

#include "BufferProtocol.h"
#include "CoreConnection.h"
#include "ServiceCommand.h"
#include "ServiceCommander.h"

// A command with its frame header written; the caller writes the parameters.
// Name goes first, or "FFCommand" then the target and Name when the
// commander's target is not 0. Without a link: EBugCheckError.
TServiceCommandPtr StartCommand(TServiceCommander& commander, const std::string& name);

// Back-fills the length, queues the command and waits for its reply. Returns
// the reply buffer (Reply when given), positioned at 0: empty for a reply
// without data. Raises EZelCommandTimeout, EAbort (the connection ended),
// EZelReplyError (the peer's error text), EBugCheckError (a reply kind that
// does not exist), EDisplayError "Not connected!".
TBufferProtocol& ExecuteCommand(TServiceCommand& command, TBufferProtocol* reply = nullptr);

// Releases a command: one that was built but never executed is executed
// first (unless its building failed: see TServiceCommand::UncaughtAtStart);
// one still queued is withdrawn. Errors of that late execution pass on.
// Letting a TServiceCommandPtr go out of scope instead sends nothing.
void FreeCommand(TServiceCommandPtr command);

// An event with its header written; the caller writes the data.
std::unique_ptr<TServiceEvent> StartEvent(TServiceCommander& commander, const std::string& name);
// Back-fills the length and hands the event to the link, which frees it.
void PostEvent(std::unique_ptr<TServiceEvent> event);

// EDisplayError "Not connected!" unless the link exists and is connected.
void RequireConnected(const TCoreConnection* connection);

// The command "RegisterForEvents" with Block as its parameters.
void RegisterForEvents(TCoreConnection& connection, const TBufferProtocol& block);
