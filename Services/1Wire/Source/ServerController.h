#pragma once
// A bus controller as the 1-Wire service runs it: it owns its byte channel
// (serial or TCP, with the password login on TCP), the DS2480B driver and a
// polling thread that reads every due node once per pass and stores the
// readings; it keeps its flags, journals going online (9801) and offline
// (9800), and searches its bus on request.
//
// Threads: the polling thread runs each pass holding the pass lock; every
// other thread that touches the channel or the driver (settings changes,
// Search) takes the same lock (PauseReader/ResumeReader), so it waits for
// the end of the pass. Lock order: the object list, then the node list; the
// polling thread takes neither while it talks to the bus or the database.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "Mutex.h"
#include "ChannelClock.h"
#include "CustomChannel.h"
#include "OWNet.h"
#include "OwController.h"
#include "Variant.h"

struct TOwServices;

class TServerNode;

class TServerController : public TOwController {
  ZK_SYS_OBJECT_CLASS(TServerController, "Controller")

 public:
  static constexpr uint16_t kEventOffline = 9800;
  static constexpr uint16_t kEventOnline = 9801;
  static constexpr uint32_t kRetryInterval = 30000;
  static constexpr uint32_t kPassPause = 1000;
  // Readings kept while the database cannot take them (a day of one node
  // read every minute is 1440).
  static constexpr size_t kMaxUnstored = 10000;

  // Stops and joins the polling thread, then closes the channel.
  ~TServerController() override;

  void SetEnabled(bool value) override;
  void SetComType(int32_t value) override;
  void SetComAddress(const std::string& value) override;
  void SetComTimeout(uint8_t value) override;
  void SetComPassword(const std::string& value) override;
  void SetEncryption(bool value) override;
  void SetEncryptionKey(const std::string& value) override;
  void SetState(int32_t flags, const std::string& text) override;
  // Only TServerNode objects.
  void AddNode(TOwNode* node) override;

  // Makes the channel the settings ask for and connects it; false while not
  // open. Bad settings set the trouble flag with the reason. With Encryption
  // on, a TCP channel runs its stream cipher and needs a key of 128, 192 or
  // 256 bits (anything else is a bad setting, never clear text); a serial
  // line has no cipher, which is logged once.
  bool Connect();
  // Closes and frees the channel.
  void Disconnect();
  void UpdateStatus();

  // The journal, the store of readings and the polling gate; not owned,
  // must outlive the controller. Unbound, nothing is journaled or stored.
  // REQUIRES: no reader runs.
  void BindServices(TOwServices& services) { services_ = &services; }

  // REQUIRES: bound services (EBugCheckError otherwise).
  void StartReader();
  // Free: also waits for the thread's end; otherwise only asks it to stop.
  void StopReader(bool free);
  bool HasReader() const { return reader_ != nullptr; }
  // Stores the readings of the last passes; those the database refuses stay
  // for the next call. Polling thread only; REQUIRES: the pass lock is not
  // held.
  void StoreReadings() EXCLUDES(pass_lock_);
  void PauseReader() ACQUIRE(pass_lock_) { pass_lock_.lock(); }
  void ResumeReader() RELEASE(pass_lock_) { pass_lock_.unlock(); }

  // ROMs found on the bus (8 bytes each, in search order), without those of
  // configured nodes when OnlyNew; false unless enabled and online.
  bool Search(std::vector<uint8_t>& result, bool only_new);
  // The node with that ROM, compared case-insensitively.
  TServerNode* FindNodeByRom(const uint8_t* rom);

  // One polling pass (the thread's body). REQUIRES: the pass lock. The
  // readings wait for StoreReadings.
  void RunPass(std::stop_token stop);

  bool AdapterReady() const { return adapter_ready_; }
  bool ChannelOpen() const { return channel_open_; }
  bool Trouble() const { return trouble_; }
  TOWNet& Net() { return net_; }

 protected:
  TServerController();

 private:
  TOwServices* services_ = nullptr;
  // A node due for a read, copied so that the bus is read without the lock.
  struct TDue {
    TServerNode* node;
    int32_t id;
    std::string rom;
  };
  struct TStore {
    int32_t node_id;
    double value;
    Variant flag;
  };
  struct TReading {
    bool ok = false;
    double value = 0;
    int64_t second = -1;
  };

  void OnChannelStatus(TCustomChannel* channel);
  void WireNet();
  // Reads one node by family; no reading for other families.
  TReading ReadNode(const TOWNet::TRom& rom);
  void PollNode(const TDue& due, std::stop_token stop);
  void ThreadMain(std::stop_token stop);
  // Runs Store with the pass lock held, then closes the channel.
  void ChangeSetting(const std::function<void()>& store);

  TRecursiveMutex pass_lock_;
  std::unique_ptr<std::jthread> reader_;
  std::unique_ptr<TCustomChannel> channel_;
  int32_t channel_type_ = -1;
  std::string channel_address_;
  uint8_t channel_timeout_ = 0;
  TOWNet net_;
  std::stop_token pass_stop_;  // the running pass's stop, for the read callback
  bool adapter_ready_ = false;
  bool channel_open_ = false;
  bool trouble_ = false;
  bool setting_error_ = false;
  bool serial_cipher_noted_ = false;  // "no cipher on a serial line" was logged
  std::vector<TStore> to_store_;  // readings not yet stored; polling thread only
};
