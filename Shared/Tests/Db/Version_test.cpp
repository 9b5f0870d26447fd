#include <gtest/gtest.h>

#include "DBUpdateDate.h"

namespace {

TVersion Date(double d) {
  TVersion v;
  v.Date = d;
  v.Kind = vkDate;
  return v;
}

TVersion Number(int32_t n) {
  TVersion v;
  v.Number = n;
  v.Kind = vkNumber;
  return v;
}

}  // namespace

TEST(Version, CompareTable) {
  const double kSync = 45241;  // 2023-11-11
  struct Case {
    const char* name;
    TVersion known, current;
    int result;
  } cases[] = {
      {"same day, later hour", Date(kSync), Date(kSync + 17.5 / 24), 0},
      {"a day later", Date(kSync), Date(kSync + 1), -1},
      {"a day earlier", Date(kSync), Date(kSync - 1), 1},
      {"last second of the day", Date(kSync), Date(kSync + 86399.0 / 86400), 0},
      {"equal numbers", Number(7), Number(7), 0},
      {"smaller number", Number(6), Number(7), -1},
      {"number against date", Number(45241), Date(kSync), 254},
      {"texts", TVersion{"1.0", 0, 0, vkText}, TVersion{"1.0", 0, 0, vkText}, 254},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareVersions(c.known, c.current), c.result) << c.name;
}

TEST(Version, CheckDbVersionOfTheServices) {
  struct Case {
    double last_known;
    double database;
    bool compatible;
  } cases[] = {
      {45241, 45241 + 17.5 / 24, true},  // synchronization service, 2023-11-11 17:30
      {45241, 45242, false},
      {45241, 45240, false},
      {42777, 42777, true},  // panic alarm service, 2017-02-11
      {42008, 42008.99, true},
  };
  for (const auto& c : cases) {
    TDBUpdateDate check;
    check.SetLastKnownDBVersion(c.last_known);
    check.OnCheckVersion = [&](double& current) { current = c.database; };
    EXPECT_EQ(check.CheckDBVersion() == 0, c.compatible) << c.last_known << " vs " << c.database;
    EXPECT_EQ(check.CurrentVersion().Kind, vkDate);
  }

  TDBUpdateDate unbound;
  unbound.SetLastKnownDBVersion(45241);
  try {
    unbound.CheckDBVersion();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "OnGetVersion event not assigned!");
  }
  unbound.OnCheckVersion = [](double& current) { current = 0; };  // no "Database version" row
  try {
    unbound.CheckDBVersion();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "CurrentVersion not assigned!");
  }
  EXPECT_THROW(unbound.CheckVersion(Date(0)), Exception);
}

TEST(Version, ScriptsStreamLayouts) {
  // Every service's form holds -1, 0: an empty list, no message.
  TDBUpdateDate u;
  std::vector<std::string> messages;
  u.OnMessage = [&](const std::string& text, const std::string&, bool) { messages.push_back(text); };
  TBufferProtocol empty;
  empty.WriteInteger(-1);
  empty.WriteInteger(0);
  empty.SetPosition(0);
  u.ReadScripts(empty);
  EXPECT_TRUE(u.UpdateScripts.empty());
  EXPECT_TRUE(messages.empty());

  // Round trip of the current layout.
  u.UpdateScripts.push_back({Date(42008), Date(42777), {"ALTER TABLE T ADD A INTEGER;", "", "COMMIT;"}});
  u.UpdateScripts.push_back({Date(42777), Date(45241), {}});
  TBufferProtocol stream;
  u.WriteScripts(stream);
  stream.SetPosition(0);
  TDBUpdateDate back;
  back.ReadScripts(stream);
  ASSERT_EQ(back.UpdateScripts.size(), 2u);
  EXPECT_EQ(back.UpdateScripts[0].Lines, u.UpdateScripts[0].Lines);
  EXPECT_DOUBLE_EQ(back.UpdateScripts[1].ToVersion.Date, 45241);
  EXPECT_TRUE(back.UpdateScripts[1].Lines.empty());

  // The older layout: count, versions as texts; converted with a note.
  TBufferProtocol old;
  old.WriteInteger(1);
  old.WriteString("2015-01-04");
  old.WriteString("11.02.2017");
  old.WriteInteger(7);
  old.WriteBuf("COMMIT;", 7);
  old.SetPosition(0);
  u.ReadScripts(old);
  ASSERT_EQ(u.UpdateScripts.size(), 1u);
  EXPECT_DOUBLE_EQ(u.UpdateScripts[0].FromVersion.Date, 42008);
  EXPECT_DOUBLE_EQ(u.UpdateScripts[0].ToVersion.Date, 42777);
  EXPECT_EQ(messages, std::vector<std::string>{"Stream was in old format but was upgraded successfully!"});

  // Malformed streams raise and leave the list as it was.
  TBufferProtocol bad_date;
  bad_date.WriteInteger(1);
  bad_date.WriteString("someday");
  bad_date.SetPosition(0);
  EXPECT_THROW(u.ReadScripts(bad_date), EBufferError);
  TBufferProtocol huge;
  huge.WriteInteger(-1);
  huge.WriteInteger(1000000);
  huge.SetPosition(0);
  EXPECT_THROW(u.ReadScripts(huge), EBufferError);
  EXPECT_EQ(u.UpdateScripts.size(), 1u);
}

TEST(Version, TranslationsAndFullMessage) {
  TDBUpdateDate u;
  EXPECT_EQ(u.Translation.Language(), trEnglish);
  EXPECT_EQ(u.Translation.ErrDBMoreRecent, "This client is too old!");
  u.Translation.SetLanguage(trCustomized);
  u.Translation.ErrDBMoreRecent = "custom";
  u.Translation.SetLanguage(trCustomized);
  EXPECT_EQ(u.Translation.ErrDBMoreRecent, "custom");
  for (TLanguage l : {trEstonian, trSpanish}) {
    u.Translation.SetLanguage(l);
    EXPECT_NE(u.Translation.ErrDBMoreRecent, "This client is too old!");
    EXPECT_NE(u.Translation.ErrFullMessage.find("%d"), std::string::npos);
  }
  u.Translation.SetLanguage(trEnglish);
  auto info = u.CreateErrorInfo("boom %s", Date(42008), 12, "SELECT 1", Date(42777));
  EXPECT_EQ(info->FullMessage(),
            "The update script from version \"2015-01-04\" to version \"2017-02-11\" failed on line 12 while trying "
            "to execute the following SQL: \r\n\r\nSELECT 1\r\n\r\nThe error message returned is: boom %s\r\n\r\n");
  // A customised text is text, not a printf format: places are filled in order, the rest is copied.
  u.Translation.SetLanguage(trCustomized);
  u.Translation.ErrFullMessage = "%n line %d of %s";
  EXPECT_EQ(info->FullMessage(), "%n line 2015-01-04 of 2017-02-11");
}
