#include "CmdLine.h"

#include <gtest/gtest.h>

#include "Utils.h"

namespace {

TEST(CmdLineTest, IndexZeroIsTheRunningFileWhateverStartedIt) {
  char name[] = "some-other-name";
  char target[] = "/home/ann/My Programs/Deskwatch";  // passed by the updater's starter, no quotes
  char* argv[] = {name, target, nullptr};
  InitCmdLine(2, argv);
  EXPECT_EQ(GetCmdLineArg(0), ExecutablePath());
  EXPECT_EQ(GetCmdLineArg(1), "/home/ann/My Programs/Deskwatch");
  EXPECT_EQ(GetCmdLineArg(2), "");
  EXPECT_EQ(GetCmdLineArg(-1), "");
}

}  // namespace
