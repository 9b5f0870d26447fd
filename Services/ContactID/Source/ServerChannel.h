#pragma once
// The service's receiver channel: opens its byte channel (serial or TCP, as
// configured), runs a receiver on it, and keeps the channel's state:
//   0 disabled, 1 enabled/failed (text: the failure), 2 connecting (text: the
//   address), 3 connected, waiting for the receiver, 4 receiver silent,
//   5 receiver online.
// Entering and leaving state 5 is journaled (9300, 9301).
//
// Used on the service worker thread with the object list locked.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CIDChannel.h"
#include "CIDMessage.h"
#include "ChannelClock.h"
#include "CustomChannel.h"
#include "Receiver.h"

class TServerChannel : public TCIDChannel {
  ZK_SYS_OBJECT_CLASS(TServerChannel, "Channel")

 public:
  enum : uint8_t { kDisabled = 0, kEnabled = 1, kConnecting = 2, kWaiting = 3, kSilent = 4, kOnline = 5 };
  static constexpr uint32_t kRetryInterval = 30000;
  static constexpr uint16_t kOnlineEvent = 9300;
  static constexpr uint16_t kOfflineEvent = 9301;
  static constexpr uint16_t kReceiveErrorEvent = 11;

  using TServiceEvent = std::function<void(int priority, uint16_t code, int32_t objectId, const std::string& text1,
                                           const std::string& text2)>;

  // Frees the receiver, then the channel.
  ~TServerChannel() override;

  // Reports from the receiver; set the message's AckRequired once stored.
  TReceiver::TMessageEvent OnCIDEvent;
  // Journal entries (priority, code, object, two texts).
  TServiceEvent OnServiceEvent;
  // Tick source of the channel and receiver; null: the shared clock.
  TChannelClock* Clock = nullptr;
  // Device pattern of serial ports; empty: the environment's.
  std::string SerialPattern;

  // One pass: connects when needed, polls the receiver and follows its
  // online state. Returns whether the receiver is online. Database errors
  // pass on; any other failure sets state 1 with its text (journaled once
  // per distinct text) and returns false.
  bool ProcessChannel();
  // Makes the channel when there is none or the configuration changed, and
  // connects (at most every 30 s). A bad type or address sets state 1 with
  // the reason; false while not open.
  bool OpenChannel();
  // Makes the receiver when there is none.
  bool EnsureReceiver();
  // The line was not read while the database was away: what waits in it may
  // be resends of a report that was never stored (TReceiver::Poll).
  void ExpectResends() {
    if (receiver_) receiver_->ExpectResends();
  }

  TCustomChannel* Channel() const { return channel_.get(); }
  TReceiver* Receiver() const { return receiver_.get(); }

  // Journals entering and leaving state 5, then stores both.
  void SetState(uint8_t state, const std::string& text) override;
  // Enabled: state 1. Disabled: the channel and receiver go, state 0.
  void SetEnabled(bool value) override;

 protected:
  TServerChannel() = default;

 private:
  void ChannelStatus(TCustomChannel* channel);
  void FreeChannel();
  void Journal(int priority, uint16_t code, const std::string& text1 = "", const std::string& text2 = "");

  std::unique_ptr<TCustomChannel> channel_;
  std::unique_ptr<TReceiver> receiver_;
};
