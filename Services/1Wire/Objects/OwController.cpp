#include "OwController.h"

#include <algorithm>

#include "Exceptions.h"
#include "OwNode.h"
#include "OwRegistry.h"
#include "StatusUpdateScope.h"

TOwController::TOwController() {
  SetCaptionField("Controller");
  SetEnabled(false);
  OwControllers().push_back(this);
}

TOwController::~TOwController() {
  auto& controllers = OwControllers();
  controllers.erase(std::remove(controllers.begin(), controllers.end(), this), controllers.end());
  std::vector<TOwNode*> nodes;
  {
    TRecursiveMutexLock hold(nodes_lock_);
    // Taken out first: a node unlinked here does not come back to the list.
    nodes.swap(nodes_);
    for (TOwNode* node : nodes) node->controller_ = nullptr;
  }
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) delete *it;
}

void TOwController::SetID(int32_t value) {
  if (ID() == value) return;
  TOwObject::SetID(value);
  if (IsClone()) return;
  TRecursiveMutexLock hold(nodes_lock_);
  for (TOwNode* node : nodes_) node->controller_ = nullptr;
  nodes_.clear();
  for (TOwNode* node : OwNodes()) {
    if (node->ControllerID() != value || node->IsClone()) continue;
    // A node linked to another controller of the same ID moves here.
    if (node->controller_ != nullptr && node->controller_ != this) node->controller_->RemoveNode(node);
    nodes_.push_back(node);
    node->controller_ = this;
  }
}

void TOwController::SetState(int32_t flags, const std::string& text) {
  if (flags_ == flags && status_text_ == text) return;
  TStatusUpdateScope update(*this);
  SetStatusField(flags_, flags);
  SetStatusField(status_text_, text);
  if ((flags & kOnline) == 0) SetNodesFlag(TOwNode::kOnline, false);
  update.End();
}

void TOwController::AddNode(TOwNode* node) {
  if (node->ControllerID() != ID()) throw EBugCheckError("Attempt to add node already assinged to another controller!");
  TRecursiveMutexLock hold(nodes_lock_);
  if (std::find(nodes_.begin(), nodes_.end(), node) == nodes_.end()) nodes_.push_back(node);
  node->controller_ = this;
}

void TOwController::RemoveNode(TOwNode* node) {
  TRecursiveMutexLock hold(nodes_lock_);
  if (node->controller_ == this) node->controller_ = nullptr;
  nodes_.erase(std::remove(nodes_.begin(), nodes_.end(), node), nodes_.end());
}

void TOwController::SetNodesFlag(uint8_t mask, bool on) {
  ForEachNode([mask, on](TOwNode* node) {
    uint8_t status = on ? static_cast<uint8_t>(node->Status() | mask) : static_cast<uint8_t>(node->Status() & ~mask);
    node->SetStatus(status, node->Value());
  });
}

void TOwController::ForEachNode(const std::function<void(TOwNode*)>& fn) {
  TRecursiveMutexLock hold(nodes_lock_);
  for (TOwNode* node : std::vector<TOwNode*>(nodes_)) fn(node);
}

size_t TOwController::NodeCount() {
  TRecursiveMutexLock hold(nodes_lock_);
  return nodes_.size();
}

void TOwController::WriteCustom(TBufferProtocol& buffer) {
  buffer.WriteInteger(com_type_);
  buffer.WriteString(com_address_);
  buffer.WriteString(com_password_);
  buffer.WriteBoolean(encryption_);
  buffer.WriteString(encryption_key_);
  buffer.WriteByte(com_timeout_);
}

void TOwController::ReadCustom(TBufferProtocol& buffer, int32_t) {
  SetComType(buffer.ReadInteger());
  SetComAddress(buffer.ReadString());
  SetComPassword(buffer.ReadString());
  SetEncryption(buffer.ReadBoolean());
  SetEncryptionKey(buffer.ReadString());
  SetComTimeout(buffer.ReadByte());
}

void TOwController::WriteStatus(TBufferProtocol& buffer) {
  buffer.WriteInteger(flags_);
  buffer.WriteString(status_text_);
}

void TOwController::ReadStatus(TBufferProtocol& buffer, int32_t) {
  int32_t flags = buffer.ReadInteger();
  std::string text = buffer.ReadString();
  SetState(flags, text);
}
