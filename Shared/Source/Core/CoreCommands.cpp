#include "CoreCommands.h"

#include <exception>

#include "CoreErrors.h"
#include "Debug.h"
#include "ExceptionClass.h"
#include "Ticks.h"

TServiceCommandPtr StartCommand(TServiceCommander& commander, const std::string& name) {
  TCoreConnection* connection = commander.Connection();
  if (!connection) throw EBugCheckError("TClientProtocol.StartCommand: CorePollingThread not assigned!");
  if (name != "Keepalive" && connection->OnCommandStarted) connection->OnCommandStarted(name);
  TServiceCommandPtr command(new TServiceCommand);
  command->Connection = connection;
  command->Name = name;
  command->Id = commander.NextId();
  command->Timeout = name == "Keepalive" ? connection->KeepaliveTimeout : connection->CommandTimeout;
  command->UncaughtAtStart = std::uncaught_exceptions();
  bool relayed = commander.Target() != 0;
  command->WriteString(relayed ? "FFCommand" : name);
  command->WriteByte(0);
  command->WriteByte(command->Id);
  command->LengthPosition = command->Position();
  command->WriteInteger(0);
  if (relayed) {
    command->WriteByte(commander.Target());
    command->WriteString(name);
  }
  return command;
}

TBufferProtocol& ExecuteCommand(TServiceCommand& command, TBufferProtocol* reply) {
  TCoreConnection* connection = command.Connection;
  if (!connection) throw EBugCheckError("TClientProtocol.StartCommand: CorePollingThread not assigned!");
  command.WriteIntegerAt(command.GetSize() - command.LengthPosition - 4, command.LengthPosition);
  if (reply) {
    command.Reply = reply;
  } else {
    command.OwnedReply = std::make_unique<TBufferProtocol>(32);
    command.Reply = command.OwnedReply.get();
  }
  command.Executed = true;
  command.Aborted = false;
  command.QueuedTick = GetTickCount();
  connection->Enqueue(&command);
  connection->WaitAnswered(&command);
  if (command.Aborted) {
    if (command.Timeout != 0 && TicksSince(command.QueuedTick) > command.Timeout) throw EZelCommandTimeout(command.Timeout);
    throw EAbort("Command \"" + command.Name + "\" aborted");
  }
  if (command.Pending) throw EAbort("Command \"" + command.Name + "\" aborted: the connection ended");
  switch (command.ReplyKind) {
    case kReplyDone:
    case kReplyData:
      break;
    case kReplyBatch:
      throw EBugCheckError("Unexpected protocol reply (2)!");
    case kReplyError:
      throw EZelReplyError(command.ErrorText);
    default:
      throw EBugCheckError("Unexpected protocol reply!");
  }
  command.Reply->SetPosition(0);
  return *command.Reply;
}

void FreeCommand(TServiceCommandPtr command) {
  if (!command) return;
  if (!command->Executed && command->GetSize() > 0 && std::uncaught_exceptions() <= command->UncaughtAtStart) {
    ExecuteCommand(*command);
  }
  command.reset();
}

void TServiceCommandReleaser::operator()(TServiceCommand* command) const noexcept {
  if (!command) return;
  TCoreConnection* connection = command->Connection;
  // Only FreeCommand or ExecuteCommand send; releasing does no network I/O.
  if (connection && !command->Executed && command->GetSize() > 0 &&
      std::uncaught_exceptions() <= command->UncaughtAtStart)
    DebugWrite("Command \"" + command->Name + "\" dropped unsent (not released through FreeCommand)");
  if (connection) {
    if (command->Executed) connection->Withdraw(command);
    if (command->Name != "Keepalive" && connection->OnCommandFinished) {
      try {
        connection->OnCommandFinished();
      } catch (const std::exception& e) {
        DebugWrite("Exception (" + ExceptionClassName(e) + ") after command \"" + command->Name + "\": " +
                   ExceptionMessage(e));
      } catch (...) {
        DebugWrite("Unknown exception after command \"" + command->Name + "\"");
      }
    }
  }
  delete command;
}

std::unique_ptr<TServiceEvent> StartEvent(TServiceCommander& commander, const std::string& name) {
  TCoreConnection* connection = commander.Connection();
  if (!connection) throw EBugCheckError("TClientProtocol.StartCommand: CorePollingThread not assigned!");
  auto event = std::make_unique<TServiceEvent>();
  event->Connection = connection;
  event->Name = name;
  event->WriteString(name);
  event->WriteByte(1);
  event->LengthPosition = event->Position();
  event->WriteInteger(0);
  return event;
}

void PostEvent(std::unique_ptr<TServiceEvent> event) {
  TCoreConnection* connection = event->Connection;
  event->WriteIntegerAt(event->GetSize() - event->LengthPosition - 4, event->LengthPosition);
  connection->Enqueue(std::move(event));
}

void RequireConnected(const TCoreConnection* connection) {
  if (!connection || !connection->IsConnected()) throw EDisplayError("Not connected!");
}

void RegisterForEvents(TCoreConnection& connection, const TBufferProtocol& block) {
  RequireConnected(&connection);
  TServiceCommandPtr command = StartCommand(connection.DefaultCommander(), "RegisterForEvents");
  command->WriteData(block.GetSize(), block.Memory());
  ExecuteCommand(*command);
  FreeCommand(std::move(command));
}
