#include "IniFile.h"

#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "RegistryError.h"

using plat::IniFile;
using plat::RegistryError;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk-ini-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  std::string dir_;
};

TEST(IniFileParse, RejectsMalformedLinesNamingFileAndLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"[General\n", "line 1: a section header must end"},
      {"a=1\njust words\n", "line 2: expected \"name=value\""},
      {"=5\n", "line 1: a value needs a name"},
      {"[General]\nPort=1\nport=2\n", "line 3: value \"port\" is given twice"},
      {"[General]\n[general]\n", "line 2: section [general] is given twice"},
      {"[  ]\n", "line 1: empty section name"},
  };
  for (const Case& c : cases) {
    try {
      IniFile::Parse(c.text, "/etc/zelkor/X.conf");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RegistryError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find("/etc/zelkor/X.conf, "), std::string::npos) << what;
      EXPECT_NE(what.find(c.expected), std::string::npos) << what;
    }
  }
}

TEST(IniFileParse, NamesIgnoreCaseAndBlanksAroundThemAreNotPartOfThem) {
  IniFile ini = IniFile::Parse("\xEF\xBB\xBFVersion=1\r\n; note\n[ Database ]\n  Port number =  3050 \n", "x");
  ASSERT_NE(ini.Find("", "version"), nullptr);
  EXPECT_EQ(*ini.Find("", "version"), "1");
  ASSERT_NE(ini.Find("DATABASE", "port NUMBER"), nullptr);
  EXPECT_EQ(*ini.Find("database", "Port number"), "3050");
  EXPECT_EQ(ini.Find("Database", "Port"), nullptr);
  EXPECT_EQ(ini.Find("General", "Port number"), nullptr);
}

TEST(IniFileFormat, EveryValueWithoutLineBreakRoundTrips) {
  const std::string values[] = {"", "127.0.0.1", " leading", "trailing ", "\"quoted\"", "\"",
                                "a=b=c", "pass;word #1", "[x]", "caf\xe9\xfe", "\t tab"};
  IniFile ini;
  for (size_t i = 0; i < std::size(values); ++i) ini.Set("S", "v" + std::to_string(i), values[i]);
  IniFile back = IniFile::Parse(ini.Format(), "x");
  for (size_t i = 0; i < std::size(values); ++i) {
    const std::string* v = back.Find("S", "v" + std::to_string(i));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, values[i]);
  }
}

TEST(IniFileFormat, KeepsCommentsAndOrderAndAddsNewValuesToTheirSection) {
  const std::string text = "# written by hand\nVersion=1\n\n[General]\n; the core server\nCore service port=4701\n\n[Database]\nUsername=SYSDBA\n";
  IniFile ini = IniFile::Parse(text, "x");
  EXPECT_EQ(ini.Format(), text);
  ini.Set("general", "Core service address", "10.0.0.1");
  ini.Set("Other", "Debug mode", "1");
  EXPECT_EQ(ini.Format(),
            "# written by hand\nVersion=1\n\n[General]\n; the core server\nCore service port=4701\n"
            "Core service address=10.0.0.1\n\n[Database]\nUsername=SYSDBA\n\n[Other]\nDebug mode=1\n");
}

TEST(IniFileFormat, RefusesNamesAndValuesALineCannotHold) {
  IniFile ini;
  EXPECT_THROW(ini.Set("S", "a\nb", "1"), RegistryError);
  EXPECT_THROW(ini.Set("S", "a=b", "1"), RegistryError);
  EXPECT_THROW(ini.Set("S", " a", "1"), RegistryError);
  EXPECT_THROW(ini.Set("S", "", "1"), RegistryError);
  EXPECT_THROW(ini.Set("S", "a", "line\nbreak"), RegistryError);
  EXPECT_THROW(ini.Set("S]", "a", "1"), RegistryError);
  EXPECT_EQ(ini.Format(), "");
}

TEST_F(IniFileTest, SaveWritesMode0600WhateverTheUmaskAndLeavesNoTemporaryFile) {
  mode_t old = ::umask(0);
  IniFile ini;
  ini.Set("General", "Core service password", "secret");
  ini.Save(dir_ + "/sub/PanicAlarm.conf");
  ::umask(old);
  struct stat st;
  ASSERT_EQ(::stat((dir_ + "/sub/PanicAlarm.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((dir_ + "/sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(std::filesystem::directory_iterator(dir_ + "/sub")->path().filename(), "PanicAlarm.conf");
  bool existed = false;
  IniFile back = IniFile::Load(dir_ + "/sub/PanicAlarm.conf", &existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(*back.Find("General", "Core service password"), "secret");
}

TEST_F(IniFileTest, SaveReplacesTheFileByRenameSoReadersNeverSeeAPart) {
  const std::string path = dir_ + "/a.conf";
  IniFile first;
  first.Set("", "Version", "1");
  first.Save(path);
  // A reader that opened the old file keeps reading the old content whole.
  std::ifstream reader(path);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  IniFile second;
  second.Set("", "Version", "2");
  second.Save(path);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
  std::string old((std::istreambuf_iterator<char>(reader)), {});
  EXPECT_EQ(old, "Version=1\n");
  EXPECT_EQ(*IniFile::Load(path).Find("", "Version"), "2");
}

TEST_F(IniFileTest, FailedSaveKeepsTheOldStateAndCleansUp) {
  // The target is a folder with content, so the final rename fails.
  std::filesystem::create_directories(dir_ + "/x.conf/inner");
  IniFile ini;
  ini.Set("", "Version", "1");
  try {
    ini.Save(dir_ + "/x.conf");
    ADD_FAILURE() << "saved over a folder";
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find(dir_ + "/x.conf"), std::string::npos) << e.what();
  }
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"x.conf"});
}

TEST_F(IniFileTest, UnusableFolderOrFileGivesTheSystemsReason) {
  { std::ofstream(dir_ + "/plain") << "x"; }
  IniFile ini;
  ini.Set("", "Version", "1");
  try {
    ini.Save(dir_ + "/plain/sub/a.conf");
    ADD_FAILURE();
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find(dir_ + "/plain"), std::string::npos) << e.what();
  }
  std::filesystem::create_directories(dir_ + "/d.conf");
  try {
    IniFile::Load(dir_ + "/d.conf");
    ADD_FAILURE();
  } catch (const RegistryError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot read " + dir_ + "/d.conf"), std::string::npos) << e.what();
  }
  bool existed = true;
  IniFile missing = IniFile::Load(dir_ + "/none.conf", &existed);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(missing.HasSection("General"));
}

}  // namespace
