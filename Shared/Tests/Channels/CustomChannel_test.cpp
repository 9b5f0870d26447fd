#include "CustomChannel.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "DebugViewer.h"
#include "FakeChannel.h"

namespace {

using Strings = std::vector<std::string>;

// Runs steps ("open", "close", "read", "write", "purge") in order and records
// the text of every exception, or "" for a step that succeeded.
Strings RunSteps(FakeChannel& ch, const Strings& steps) {
  Strings errors;
  for (const std::string& step : steps) {
    try {
      char buf[4] = {'a', 'b', 'c', 'd'};
      if (step == "open") ch.Open();
      else if (step == "close") ch.Close();
      else if (step == "read") ch.Read(buf, 4);
      else if (step == "write") ch.Write(buf, 4);
      else if (step == "purge") ch.Purge(true, true);
      errors.push_back("");
    } catch (const EChannelError& e) {
      errors.push_back(e.what());
    }
  }
  return errors;
}

struct StatusCase {
  const char* name;
  bool open_result;
  const char* open_error;
  const char* close_error;
  const char* io_error;
  int refuse_status;
  Strings steps;
  std::vector<int> statuses;
  Strings errors;
  Strings calls;
};

TEST(CustomChannel, StatusSequences) {
  const StatusCase cases[] = {
      {"open at once", true, "", "", "", -1, {"open"}, {1, 2}, {""}, {"DoOpen"}},
      {"connect in progress", false, "", "", "", -1, {"open"}, {1}, {""}, {"DoOpen"}},
      {"open fails", true, "no port", "", "", -1, {"open"}, {1, 0}, {"no port"}, {"DoOpen", "DoClose"}},
      {"open fails, close fails too", true, "no port", "stuck", "", -1, {"open"}, {1, 0}, {"no port"},
       {"DoOpen", "DoClose"}},
      {"status callback refuses", true, "", "", "", 2, {"open"}, {1, 2, 0}, {"refused"},
       {"DoOpen", "DoClose"}},
      {"open then close", true, "", "", "", -1, {"open", "close"}, {1, 2, 0}, {"", ""},
       {"DoOpen", "DoClose"}},
      {"close when closed", true, "", "", "", -1, {"close"}, {}, {""}, {"DoClose"}},
      {"failed write closes", true, "", "", "cable pulled", -1, {"open", "write", "write"}, {1, 2, 0},
       {"", "cable pulled", "Channel not open!"}, {"DoOpen", "DoWrite", "DoClose"}},
      {"failed read closes", true, "", "", "cable pulled", -1, {"open", "read", "read"}, {1, 2, 0},
       {"", "cable pulled", "Channel not open!"}, {"DoOpen", "DoRead", "DoClose"}},
      {"failed purge closes", true, "", "", "cable pulled", -1, {"open", "purge", "purge"}, {1, 2, 0},
       {"", "cable pulled", ""}, {"DoOpen", "DoPurge", "DoClose"}},
      {"failed write, close fails too", true, "", "stuck", "cable pulled", -1, {"open", "write"}, {1, 2, 0},
       {"", "cable pulled"}, {"DoOpen", "DoWrite", "DoClose"}},
      {"read, write, purge while connecting", false, "", "", "", -1, {"open", "read", "write", "purge"}, {1},
       {"", "Channel not open!", "Channel not open!", ""}, {"DoOpen"}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    FakeChannel ch(&clock);
    ch.open_result = c.open_result;
    ch.open_error = c.open_error;
    ch.close_error = c.close_error;
    ch.io_error = c.io_error;
    ch.refuse_status = c.refuse_status;
    EXPECT_EQ(RunSteps(ch, c.steps), c.errors);
    EXPECT_EQ(ch.statuses, c.statuses);
    EXPECT_EQ(ch.calls, c.calls);
    EXPECT_EQ(ch.IsOpen(), ch.Status() == TCustomChannel::kOpen);
  }
}

TEST(CustomChannel, CallbackSeesNewStatusAndIsOpen) {
  FakeClock clock;
  FakeChannel ch(&clock);
  std::vector<std::pair<int, bool>> seen;
  ch.SetOnStatus([&](TCustomChannel* sender) {
    EXPECT_EQ(sender, &ch);
    seen.emplace_back(sender->Status(), sender->IsOpen());
  });
  ch.Open();
  ch.Close();
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {0, false}}));
}

