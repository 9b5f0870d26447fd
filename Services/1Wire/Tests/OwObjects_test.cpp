// The 1-Wire controller and node objects: defaults, golden records written
// by hand from the record layout, linking in either loading order, the
// limits and ROM rules, and the cleanup of nodes without a controller.

#include <gtest/gtest.h>

#include <memory>

#include "BufferProtocol.h"
#include "OwCommon.h"
#include "OwController.h"
#include "OwNode.h"
#include "OwRegistry.h"
#include "SysObjectList.h"

namespace {

std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const TBufferProtocol& buffer) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(buffer.Memory());
  for (int32_t i = 0; i < buffer.GetSize(); ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

template <class T>
std::string Encode(T& object) {
  TBufferProtocol out(64);
  object.SaveToBuffer(out);
  return ToHex(out);
}

template <class T>
void Decode(T& object, const std::string& hex) {
  std::string bytes = FromHex(hex);
  TBufferProtocol in(32);
  in.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
  in.SetPosition(0);
  object.LoadFromBuffer(in);
  EXPECT_EQ(in.Position(), in.GetSize());
}

template <class F>
std::string Message(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no exception)";
}

TEST(OwObjects, Defaults) {
  auto node = TCustomSysObject::Create<TOwNode>();
  EXPECT_STREQ(node->ClassTypeName(), "Node");
  EXPECT_EQ(node->Caption(), "Node");
  EXPECT_EQ(node->OwnerServiceID(), 9);
  EXPECT_TRUE(node->Enabled());
  EXPECT_TRUE(node->HasCustomData());
  EXPECT_EQ(node->ControllerID(), 0);
  EXPECT_EQ(node->Rom(), "0000000000000000");
  EXPECT_EQ(node->PollingInterval(), 5);
  EXPECT_TRUE(node->ValueMin().IsNull());
  EXPECT_TRUE(node->ValueMax().IsNull());
  EXPECT_EQ(node->Status(), 0);
  EXPECT_TRUE(node->Value().IsNull());
  EXPECT_FALSE(node->Alarm());
  EXPECT_EQ(node->LogMode(), 0);
  EXPECT_EQ(node->Unit(), "");
  EXPECT_EQ(node->Threshold(), 0.0);
  EXPECT_EQ(node->Controller(), nullptr);

  auto controller = TCustomSysObject::Create<TOwController>();
  EXPECT_STREQ(controller->ClassTypeName(), "Controller");
  EXPECT_EQ(controller->Caption(), "Controller");
  EXPECT_EQ(controller->OwnerServiceID(), 9);
  EXPECT_FALSE(controller->Enabled());
  EXPECT_EQ(controller->ComType(), 0);
  EXPECT_EQ(controller->ComAddress(), "1");
  EXPECT_EQ(controller->ComTimeout(), 15);
  EXPECT_EQ(controller->ComPassword(), "6dune");
  EXPECT_FALSE(controller->Encryption());
  EXPECT_EQ(controller->EncryptionKey(), "");
  EXPECT_EQ(controller->Flags(), 0);
  EXPECT_EQ(controller->StatusText(), "");
}

// ID 201 "T1": ControllerID 200, Rom "28FF12AB00000001", ValueMin Double
// 10.0, ValueMax Null, Alarm 1, PollingInterval 5, LogMode 2, Unit "C",
// Threshold 0.5; Status 3, Value Double 21.5.
const char* kNode =
    "c9000000" "65000000"                          // ID, size of the rest
    "02000000" "5431" "04000000" "4e6f6465"        // name, type name
    "09" "01" "00" "0100" "01" "04"                // owner, enabled, flag, description Null, bytes
    "04000000" "4e6f6465"                          // caption
    "35000000"                                     // configuration
    "c8000000"
    "10000000" "32384646313241423030303030303031"
    "0500" "0000000000002440" "0100"
    "01" "0500" "02" "01000000" "43" "000000000000e03f"
    "0b000000" "03" "0500" "0000000000803540";     // status

// ID 200 "Bus A": ComType 1, ComAddress "10.0.0.5:10001", ComPassword
// "6dune", Encryption 1, EncryptionKey "01-02", ComTimeout 20; Flags 7,
// StatusText "ok".
const char* kController =
    "c8000000" "68000000"
    "05000000" "4275732041" "0a000000" "436f6e74726f6c6c6572"
    "09" "01" "00" "0100" "01" "04"
    "0a000000" "436f6e74726f6c6c6572"
    "2a000000"
    "01000000"
    "0e000000" "31302e302e302e353a3130303031"
    "05000000" "3664756e65"
    "01" "05000000" "30312d3032" "14"
    "0a000000" "07000000" "02000000" "6f6b";

