// libFuzzer target for the readers of object records and action streams.
// The first byte picks the reader; the rest is the input. Besides crashes and
// sanitizer faults it traps on a reader that refuses input but leaves its
// object or list changed.

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Area.h"
#include "Department.h"
#include "FuzzSeeds.h"
#include "GeneralSysObject.h"
#include "SysObjectList.h"
#include "SysService.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RecordOf(TCustomSysObject& o) {
  TBufferProtocol b(64);
  o.SaveToBuffer(b);
  return Bytes(b.Memory(), b.Memory() + b.GetSize());
}

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "fault: %s\n", what);
  std::abort();
}

// Every kind, loaded once with a valid record so that a failed load has a
// state to keep.
std::vector<std::unique_ptr<TCustomSysObject>> Objects() {
  std::vector<std::unique_ptr<TCustomSysObject>> objects;
  objects.push_back(TCustomSysObject::Create<TSysService>());
  objects.push_back(TCustomSysObject::CreateOwned<TSysService>());
  objects.push_back(TCustomSysObject::Create<TArea>());
  objects.push_back(TCustomSysObject::Create<TDepartment>());
  objects.push_back(TCustomSysObject::Create<TGeneralSysObject>());
  for (auto& o : objects) {
    TBufferProtocol seed = fuzzseeds::RecordFor(o->TypeName(), 3);
    o->LoadFromBuffer(seed);
  }
  return objects;
}

void FuzzRecord(const uint8_t* data, size_t size) {
  for (auto& o : Objects()) {
    TBufferProtocol b(32);
    b.WriteBuf(data, static_cast<int32_t>(size));
    b.SetPosition(0);
    Bytes before = RecordOf(*o);
    try {
      o->LoadFromBuffer(b);
    } catch (const Exception&) {
      if (RecordOf(*o) != before) Fault("a refused record changed the object");
      if (o->UpdateCount() != 0 || o->Loading()) Fault("a refused record left a bracket open");
    }
  }
}

std::string ListState(TSysObjectList& list) {
  std::string s;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    Bytes r = RecordOf(*list.GetItem(i));
    s.append(r.begin(), r.end());
  }
  return s;
}

void FuzzStream(const uint8_t* data, size_t size) {
  TSysObjectList list;
  list.OnCreateObject = [](TBufferProtocol& b) -> std::unique_ptr<TCustomSysObject> {
    TSysObjectRecordFrame frame = TCustomSysObject::CheckRecord(b);
    (void)frame;
    auto probe = TCustomSysObject::Create<TGeneralSysObject>();
    int32_t start = b.Position();
    probe->LoadFromBuffer(b);
    std::unique_ptr<TCustomSysObject> o;
    if (probe->TypeName() == "Service") o = TCustomSysObject::Create<TSysService>();
    else if (probe->TypeName() == "Area") o = TCustomSysObject::Create<TArea>();
    else if (probe->TypeName() == "Department") o = TCustomSysObject::Create<TDepartment>();
    else return probe;
    b.SetPosition(start);
    o->LoadFromBuffer(b);
    return o;
  };
  list.OnAfterAction = [](TCustomSysObject*, TObjectAction) {};
  TBufferProtocol seed = fuzzseeds::Stream();
  list.ObjectLoadMulti(seed, nullptr, false);

  TBufferProtocol b(32);
  b.WriteBuf(data, static_cast<int32_t>(size));
  b.SetPosition(0);
  std::string before = ListState(list);
  bool checked = false;
  try {
    TSysObjectList::CheckMulti(b);
    checked = true;
  } catch (const Exception&) {
  }
  try {
    list.ObjectLoadMulti(b, nullptr, false);
  } catch (const Exception&) {
    if (!checked && ListState(list) != before) Fault("a refused stream changed the list");
  }
  // Single entries as commands bring them.
  b.SetPosition(0);
  for (int i = 0; i < 8 && b.Remaining() > 0; ++i) {
    try {
      list.ApplyCommandAction(b, &list);
    } catch (const Exception&) {
      break;
    }
  }
}

void FuzzValues(const uint8_t* data, size_t size) {
  TBufferProtocol b(32);
  b.WriteBuf(data, static_cast<int32_t>(size));
  b.SetPosition(0);
  try {
    while (b.Remaining() > 0) {
      switch (b.ReadByte() % 4) {
        case 0: b.ReadVariant(); break;
        case 1: b.ReadString(); break;
        case 2: {
          TDataBlock block;
          b.ReadBlock(block);
          break;
        }
        default: {
          TBufferProtocol dest(16);
          b.ReadBlockInto(dest);
        }
      }
    }
  } catch (const Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 20)) return 0;
  switch (data[0] % 3) {
    case 0: FuzzRecord(data + 1, size - 1); break;
    case 1: FuzzStream(data + 1, size - 1); break;
    default: FuzzValues(data + 1, size - 1); break;
  }
  return 0;
}