TEST(CustomChannel, OpenClearsTheErrorFlag) {
  FakeClock clock;
  FakeChannel ch(&clock);
  ch.io_error = "cable pulled";
  RunSteps(ch, {"open", "write"});
  EXPECT_TRUE(ch.ErrorFlag());
  ch.io_error.clear();
  ch.Open();
  EXPECT_FALSE(ch.ErrorFlag());
}

// One call of Connect: the tick it is made at (relative to the start), the
// retry interval, whether it must try to open and what it must return.
struct ConnectStep {
  uint32_t at;
  uint32_t interval;
  bool attempt;
  bool result;
};

struct ConnectCase {
  const char* name;
  uint32_t start_tick;
  bool open_result;
  const char* open_error;
  std::vector<ConnectStep> steps;
};

TEST(CustomChannel, ConnectRetryRules) {
  const ConnectCase cases[] = {
      {"first connect opens at once", 1000, true, "", {{0, 30000, true, true}}},
      {"first connect right after the tick count started", 0, true, "", {{0, 30000, true, true}}},
      {"open channel answers without calls", 1000, true, "",
       {{0, 30000, true, true}, {1, 30000, false, true}, {60000, 30000, false, true}}},
      {"failed attempt waits more than the interval", 1000, true, "refused",
       {{0, 30000, true, false}, {1000, 30000, false, false}, {30000, 30000, false, false},
        {30001, 30000, true, false}, {60001, 30000, false, false}, {60002, 30000, true, false}}},
      {"interval 0 retries on every later tick", 1000, true, "refused",
       {{0, 0, true, false}, {0, 0, false, false}, {1, 0, true, false}}},
      {"connect in progress is not re-examined within the interval", 1000, false, "",
       {{0, 30000, true, false}, {500, 30000, false, false}, {30001, 30000, true, false}}},
      {"tick count wraps between attempts", 0xFFFFF000u, true, "refused",
       {{0, 30000, true, false}, {29000, 30000, false, false}, {30001, 30000, true, false}}},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock(c.start_tick);
    FakeChannel ch(&clock);
    ch.open_result = c.open_result;
    ch.open_error = c.open_error;
    for (const ConnectStep& s : c.steps) {
      SCOPED_TRACE(s.at);
      clock.now = c.start_tick + s.at;
      size_t opens_before = std::count(ch.calls.begin(), ch.calls.end(), "DoOpen");
      bool result = false;
      bool raised = false;
      try {
        result = ch.Connect(s.interval);
      } catch (const EChannelError& e) {
        raised = true;
        EXPECT_STREQ(e.what(), c.open_error);
      }
      size_t opens = std::count(ch.calls.begin(), ch.calls.end(), "DoOpen") - opens_before;
      EXPECT_EQ(opens, s.attempt ? 1u : 0u);
      EXPECT_EQ(result, s.result);
      EXPECT_EQ(raised, s.attempt && *c.open_error != '\0');
    }
  }
}

struct ReadCase {
  const char* name;
  std::vector<std::pair<uint32_t, std::string>> arrivals;
  int32_t count;
  uint32_t timeout;  // 0: the channel's ReadTimeout (200)
  bool raise;
  bool result;
  const char* error;
  std::string bytes;   // what the buffer holds afterwards
  uint32_t elapsed;    // clock ticks the call took
};

