#include "FIBScriptStats.h"

#include <ibase.h>

#include "FbDatabase.h"

std::array<int64_t, TFIBScriptStats::kCount> TFIBScriptStats::Read() const {
  static const uint8_t kItems[kCount] = {isc_info_num_buffers,     isc_info_reads,          isc_info_writes,
                                         isc_info_fetches,         isc_info_current_memory, isc_info_read_seq_count,
                                         isc_info_read_idx_count};
  std::array<int64_t, kCount> v{};
  if (!db_ || !db_->Connected()) return v;
  for (int i = 0; i < kCount; ++i) v[i] = db_->InfoCounter(kItems[i]);
  return v;
}

void TFIBScriptStats::Start() {
  start_ = Read();
  started_ = true;
}

void TFIBScriptStats::Stop() {
  if (!started_) return;
  auto now = Read();
  for (int i = 0; i < kCount; ++i) total_[i] += now[i] - start_[i];
  started_ = false;
}

void TFIBScriptStats::Clear() {
  total_ = {};
  started_ = false;
}
