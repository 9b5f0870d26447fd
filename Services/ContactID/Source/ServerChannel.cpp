#include "ServerChannel.h"

#include "Debug.h"
#include "Exceptions.h"
#include "FbError.h"
#include "SerialChannel.h"
#include "SurGardCID.h"
#include "TCPChannel.h"

TServerChannel::~TServerChannel() { FreeChannel(); }

void TServerChannel::FreeChannel() {
  receiver_.reset();
  channel_.reset();
}

void TServerChannel::Journal(int priority, uint16_t code, const std::string& text1, const std::string& text2) {
  if (OnServiceEvent) OnServiceEvent(priority, code, ID(), text1, text2);
}

void TServerChannel::SetState(uint8_t state, const std::string& text) {
  if (state == State() && text == StateText()) return;
  if (state != State()) {
    if (state == kOnline)
      Journal(0, kOnlineEvent);
    else if (State() == kOnline)
      Journal(0, kOfflineEvent);
  }
  TCIDChannel::SetState(state, text);
}

void TServerChannel::SetEnabled(bool value) {
  if (value == Enabled()) return;
  TCIDChannel::SetEnabled(value);
  if (value) {
    SetState(kEnabled, "");
  } else {
    FreeChannel();
    SetState(kDisabled, "");
  }
}

void TServerChannel::ChannelStatus(TCustomChannel* channel) {
  switch (channel->Status()) {
    case TCustomChannel::kClosed:
      // The next pass reconnects; the state follows that.
      DebugWriteFmt("Disconnected \"%s\"", Name().c_str());
      break;
    case TCustomChannel::kConnecting:
      DebugWriteFmt("Trying to connect \"%s\"", Name().c_str());
      SetState(kConnecting, channel->Address());
      break;
    case TCustomChannel::kOpen:
      DebugWriteFmt("Channel connected \"%s\"", Name().c_str());
      SetState(kWaiting, "Waiting for receiver...");
      if (receiver_) receiver_->RestartTimeout();
      break;
  }
}

bool TServerChannel::OpenChannel() {
  try {
    bool matches = channel_ != nullptr && channel_->Address() == ComAddress() &&
                   ((ComType() == kSerial && dynamic_cast<TSerialChannel*>(channel_.get()) != nullptr) ||
                    (ComType() == kTCP && dynamic_cast<TTCPChannel*>(channel_.get()) != nullptr));
    if (!matches) {
      FreeChannel();
      std::unique_ptr<TCustomChannel> made;
      if (ComType() == kSerial) {
        auto serial = std::make_unique<TSerialChannel>(Clock);
        serial->DevicePattern = SerialPattern;
        made = std::move(serial);
      } else if (ComType() == kTCP) {
        made = std::make_unique<TTCPChannel>(Clock);
      } else {
        throw EBugCheckError("Invalid channel type: " + std::to_string(ComType()));
      }
      made->SetAddress(ComAddress());
      made->SetOnStatus([this](TCustomChannel* sender) { ChannelStatus(sender); });
      channel_ = std::move(made);
    }
    return channel_->Connect(kRetryInterval);
  } catch (const std::exception& e) {
    // A channel that cannot be made or opened must not hold up the others.
    SetState(kEnabled, e.what());
    return false;
  }
}

bool TServerChannel::EnsureReceiver() {
  if (receiver_) return true;
  receiver_ = std::make_unique<TReceiver>(std::make_unique<TcspSurGardCID>(Clock), *channel_, Clock);
  receiver_->Timeout = static_cast<uint32_t>(ReceiverTimeout()) * 1000u;
  receiver_->SendAck = AckEvents();
  receiver_->OnMessage = [this](TciMessage& message) {
    if (OnCIDEvent) OnCIDEvent(message);
  };
  return true;
}

bool TServerChannel::ProcessChannel() {
  if (!Enabled() || !OpenChannel() || !EnsureReceiver()) return false;
  try {
    receiver_->Poll();
    // The state follows the receiver, not the receiver's last flag: after a
    // reconnect the flag still holds what it was before the line dropped.
    bool online = receiver_->Online();
    if (online && State() != kOnline) {
      DebugWrite("Receiver online");
      SetState(kOnline, "");
    } else if (!online && (State() == kOnline || State() == kWaiting)) {
      DebugWrite("Receiver offline");
      SetState(kSilent, "Receiver timeout");
    }
  } catch (const plat::EFbError&) {
    throw;
  } catch (const std::exception& e) {
    if (!(State() == kEnabled && StateText() == e.what())) {
      SetState(kEnabled, e.what());
      Journal(2, kReceiveErrorEvent, "Event receive error", e.what());
    }
    return false;
  }
  return receiver_->Online();
}
