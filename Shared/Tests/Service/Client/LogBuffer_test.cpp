#include "LogBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"

namespace {

// A writer with a transaction: rows written in a batch become stored only at
// commit. Scripted faults: a value that is refused, a value at which the
// database goes away, a failing commit, a failing start.
struct FakeJournal {
  std::vector<int32_t> stored;
  std::vector<int32_t> pending;
  std::vector<std::string> errors;
  int batches = 0, commits = 0, rollbacks = 0;
  int32_t refuse = -1;
  int32_t gone_at = -1;
  bool fail_commit = false;
  bool fail_start = false;

  void Attach(TLogBuffer& b) {
    b.OnStartWrite = [this] {
      if (fail_start) throw Exception("Database offline");
      ++batches;
      pending.clear();
    };
    b.OnWrite = [this](const TLogBufferRecord& r) {
      int32_t v = r.Values.at(0).AsInteger();
      if (v == gone_at) throw ELogBufferAbort("connection lost");
      if (v == refuse) throw Exception("string right truncation");
      pending.push_back(v);
    };
    b.OnFinishWrite = [this](bool commit) {
      if (commit && fail_commit) {
        pending.clear();
        throw Exception("commit failed");
      }
      if (commit) {
        ++commits;
        stored.insert(stored.end(), pending.begin(), pending.end());
      } else {
        ++rollbacks;
      }
      pending.clear();
    };
    b.OnWriteError = [this](const std::string& m) { errors.push_back(m); };
  }
};

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t i = from; i <= to; ++i) v.push_back(i);
  return v;
}

class LogBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::Clock::SetSpeed(20);
    journal.Attach(buffer);
  }
  void TearDown() override { plat::Clock::SetSpeed(1); }

  void AddRange(int32_t from, int32_t to) {
    for (int32_t i = from; i <= to; ++i) buffer.Add(0, {Variant(i), Variant("text")});
  }
  // Pumps until Done or about two batch times pass (clock).
  template <class P>
  bool PumpUntil(P done, uint32_t ms = 3000) {
    uint64_t start = plat::Clock::Milliseconds();
    while (!done()) {
      if (plat::Clock::Milliseconds() - start > ms) return false;
      buffer.ProcessMessages();
      plat::Clock::SleepMs(10);
    }
    return true;
  }

  TLogBuffer buffer;
  FakeJournal journal;
};

TEST_F(LogBufferTest, RecordsFromThreeThreadsGoInOneBatchAfterTheTimeout) {
  buffer.SetOnline(true);
  // Online for a while before the first record: the batch time counts from
  // the record.
  PumpUntil([] { return false; }, 500);
  uint64_t first = plat::Clock::Milliseconds();
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) buffer.Add(0, {Variant(t * 1000 + i)});
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(PumpUntil([&] { return journal.commits > 0; }));
  uint64_t took = plat::Clock::Milliseconds() - first;
  EXPECT_GE(took, 1000u);
  EXPECT_EQ(journal.batches, 1);
  EXPECT_EQ(journal.stored.size(), 150u);
  EXPECT_EQ(buffer.Count(), 0u);
}

TEST_F(LogBufferTest, OfflineRecordsWaitAndAreWrittenInOrderOnceOnline) {
  AddRange(1, 5);
  EXPECT_FALSE(PumpUntil([&] { return journal.batches > 0; }, 1500));
  EXPECT_EQ(buffer.Count(), 5u);
  buffer.SetOnline(true);
  AddRange(6, 8);
  ASSERT_TRUE(PumpUntil([&] { return buffer.Count() == 0; }));
  EXPECT_EQ(journal.stored, Range(1, 8));
}

