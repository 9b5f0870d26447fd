#pragma once
// Database counters accumulated while a script runs: buffers, reads, writes,
// fetches, current memory, and the sums of the per-table sequential and
// indexed reads.

#include <array>
#include <cstdint>

namespace plat {
class FbDatabase;
}

class TFIBScriptStats {
 public:
  enum Counter { Buffers, Reads, Writes, Fetches, CurrentMemory, SeqReads, IdxReads, kCount };

  void SetDatabase(plat::FbDatabase* db) { db_ = db; }
  // Takes the current values; errors of the database pass on.
  void Start();
  // Adds the change since Start to the accumulated values.
  void Stop();
  void Clear();
  int64_t Value(Counter c) const { return total_[c]; }

 private:
  std::array<int64_t, kCount> Read() const;

  plat::FbDatabase* db_ = nullptr;
  bool started_ = false;
  std::array<int64_t, kCount> start_{};
  std::array<int64_t, kCount> total_{};
};