TEST(OwObjects, GoldenRecords) {
  auto controller = TCustomSysObject::Create<TOwController>();
  controller->SetID(200);
  controller->SetName("Bus A");
  controller->SetDescription(Variant::Null());
  controller->SetEnabled(true);
  controller->SetComType(1);
  controller->SetComAddress("10.0.0.5:10001");
  controller->SetEncryption(true);
  controller->SetEncryptionKey("01-02");
  controller->SetComTimeout(20);
  controller->SetState(7, "ok");
  EXPECT_EQ(Encode(*controller), kController);

  // Linked nodes belong to their controller, which frees them.
  TOwNode* node = TCustomSysObject::Create<TOwNode>().release();
  node->SetID(201);
  node->SetName("T1");
  node->SetDescription(Variant::Null());
  node->SetControllerID(200);
  node->SetRom("28FF12AB00000001");
  node->SetValueMin(10.0);
  node->SetAlarm(true);
  node->SetLogMode(2);
  node->SetUnit("C");
  node->SetThreshold(0.5);
  node->SetStatus(3, 21.5);
  EXPECT_EQ(Encode(*node), kNode);

  // Read back into new objects, which link on the way.
  TOwNode* node2 = TCustomSysObject::Create<TOwNode>().release();
  Decode(*node2, kNode);
  EXPECT_EQ(node2->Controller(), controller.get());
  EXPECT_EQ(node2->Rom(), "28FF12AB00000001");
  EXPECT_EQ(node2->ValueMin(), Variant(10.0));
  EXPECT_TRUE(node2->ValueMax().IsNull());
  EXPECT_EQ(node2->Status(), 3);
  EXPECT_EQ(node2->Value(), Variant(21.5));
  EXPECT_EQ(Encode(*node2), kNode);
  auto controller2 = TCustomSysObject::Create<TOwController>();
  Decode(*controller2, kController);
  EXPECT_EQ(controller2->ComAddress(), "10.0.0.5:10001");
  EXPECT_EQ(controller2->ComTimeout(), 20);
  EXPECT_EQ(controller2->Flags(), 7);
  EXPECT_EQ(Encode(*controller2), kController);
  // The second controller with ID 200 took both nodes.
  EXPECT_EQ(controller2->NodeCount(), 2u);
  EXPECT_EQ(node->Controller(), controller2.get());
  EXPECT_EQ(controller->NodeCount(), 0u);
}

TEST(OwObjects, LinkingInEitherOrder) {
  struct Step {
    const char* name;
    bool controller_first;
  } orders[] = {{"node before controller", false}, {"node after controller", true}};
  for (const auto& o : orders) {
    std::unique_ptr<TOwController> controller;
    std::unique_ptr<TOwNode> node = TCustomSysObject::Create<TOwNode>();
    if (o.controller_first) {
      controller = TCustomSysObject::Create<TOwController>();
      controller->SetID(5);
    }
    node->SetControllerID(5);
    if (!o.controller_first) {
      EXPECT_EQ(node->Controller(), nullptr) << o.name;
      controller = TCustomSysObject::Create<TOwController>();
      controller->SetID(5);
    }
    EXPECT_EQ(node->Controller(), controller.get()) << o.name;
    EXPECT_EQ(controller->NodeCount(), 1u) << o.name;

    // Moving to another controller leaves the first one's list.
    auto other = TCustomSysObject::Create<TOwController>();
    other->SetID(6);
    node->SetControllerID(6);
    EXPECT_EQ(node->Controller(), other.get()) << o.name;
    EXPECT_EQ(controller->NodeCount(), 0u) << o.name;
    EXPECT_EQ(other->NodeCount(), 1u) << o.name;
    // A node destroyed first leaves its controller's list.
    node.reset();
    EXPECT_EQ(other->NodeCount(), 0u) << o.name;
  }
}

TEST(OwObjects, ControllerFreesItsNodesAndClonesStayOut) {
  auto controller = TCustomSysObject::Create<TOwController>();
  controller->SetID(7);
  size_t before = OwNodes().size();
  for (int i = 0; i < 3; ++i) TCustomSysObject::Create<TOwNode>().release()->SetControllerID(7);
  EXPECT_EQ(controller->NodeCount(), 3u);
  TOwNode* first = nullptr;
  controller->ForEachNode([&](TOwNode* n) {
    if (first == nullptr) first = n;
  });
  auto clone = TCustomSysObject::CreateClone<TOwNode>(first);
  EXPECT_EQ(clone->Controller(), nullptr);
  EXPECT_EQ(controller->NodeCount(), 3u);
  clone.reset();
  controller.reset();
  EXPECT_EQ(OwNodes().size(), before);
}

TEST(OwObjects, AddNodeOfAnotherControllerIsABug) {
  auto controller = TCustomSysObject::Create<TOwController>();
  controller->SetID(1);
  auto node = TCustomSysObject::Create<TOwNode>();
  node->SetControllerID(2);
  EXPECT_EQ(Message([&] { controller->AddNode(node.get()); }),
            "BUGCHECK: Attempt to add node already assinged to another controller!");
}

