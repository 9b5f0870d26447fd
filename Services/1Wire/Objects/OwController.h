#pragma once
// A 1-Wire bus controller: a DS2480B reached over a serial port (ComType 0)
// or TCP (ComType 1), and the locked list of the nodes on its bus. The
// status carries its flags and the text of its state.
//
// Ownership: the controller destroys its linked nodes when it goes. The
// node list has its own lock; its users (the polling thread and the data
// module's handlers) take it through ForEachNode.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Mutex.h"
#include "OwObject.h"

class TOwNode;

class TOwController : public TOwObject {
  ZK_SYS_OBJECT_CLASS(TOwController, "Controller")

 public:
  // Status flags.
  enum : int32_t { kEnabled = 1, kConnected = 2, kOnline = 4, kTrouble = 8 };

  ~TOwController() override;

  int32_t ComType() const { return com_type_; }
  const std::string& ComAddress() const { return com_address_; }
  // Seconds.
  uint8_t ComTimeout() const { return com_timeout_; }
  const std::string& ComPassword() const { return com_password_; }
  bool Encryption() const { return encryption_; }
  const std::string& EncryptionKey() const { return encryption_key_; }
  int32_t Flags() const { return flags_; }
  const std::string& StatusText() const { return status_text_; }

  // Refills the node list from the registry unless a clone.
  void SetID(int32_t value) override;
  virtual void SetComType(int32_t value) { SetField(com_type_, value); }
  virtual void SetComAddress(const std::string& value) { SetField(com_address_, value); }
  virtual void SetComTimeout(uint8_t value) { SetField(com_timeout_, value); }
  virtual void SetComPassword(const std::string& value) { SetField(com_password_, value); }
  virtual void SetEncryption(bool value) { SetField(encryption_, value); }
  virtual void SetEncryptionKey(const std::string& value) { SetField(encryption_key_, value); }
  // Both in one status update; without the online flag every node goes
  // offline too.
  virtual void SetState(int32_t flags, const std::string& text);
  // The node's ControllerID must be this controller's ID (EBugCheckError).
  virtual void AddNode(TOwNode* node);
  virtual void RemoveNode(TOwNode* node);

  // Sets or clears Mask in the status of every node.
  void SetNodesFlag(uint8_t mask, bool on);
  // Runs Fn for every node with the list's lock held.
  void ForEachNode(const std::function<void(TOwNode*)>& fn);
  size_t NodeCount();
  TRecursiveMutex& NodesLock() RETURN_CAPABILITY(nodes_lock_) { return nodes_lock_; }

  void WriteCustom(TBufferProtocol& buffer) override;
  void ReadCustom(TBufferProtocol& buffer, int32_t size) override;
  void WriteStatus(TBufferProtocol& buffer) override;
  void ReadStatus(TBufferProtocol& buffer, int32_t size) override;

 protected:
  TOwController();
  void SetDefaults() override { SetState(0, ""); }

 private:
  int32_t com_type_ = 0;
  std::string com_address_ = "1";
  uint8_t com_timeout_ = 15;
  std::string com_password_ = "6dune";
  bool encryption_ = false;
  std::string encryption_key_;
  int32_t flags_ = 0;
  std::string status_text_;
  TRecursiveMutex nodes_lock_;
  std::vector<TOwNode*> nodes_ GUARDED_BY(nodes_lock_);
};
