#include "Debug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "DatagramReceiver.h"
#include "Utils.h"

namespace {

// A viewer: binds the pipe's socket path and reads records.
class Reader {
 public:
  Reader() {
    std::string path = TDebugPipe::SocketPath(ExecutableName());
    EXPECT_TRUE(socket_.Bind(path)) << path;
  }
  // One record, or "" when none arrives within timeout_ms.
  std::string Next(int timeout_ms = 2000) { return socket_.Receive(timeout_ms).value_or(std::string()); }

 private:
  plat::DatagramReceiver socket_;
};

uint32_t U32(const std::string& r, size_t off) {
  uint32_t v;
  std::memcpy(&v, r.data() + off, 4);
  return v;
}

// Every test gets a fresh private runtime folder.
class DebugPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/zkdebugXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_RUNTIME_DIR");
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

}  // namespace

TEST_F(DebugPipeTest, RecordCarriesTheHeaderAndZeroFiller) {
  Reader reader;
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  double before = NowLocalDateTime();
  pipe.Write("hello viewer");
  std::string r = reader.Next();
  ASSERT_EQ(r.size(), kDebugHeaderSize + 12);
  double when;
  std::memcpy(&when, r.data(), 8);
  EXPECT_GE(when, before - 1e-6);
  EXPECT_LT(when - before, 5.0 / 86400);
  EXPECT_EQ(U32(r, 8), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(U32(r, 12), static_cast<uint32_t>(syscall(SYS_gettid)));
  EXPECT_EQ(U32(r, 16), 12u);
  EXPECT_EQ(U32(r, 20), 0u);
  EXPECT_EQ(r.substr(kDebugHeaderSize), "hello viewer");
}

TEST_F(DebugPipeTest, DisabledSendsNothing) {
  Reader reader;
  TDebugPipe pipe;
  pipe.Write("not sent");
  EXPECT_EQ(reader.Next(100), "");
}

TEST_F(DebugPipeTest, DroppedWithoutReaderThenDeliveredOnceOneListens) {
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  pipe.Write("lost");  // nobody listens: returns at once
  {
    Reader reader;
    pipe.Write("first");
    EXPECT_EQ(reader.Next().substr(kDebugHeaderSize), "first");
  }
  pipe.Write("viewer gone");  // send fails, socket closed
  Reader again;
  pipe.Write("second");
  EXPECT_EQ(again.Next().substr(kDebugHeaderSize), "second");
  EXPECT_EQ(again.Next(100), "");
}

TEST_F(DebugPipeTest, RecordsFromManyThreadsArriveWhole) {
  Reader reader;
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  std::set<std::string> seen;
  std::thread viewer([&] {
    for (std::string r = reader.Next(); !r.empty(); r = reader.Next(300)) {
      ASSERT_EQ(U32(r, 16), r.size() - kDebugHeaderSize);
      seen.insert(r.substr(kDebugHeaderSize));
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&pipe, t] {
      for (int i = 0; i < 25; ++i) pipe.Write("thread " + std::to_string(t) + " message " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  viewer.join();
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(DebugPipeTest, StuckViewerCostsABoundedWaitAndDrops) {
  Reader reader;  // never reads until the end
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  for (int i = 0; i < 30; ++i) pipe.Write("burst " + std::to_string(i));
  int got = 0;
  while (!reader.Next(100).empty()) ++got;
  EXPECT_GT(got, 0);
  EXPECT_LT(got, 30);
  pipe.Write("after the burst");  // the socket stayed usable
  EXPECT_EQ(reader.Next().substr(kDebugHeaderSize), "after the burst");
}

TEST_F(DebugPipeTest, GlobalPipeFormats) {
  Reader reader;
  DebugWriteFmt("before %d", 1);  // still off
  DebugEnable();
  DebugWriteFmt("Connect retry count = %d (%s)", 3, "core");
  EXPECT_EQ(reader.Next().substr(kDebugHeaderSize), "Connect retry count = 3 (core)");
  EXPECT_EQ(reader.Next(100), "");
}

TEST_F(DebugPipeTest, RuntimeFolderMustBePrivate) {
  EXPECT_EQ(TDebugPipe::RuntimeFolder(), dir_);
  EXPECT_EQ(TDebugPipe::SocketPath("ZelMonSvc"), dir_ + "/DebugPipeZelMonSvc");
  chmod(dir_.c_str(), 0777);
  EXPECT_EQ(TDebugPipe::RuntimeFolder(), "");
  TDebugPipe pipe;
  pipe.SetEnabled(true);
  pipe.Write("refused folder: dropped, no crash");
  chmod(dir_.c_str(), 0700);
}