TEST(OwObjects, ValueLimitsAreNullOrFloatingPoint) {
  struct Case {
    Variant value;
    const char* error;  // null when stored
  } cases[] = {
      {Variant::Null(), nullptr},
      {Variant(5.0), nullptr},
      {Variant::Single(2.5f), nullptr},
      {Variant::Currency(1.25), nullptr},
      {Variant(int32_t{5}), "Invalid value limit - \"5\""},
      {Variant("hot"), "Invalid value limit - \"hot\""},
      {Variant(true), "Invalid value limit - \"True\""},
      {Variant(), "Invalid value limit - \"\""},
  };
  for (const auto& c : cases) {
    for (bool max : {false, true}) {
      auto node = TCustomSysObject::Create<TOwNode>();
      node->SetValueMin(7.5);
      node->SetValueMax(7.5);
      auto set = [&] { max ? node->SetValueMax(c.value) : node->SetValueMin(c.value); };
      const Variant& stored = max ? node->ValueMax() : node->ValueMin();
      if (c.error == nullptr) {
        set();
        EXPECT_EQ(stored, c.value) << c.value.AsString();
      } else {
        EXPECT_EQ(Message(set), c.error);
        EXPECT_EQ(stored, Variant(7.5)) << "a refused limit keeps the old one";
      }
    }
  }
}

TEST(OwObjects, RomMustBeSixteenCharacters) {
  auto node = TCustomSysObject::Create<TOwNode>();
  for (const char* bad : {"", "28FF12AB0000000", "28FF12AB000000011"})
    EXPECT_EQ(Message([&] { node->SetRom(bad); }), "Invalid rom length") << bad;
  EXPECT_EQ(node->Rom(), "0000000000000000");
  node->SetRom("28FF12AB00000001");
  EXPECT_EQ(node->Rom(), "28FF12AB00000001");
}

TEST(OwObjects, ControllerOfflineTakesItsNodesOffline) {
  auto controller = TCustomSysObject::Create<TOwController>();
  controller->SetID(3);
  std::vector<std::unique_ptr<TOwNode>> nodes;
  for (int i = 0; i < 3; ++i) {
    nodes.push_back(TCustomSysObject::Create<TOwNode>());
    nodes.back()->SetControllerID(3);
    nodes.back()->SetStatus(TOwNode::kEnabled | TOwNode::kOnline | TOwNode::kAlarm, 20.0 + i);
  }
  int changes = 0;
  int token = nodes[0]->RegisterStatusHandler([&](TCustomSysObject*, TObjectAction a) { changes += a == oaChanged; });
  controller->SetState(TOwController::kEnabled | TOwController::kConnected | TOwController::kOnline, "");
  EXPECT_EQ(nodes[0]->Status(), TOwNode::kEnabled | TOwNode::kOnline | TOwNode::kAlarm);
  controller->SetState(TOwController::kEnabled | TOwController::kConnected, "Adapter lost");
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->Status(), TOwNode::kEnabled | TOwNode::kAlarm);
    EXPECT_EQ(nodes[i]->Value(), Variant(20.0 + static_cast<double>(i)));  // the last reading stays
  }
  EXPECT_EQ(changes, 1);  // status and value in one update
  nodes[0]->UnregisterStatusHandler(token);
}

TEST(OwObjects, HexToBytes) {
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"28-FF-12-AB-00-00-00-01", {0x28, 0xFF, 0x12, 0xAB, 0x00, 0x00, 0x00, 0x01}},
      {"28FF12AB00000001", {0x28, 0xFF, 0x12, 0xAB, 0x00, 0x00, 0x00, 0x01}},
      {"28 ff 1", {0x28, 0xFF}},  // no half byte
      {"2G-10", {0x00, 0x10}},    // a pair that is not hex is 0
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
}

TEST(OwObjects, DeleteOrphanedNodes) {
  TSysObjectList list;
  auto add = [&list](std::unique_ptr<TCustomSysObject> object, int32_t id) {
    TCustomSysObject* raw = object.get();
    raw->SetID(id);
    list.Add(object);
    return raw;
  };
  auto* controller = static_cast<TOwController*>(add(TCustomSysObject::Create<TOwController>(), 10));
  auto make_node = [&](int32_t id, int32_t controller_id) {
    std::unique_ptr<TCustomSysObject> node = TCustomSysObject::Create<TOwNode>();
    static_cast<TOwNode*>(node.get())->SetControllerID(controller_id);
    return add(std::move(node), id);
  };
  make_node(11, 10);  // linked: stays
  make_node(12, 99);  // orphan: goes
  // Read-only until its record comes: stays.
  TCustomSysObject* waiting = TCustomSysObject::CreateReadOnly<TOwNode>().release();
  std::unique_ptr<TCustomSysObject> owned(waiting);
  list.Add(owned);
  auto outsider = TCustomSysObject::Create<TOwNode>();  // not in the list: left alone
  outsider->SetControllerID(98);
  DeleteOrphanedNodes(list);
  EXPECT_NE(list.FindById(11), nullptr);
  EXPECT_EQ(list.FindById(12), nullptr);
  EXPECT_GE(list.IndexOf(waiting), 0);
  EXPECT_EQ(outsider->ControllerID(), 98);
  EXPECT_EQ(controller->NodeCount(), 1u);
  // Without its controller the linked node becomes an orphan too.
  list.Delete(controller);
  EXPECT_EQ(list.FindById(11), nullptr);  // freed with its controller
  EXPECT_EQ(list.GetCount(), 1);
}

}  // namespace
