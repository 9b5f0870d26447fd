#include "OwCommon.h"

#include "Debug.h"
#include "OwNode.h"
#include "OwRegistry.h"
#include "SysObjectList.h"

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::vector<uint8_t> HexToBytes(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '-') digits += c;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    int high = HexDigit(digits[i]);
    int low = HexDigit(digits[i + 1]);
    bytes.push_back(high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high * 16 + low));
  }
  return bytes;
}

void DeleteOrphanedNodes(TSysObjectList& list) {
  auto& nodes = OwNodes();
  for (size_t i = nodes.size(); i-- > 0;) {
    if (i >= nodes.size()) continue;  // freeing a node may free others
    TOwNode* node = nodes[i];
    if (node->Controller() != nullptr) continue;
    if (node->CreatedReadOnly() && !node->IsComplete()) continue;
    if (list.IndexOf(node) < 0) continue;  // not ours to free
    DebugWriteFmt("Deleting orpaned Node %s (%d)", node->Name().c_str(), node->ID());
    list.Remove(node).reset();
  }
}
