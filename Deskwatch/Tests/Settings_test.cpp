#include "Settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <map>

#include "DeskwatchTestKit.h"
#include "Exceptions.h"
#include "Main.h"
#include "Startup.h"
#include "VistaDialogs.h"

namespace {

// Records what the settings load; plays nothing.
class TRecordingSounds : public TSoundOutput {
 public:
  void Load(TSoundSlot slot, const QByteArray& wav, const QString& origin) override {
    loads.push_back(origin);
    sizes.push_back(wav.size());
    loaded[slot] = true;
  }
  void Unload(TSoundSlot slot) override { loaded[slot] = false; }
  bool Loaded(TSoundSlot slot) const override { return loaded.count(slot) != 0 && loaded.at(slot); }
  void Play(TSoundSlot, bool) override {}
  void StopAll() override {}

  std::vector<QString> loads;
  std::vector<qsizetype> sizes;
  std::map<TSoundSlot, bool> loaded;
};

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    settings_.OnApplyToMain = [this](bool prevent) { main_.SetPreventExit(prevent); };
  }
  ~SettingsTest() override { SetDialogHook(nullptr); }

  std::string Stored() { return dwtest::ReadAll(home_.Settings()); }

  QApplication& app_ = dwtest::App();
  dwtest::TXdgHome home_;
  TRecordingSounds sounds_;
  TMain main_{home_.Updater()};
  TSettings settings_{{home_.SettingsDir(), home_.Autostart(), "/opt/My Apps/Deskwatch"}, sounds_};
};

TEST_F(SettingsTest, FirstStartAsksModallyBeforeConnectingAndClosingStores) {
  bool connected = false;
  bool modal_before_connecting = false;
  QTimer::singleShot(0, [&] {
    modal_before_connecting = QApplication::activeModalWidget() == &settings_ && settings_.isVisible() && !connected;
    settings_.SetText("erServerAddress", "10.0.0.5");
    settings_.close();
  });
  StartMonitor(settings_, [&] { connected = true; });
  EXPECT_TRUE(modal_before_connecting);
  EXPECT_TRUE(connected);
  EXPECT_FALSE(settings_.FirstRun);
  EXPECT_EQ(settings_.ModalResult, mrOk);
  std::string stored = Stored();
  EXPECT_NE(stored.find("Version=24.11.28"), std::string::npos) << stored;
  EXPECT_NE(stored.find("erServerAddress=10.0.0.5"), std::string::npos) << stored;
  EXPECT_NE(stored.find("erStationIdent=1"), std::string::npos) << stored;
  EXPECT_EQ(dwtest::ModeOf(home_.Settings()), 0600u);
  // Closing applied the settings: both default sounds are loaded.
  EXPECT_EQ(sounds_.loads.size(), 2u);
}