// Faults inside a batch: what stays queued and what is stored afterwards.
TEST_F(LogBufferTest, FaultsInABatchLoseNothingAndKeepTheOrder) {
  struct Case {
    const char* name;
    int32_t refuse, gone_at;
    bool fail_commit, fail_start;
    size_t queued_after_fault;   // records left once the faulty batch is over
    std::vector<int32_t> stored_after_fault;
    std::vector<int32_t> stored_at_end;
    size_t errors;
  };
  const std::vector<Case> cases = {
      {"refused record dropped alone", 3, -1, false, false, 0, {1, 2, 4, 5}, {1, 2, 4, 5}, 1},
      {"connection lost mid-batch", -1, 3, false, false, 5, {}, Range(1, 5), 0},
      {"commit fails", -1, -1, true, false, 5, {}, Range(1, 5), 1},
      {"start fails", -1, -1, false, true, 5, {}, Range(1, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLogBuffer b;
    FakeJournal j;
    j.Attach(b);
    j.refuse = c.refuse;
    j.gone_at = c.gone_at;
    j.fail_commit = c.fail_commit;
    j.fail_start = c.fail_start;
    b.BatchTimeout = 0;
    for (int32_t i = 1; i <= 5; ++i) b.Add(0, {Variant(i), Variant("p")});
    b.SetOnline(true);
    b.ProcessMessages();
    EXPECT_EQ(b.Count(), c.queued_after_fault);
    EXPECT_EQ(j.stored, c.stored_after_fault);
    EXPECT_EQ(j.errors.size(), c.errors);
    if (c.refuse >= 0) {
      // The refused record is reported with its values.
      ASSERT_FALSE(j.errors.empty());
      EXPECT_NE(j.errors[0].find("Log buffer failed to write a record"), std::string::npos);
      EXPECT_NE(j.errors[0].find("Log record data:\r\n  3\r\n  p\r\n"), std::string::npos);
    }
    if (c.gone_at >= 0) {
      EXPECT_EQ(j.rollbacks, 1);
    }
    // The database is back: the left records follow in their order.
    j.gone_at = -1;
    j.fail_commit = false;
    j.fail_start = false;
    b.FlushAndWait(false);
    EXPECT_EQ(j.stored, c.stored_at_end);
    EXPECT_EQ(b.Count(), 0u);
  }
}

TEST_F(LogBufferTest, RecordsOverTheCapAreCountedAndReported) {
  buffer.MaxQueued = 10;
  int kept = 0;
  for (int i = 0; i < 25; ++i) kept += buffer.Add(0, {Variant(i)}) ? 1 : 0;
  EXPECT_EQ(kept, 10);
  EXPECT_EQ(buffer.DroppedCount(), 15u);
  buffer.ProcessMessages();
  ASSERT_EQ(journal.errors.size(), 1u);
  EXPECT_NE(journal.errors[0].find("15 journal records dropped"), std::string::npos) << journal.errors[0];
  // The kept ones are the oldest, written in order.
  buffer.FlushAndWait(false);
  EXPECT_EQ(journal.stored, Range(0, 9));
}

TEST_F(LogBufferTest, FlushAndWaitFromAnotherThreadWritesAndGoesOffline) {
  buffer.SetOnline(true);
  AddRange(1, 3);
  std::atomic<bool> flushed{false};
  std::thread other([&] { flushed = buffer.FlushAndWait(true); });
  ASSERT_TRUE(PumpUntil([&] { return flushed.load(); }));
  other.join();
  EXPECT_EQ(journal.stored, Range(1, 3));
  EXPECT_FALSE(buffer.Online());
  // A flush that nobody pumps gives up instead of hanging.
  TLogBuffer idle;
  std::thread waiter([&] { EXPECT_FALSE(idle.FlushAndWait(false, 200)); });
  waiter.join();
}

TEST_F(LogBufferTest, WritingWithoutAWriterIsABug) {
  TLogBuffer b;
  b.BatchTimeout = 0;
  b.Add(0, {Variant(1)});
  b.SetOnline(true);
  EXPECT_THROW(b.ProcessMessages(), EBugCheckError);
}

}  // namespace
