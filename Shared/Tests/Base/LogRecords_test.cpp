#include "LogRecords.h"

#include <gtest/gtest.h>

namespace {

TEST(LogRecordsTest, FlushHandsOnOnlyWhatItHolds) {
  struct Counting : TLogRecords {
    int sent = 0;
    void RecordChanged() override { ++sent; }
  } records;
  records.Flush();
  EXPECT_EQ(records.sent, 0);
  records.WriteInteger(1);
  records.Flush();
  EXPECT_EQ(records.sent, 1);
  EXPECT_EQ(records.GetSize(), 0);
}

}  // namespace