TEST(CustomChannel, ReadBufferWaitsForPartialAndLateBytes) {
  const ReadCase cases[] = {
      {"all present: no sleeping", {{0, "OK"}}, 2, 100, true, true, "", "OK", 0},
      {"more present than asked", {{0, "OKAY"}}, 2, 100, true, true, "", "OK", 0},
      {"partial, then the rest", {{0, "O"}, {50, "K"}}, 2, 100, true, true, "", "OK", 50},
      {"last byte just as time runs out", {{0, "O"}, {100, "K"}}, 2, 100, true, true, "", "OK", 100},
      {"last byte too late, raising", {{0, "O"}, {101, "K"}}, 2, 100, true, false, "Read timeout!", "O.", 100},
      {"last byte too late, quiet", {{0, "O"}, {101, "K"}}, 2, 100, false, false, "", "O.", 100},
      {"nothing at all", {}, 3, 30, true, false, "Read timeout!", "...", 30},
      {"time-out 0 means ReadTimeout", {{190, "OK"}}, 2, 0, true, true, "", "OK", 190},
      {"ReadTimeout bounds it too", {{201, "OK"}}, 2, 0, true, false, "Read timeout!", "..", 200},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock(5000);
    FakeChannel ch(&clock);
    ch.ReadTimeout = 200;
    ch.Open();
    for (const auto& [at, bytes] : c.arrivals) ch.Arrive(5000 + at, bytes);
    std::string buf(static_cast<size_t>(c.count), '.');
    bool result = false;
    std::string error;
    try {
      result = ch.ReadBuffer(buf.data(), c.count, c.timeout, c.raise);
    } catch (const EChannelReadTimeout& e) {
      error = e.what();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(buf, c.bytes);
    EXPECT_EQ(clock.now - 5000, c.elapsed);
    EXPECT_TRUE(ch.IsOpen()) << "a time-out leaves the channel open";
  }
}

TEST(CustomChannel, ReadStringFillsCountBytes) {
  FakeClock clock;
  FakeChannel ch(&clock);
  ch.Open();
  ch.Arrive(0, "ABC");
  std::string s;
  ch.ReadString(3, 100, true, s);
  EXPECT_EQ(s, "ABC");
  ch.ReadString(0, 100, true, s);
  EXPECT_EQ(s, "");
  EXPECT_THROW(ch.ReadString(1, 100, true, s), EChannelReadTimeout);
}

TEST(CustomChannel, ReadOfNothingAndWriteOfNothing) {
  FakeClock clock;
  FakeChannel ch(&clock);
  ch.Open();
  char buf[8];
  EXPECT_EQ(ch.Read(buf, sizeof buf), 0);
  ch.Write(buf, 0);
  ch.WriteString("");
  EXPECT_EQ(ch.calls, (Strings{"DoOpen", "DoRead"}));
  ch.WriteString("AT\r");
  EXPECT_EQ(ch.written, "AT\r");
}

}  // namespace

namespace {

TEST(CustomChannel, DebugIOLogsTrafficInHex) {
  DebugViewer viewer;
  FakeClock clock;
  FakeChannel ch(&clock);
  ch.Open();
  ch.DebugIO = true;
  char buf[4];
  EXPECT_EQ(ch.Read(buf, 4), 0);  // logs nothing
  ch.WriteString(std::string("\x01\xAB\x00", 3));
  EXPECT_EQ(viewer.Next(), "Send: 01 AB 00");
  ch.Arrive(0, "OK");
  ch.Read(buf, 4);
  EXPECT_EQ(viewer.Next(), "Recv: 4F 4B");
  ch.Arrive(0, "O");
  EXPECT_FALSE(ch.ReadBuffer(buf, 2, 50, false));
  EXPECT_EQ(viewer.Next(), "Recv: 4F");
  EXPECT_EQ(viewer.Next(), "Timeout waiting for 1 bytes");
  ch.DebugIO = false;
  ch.WriteString("quiet");
  EXPECT_EQ(viewer.Next(100), "");
}

}  // namespace
