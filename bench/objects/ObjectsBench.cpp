// Encode and decode of station-sized object records, and loading of a
// 100,000-object stream into an empty and into a full object list.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "GeneralSysObject.h"
#include "SysObjectList.h"

namespace {

constexpr int kObjects = 100000;

// A monitor station's record: name, address and settings in the custom
// section (about 80 bytes), state in the status section (about 24 bytes).
TBufferProtocol StationRecord(int32_t id) {
  TBufferProtocol b(64);
  b.WriteInteger(id);
  int32_t p = b.Position();
  b.WriteInteger(0);
  b.WriteString("Station " + std::to_string(id));
  b.WriteString("LightClient");
  b.WriteByte(8);
  b.WriteBoolean(true);
  b.WriteBoolean(false);
  b.WriteVariant(Variant("Operator desk, floor 2"));
  b.WriteByte(1);
  b.WriteByte(4);
  b.WriteString("Light client");
  int32_t c = b.Position();
  b.WriteInteger(0);
  b.WriteString("PC-" + std::to_string(id));
  b.WriteString("192.168.10." + std::to_string(id % 250));
  b.WriteInteger(4704);
  b.WriteInteger(id % 40);  // area
  b.WriteString("alarm.wav");
  b.WriteInt64(0x0102030405060708LL);
  b.WriteDouble(45123.5);
  b.WriteIntegerAt(b.Position() - c - 4, c);
  int32_t s = b.Position();
  b.WriteInteger(0);
  b.WriteBoolean(true);
  b.WriteByte(2);
  b.WriteDateTime(45123.75);
  b.WriteString("online");
  b.WriteIntegerAt(b.Position() - s - 4, s);
  b.WriteIntegerAt(b.Position() - p - 4, p);
  b.SetPosition(0);
  return b;
}

std::vector<std::unique_ptr<TGeneralSysObject>> Stations() {
  std::vector<std::unique_ptr<TGeneralSysObject>> objects;
  objects.reserve(kObjects);
  for (int32_t id = 1; id <= kObjects; ++id) {
    auto o = TCustomSysObject::Create<TGeneralSysObject>();
    TBufferProtocol b = StationRecord(id);
    o->LoadFromBuffer(b);
    objects.push_back(std::move(o));
  }
  return objects;
}

TBufferProtocol MultiStream(std::vector<std::unique_ptr<TGeneralSysObject>>& objects) {
  TBufferProtocol b(64);
  b.WriteInteger(static_cast<int32_t>(objects.size()));
  for (auto& o : objects) TSysObjectList::SaveAction(o.get(), olaAdded, b);
  b.SetPosition(0);
  return b;
}

void BM_EncodeRecords(benchmark::State& state) {
  auto objects = Stations();
  TBufferProtocol b(64);
  for (auto _ : state) {
    b.SetSize(0);
    for (auto& o : objects) o->SaveToBuffer(b);
    benchmark::DoNotOptimize(b.Memory());
  }
  state.counters["bytes"] = b.GetSize();
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_EncodeRecords)->Unit(benchmark::kMillisecond);

void BM_DecodeRecordsIntoNewObjects(benchmark::State& state) {
  auto objects = Stations();
  TBufferProtocol b(64);
  for (auto& o : objects) o->SaveToBuffer(b);
  for (auto _ : state) {
    b.SetPosition(0);
    for (int i = 0; i < kObjects; ++i) {
      auto o = TCustomSysObject::Create<TGeneralSysObject>();
      o->LoadFromBuffer(b);
      benchmark::DoNotOptimize(o.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_DecodeRecordsIntoNewObjects)->Unit(benchmark::kMillisecond);

void BM_DecodeRecordsIntoLoadedObjects(benchmark::State& state) {
  auto objects = Stations();
  TBufferProtocol b(64);
  for (auto& o : objects) o->SaveToBuffer(b);
  for (auto _ : state) {
    b.SetPosition(0);
    for (auto& o : objects) o->LoadFromBuffer(b);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_DecodeRecordsIntoLoadedObjects)->Unit(benchmark::kMillisecond);

void UseFactory(TSysObjectList& list) {
  list.OnCreateObject = [](TBufferProtocol& b) -> std::unique_ptr<TCustomSysObject> {
    auto o = TCustomSysObject::Create<TGeneralSysObject>();
    o->LoadFromBuffer(b);
    return o;
  };
  list.OnAfterAction = [](TCustomSysObject*, TObjectAction) {};
}

void BM_ObjectLoadMultiIntoEmptyList(benchmark::State& state) {
  auto objects = Stations();
  TBufferProtocol stream = MultiStream(objects);
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<TSysObjectList>();
    UseFactory(*list);
    stream.SetPosition(0);
    state.ResumeTiming();
    list->ObjectLoadMulti(stream, nullptr, false);
    state.PauseTiming();
    if (list->GetCount() != kObjects) state.SkipWithError("objects missing");
    list.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ObjectLoadMultiIntoEmptyList)->Unit(benchmark::kMillisecond);

void BM_ObjectLoadMultiIntoFullList(benchmark::State& state) {
  auto objects = Stations();
  TBufferProtocol stream = MultiStream(objects);
  TSysObjectList list;
  UseFactory(list);
  list.ObjectLoadMulti(stream, nullptr, false);
  for (auto _ : state) {
    stream.SetPosition(0);
    list.ObjectLoadMulti(stream, nullptr, false);
  }
  if (list.GetCount() != kObjects) state.SkipWithError("objects duplicated or missing");
  state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ObjectLoadMultiIntoFullList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