TEST_F(SettingsTest, AnOpenEditorPostsItsTextWhenTheDialogCloses) {
  home_.WriteSettings("old.example", "3");
  ASSERT_TRUE(settings_.LoadSettings());
  QTimer::singleShot(0, [&] {
    auto* grid = settings_.findChild<QTreeWidget*>();
    QTreeWidgetItem* row = grid->findItems("Server address", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(row, nullptr);
    emit grid->itemDoubleClicked(row, 0);  // as the user opens the editor
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("new.example");
    settings_.close();
  });
  EXPECT_TRUE(settings_.Execute(&main_));
  EXPECT_EQ(settings_.ServerAddress(), "new.example");
  EXPECT_NE(Stored().find("erServerAddress=new.example"), std::string::npos) << Stored();
}

TEST_F(SettingsTest, StoredSettingsAreReadAndAppliedWithoutAsking) {
  home_.WriteSettings("alarm.example", "-1");
  bool connected = false;
  StartMonitor(settings_, [&] { connected = true; });
  EXPECT_TRUE(connected);
  EXPECT_FALSE(settings_.FirstRun);
  EXPECT_FALSE(settings_.isVisible());
  EXPECT_EQ(settings_.ServerAddress(), "alarm.example");
  EXPECT_EQ(settings_.StationIdent(), "-1");
  EXPECT_EQ(sounds_.loads.size(), 2u);
}

TEST_F(SettingsTest, BadStoredValuesAreDefaulted) {
  struct Case {
    const char* name;
    std::string file;
    bool found;
    int32_t drawing_version;
  } cases[] = {
      {"drawing version not a number", "[Settings]\nerStationIdent=4\nLastDrawingVersion=seven\n", true, -1},
      {"drawing version stored", "[Settings]\nerStationIdent=4\nLastDrawingVersion=12\n", true, 12},
      {"broken file", "[Settings\nerStationIdent=4\n", false, -1},
      {"no settings section", "Version=24.11.28\n", false, -1},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(home_.SettingsDir());
    dwtest::WriteAll(home_.Settings(), c.file, 0600);
    TSettings s({home_.SettingsDir(), home_.Autostart(), "/x"}, sounds_);
    EXPECT_EQ(s.LoadSettings(), c.found) << c.name;
    EXPECT_EQ(s.FirstRun, !c.found) << c.name;
    EXPECT_EQ(s.LastDrawingVersion, c.drawing_version) << c.name;
    EXPECT_EQ(s.StationIdent(), c.found ? "4" : "1") << c.name;
    EXPECT_EQ(s.ServerAddress(), "127.0.0.1") << c.name;
  }
}

TEST_F(SettingsTest, SavingKeepsTheDrawingVersion) {
  settings_.StoreLastDrawingVersion(33);
  settings_.SetText("erStationIdent", "12");
  settings_.SaveSettings();
  TSettings again({home_.SettingsDir(), home_.Autostart(), "/x"}, sounds_);
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_EQ(again.LastDrawingVersion, 33);
  EXPECT_EQ(again.StationIdent(), "12");
}

TEST_F(SettingsTest, AutostartEntryIsWrittenAndRemovedOnceEach) {
  settings_.ApplySettings();
  EXPECT_FALSE(std::filesystem::exists(home_.Autostart()));

  settings_.SetFlag("erAutoStart", true);
  settings_.ApplySettings();
  ASSERT_TRUE(std::filesystem::exists(home_.Autostart()));
  std::string entry = dwtest::ReadAll(home_.Autostart());
  EXPECT_NE(entry.find("Exec=\"/opt/My Apps/Deskwatch\"\n"), std::string::npos) << entry;
  EXPECT_EQ(dwtest::ModeOf(home_.Autostart()) & 022, 0u);
  ino_t written = dwtest::InodeOf(home_.Autostart());
  settings_.ApplySettings();  // still on: the entry is not written again
  EXPECT_EQ(dwtest::InodeOf(home_.Autostart()), written);

  settings_.SetFlag("erAutoStart", false);
  settings_.ApplySettings();
  EXPECT_FALSE(std::filesystem::exists(home_.Autostart()));
  settings_.ApplySettings();
  EXPECT_FALSE(std::filesystem::exists(home_.Autostart()));
}

TEST_F(SettingsTest, OnlyAChangedSoundIsReloaded) {
  settings_.ApplySettings();
  ASSERT_EQ(sounds_.loads.size(), 2u);
  EXPECT_EQ(sounds_.loads[0], "SND_NOTIFY");
  EXPECT_EQ(sounds_.loads[1], "SND_ALARM");
  EXPECT_EQ(sounds_.sizes[0], DefaultSound(TSoundSlot::LostConnection).size());

  // A settings reply that leaves "On alarm" as it was.
  settings_.SetText("erSoundAlarmEvent", kDefaultSound);
  settings_.ApplySettings();
  EXPECT_EQ(sounds_.loads.size(), 2u);

  settings_.SetText("erSoundAlarmEvent", kNoSound);
  settings_.ApplySettings();
  EXPECT_EQ(sounds_.loads.size(), 2u);
  EXPECT_FALSE(sounds_.Loaded(TSoundSlot::Alarm));
  EXPECT_TRUE(sounds_.Loaded(TSoundSlot::LostConnection));

  settings_.SetText("erSoundAlarmEvent", kDefaultSound);
  settings_.ApplySettings();
  EXPECT_EQ(sounds_.loads.size(), 3u);
  EXPECT_TRUE(sounds_.Loaded(TSoundSlot::Alarm));
}

TEST_F(SettingsTest, ASoundFileThatCannotBeReadIsAnError) {
  std::string wav = home_.root + "/dl/bell.wav";
  dwtest::WriteAll(wav, DefaultSound(TSoundSlot::Ding).toStdString(), 0644);
  settings_.SetText("erSoundLostConnect", QString::fromStdString(wav));
  settings_.ApplySettings();
  EXPECT_EQ(sounds_.loads.front(), QString::fromStdString(wav));
  EXPECT_EQ(sounds_.sizes.front(), DefaultSound(TSoundSlot::Ding).size());

  settings_.SetText("erSoundLostConnect", QString::fromStdString(home_.root + "/dl/missing.wav"));
  try {
    settings_.ApplySettings();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("missing.wav"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(sounds_.Loaded(TSoundSlot::LostConnection));
}

TEST_F(SettingsTest, PreventExitGreysTheCloseButtonAndRefusesClosing) {
  settings_.SetFlag("erPreventExit", true);
  settings_.ApplySettings();
  EXPECT_FALSE(main_.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  main_.show();
  EXPECT_FALSE(main_.close());
  EXPECT_TRUE(main_.isVisible());

  settings_.SetFlag("erPreventExit", false);
  settings_.ApplySettings();
  EXPECT_TRUE(main_.windowFlags().testFlag(Qt::WindowCloseButtonHint));
  TDialogRequest asked;
  SetDialogHook([&](const TDialogRequest& r) {
    asked = r;
    return QMessageBox::No;
  });
  EXPECT_FALSE(main_.close());
  EXPECT_EQ(asked.Instruction, "You are about to close Deskwatch");
  main_.AllowClose = true;
  EXPECT_TRUE(main_.close());
}

}  // namespace
