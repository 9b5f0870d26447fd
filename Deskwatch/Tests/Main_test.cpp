#include "Main.h"

#include <gtest/gtest.h>

#include "DeskwatchTestKit.h"
#include "UpgradeFile.h"
#include "VistaDialogs.h"

namespace {

class MainTest : public ::testing::Test {
 protected:
  MainTest() {
    main_.StartUpdater = [this](const std::string& updater, const std::string& program) {
      started.push_back(updater + " " + program);
      return true;
    };
  }
  QApplication& app_ = dwtest::App();
  dwtest::TXdgHome home_;
  TMain main_{home_.Updater()};
  std::vector<std::string> started;
};

TEST_F(MainTest, ShowBringsTheHiddenWindowUp) {
  EXPECT_FALSE(main_.isVisible());
  main_.showMinimized();
  main_.AppMessageHook("show");
  EXPECT_TRUE(main_.isVisible());
  EXPECT_FALSE(main_.isMinimized());
  main_.AppMessageHook("shutdown everything");  // not ours: ignored
  EXPECT_TRUE(main_.isVisible());
}

TEST_F(MainTest, CloseEndsWithoutAskingEvenWhenExitIsPrevented) {
  main_.SetPreventExit(true);
  main_.show();
  bool closed = false;
  QObject::connect(&main_, &TMain::Closed, [&] { closed = true; });
  SetDialogHook([](const TDialogRequest&) -> QMessageBox::StandardButton {
    ADD_FAILURE() << "asked";
    return QMessageBox::No;
  });
  main_.AppMessageHook("close");
  SetDialogHook(nullptr);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(main_.isVisible());
  EXPECT_TRUE(started.empty());  // no upgrade was offered
}

TEST_F(MainTest, TheUpdaterStartsOnlyFromAFileCheckedAgain) {
  TFileVersion own = OwnFileVersion();
  TUpgradeOffer offer{static_cast<uint16_t>(own.Major + 1), 0};
  std::string why;
  std::string newer = dwtest::ProgramWithVersion(offer.Major, offer.Minor);
  ASSERT_TRUE(StoreUpgradeFile(home_.Updater(), newer, offer, own, &why)) << why;
  EXPECT_FALSE(main_.HandOverToUpdater());  // no offer known to this window
  main_.SetUpgradeOffer(offer);

  // Changed after it was stored: refused.
  dwtest::WriteAll(home_.Updater(), "#!/bin/sh\necho changed\n", 0700);
  EXPECT_FALSE(main_.HandOverToUpdater());
  EXPECT_TRUE(started.empty());

  ASSERT_TRUE(StoreUpgradeFile(home_.Updater(), newer, offer, own, &why)) << why;
  main_.AppMessageHook("close");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].substr(0, home_.Updater().size() + 1), home_.Updater() + " ");
}

}  // namespace
