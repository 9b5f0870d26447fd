#include "Registry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "RegistryError.h"

using plat::Registry;
using plat::RegistryError;

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zk-reg-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void WriteFile(const std::string& text) { std::ofstream(dir_ + "/PanicAlarm.conf") << text; }

  std::string dir_;
};

TEST(RegistryFileName, LastPartOfTheKeyNamesTheFile) {
  EXPECT_EQ(Registry::FileName("Software\\Zelkor\\PanicAlarm"), "PanicAlarm.conf");
  EXPECT_EQ(Registry::FileName("Software\\ZelKor\\1-Wire"), "1-Wire.conf");
  EXPECT_EQ(Registry::FileName("Software\\ZelKor\\ContactID\\"), "ContactID.conf");
  EXPECT_EQ(Registry::FileName("Synchronizer"), "Synchronizer.conf");
  for (const char* bad : {"", "Software\\..", "Software\\a/b", "Software\\."})
    EXPECT_THROW(Registry::FileName(bad), RegistryError) << bad;
}

TEST(RegistryFileName, FolderFollowsTheEnvironment) {
  ::setenv("ZELKOR_CONFIG_DIR", "/tmp/elsewhere/", 1);
  EXPECT_EQ(Registry("Software\\Zelkor\\PanicAlarm").FilePath(), "/tmp/elsewhere/PanicAlarm.conf");
  ::unsetenv("ZELKOR_CONFIG_DIR");
  EXPECT_EQ(Registry::ConfigDir(), "/etc/zelkor");
  EXPECT_EQ(Registry("Software\\ZelKor\\1-Wire").FilePath(), "/etc/zelkor/1-Wire.conf");
}

TEST_F(RegistryTest, IntegersParseAsSignedDecimalOrFailNamingValueFileAndText) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"4701", true, 4701},       {" 42 ", true, 42},      {"-1", true, -1},
      {"+7", true, 7},            {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"", false, 0},             {"abc", false, 0},       {"12abc", false, 0},
      {"0x10", false, 0},         {"1.5", false, 0},       {"+-5", false, 0},
      {"2147483648", false, 0},   {"4 701", false, 0},
  };
  for (const Case& c : cases) {
    WriteFile(std::string("[General]\nCore service port=") + c.text + "\n");
    Registry reg("Software\\Zelkor\\PanicAlarm", dir_);
    reg.Load();
    if (c.ok) {
      EXPECT_EQ(reg.ReadInteger("General", "Core service port"), c.value) << c.text;
      continue;
    }
    try {
      reg.ReadInteger("General", "Core service port");
      ADD_FAILURE() << "accepted \"" << c.text << "\"";
    } catch (const RegistryError& e) {
      std::string expected = "Invalid data type for \"Core service port\" in " + dir_ +
                             "/PanicAlarm.conf [General]: \"" + c.text + "\"";
      EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    }
  }
}

TEST_F(RegistryTest, WriteSaveLoadRoundTripAndKeyExistence) {
  Registry reg("Software\\Zelkor\\PanicAlarm", dir_ + "/new");
  reg.Load();
  EXPECT_FALSE(reg.KeyExists());
  reg.WriteInteger("", "Version", 1);
  reg.WriteString("Database", "Server address", " spaced ");
  reg.WriteInteger("Database", "Port number", -5);
  reg.Save();
  Registry back("Software\\Zelkor\\PanicAlarm", dir_ + "/new");
  back.Load();
  EXPECT_TRUE(back.KeyExists());
  EXPECT_TRUE(back.SubKeyExists("database"));
  EXPECT_FALSE(back.SubKeyExists("General"));
  EXPECT_EQ(back.ReadInteger("", "Version"), 1);
  EXPECT_EQ(back.ReadString("Database", "Server address"), " spaced ");
  EXPECT_EQ(back.ReadInteger("Database", "Port number"), -5);
  EXPECT_THROW(back.ReadString("Database", "Username"), RegistryError);
}

TEST_F(RegistryTest, RenameKeepsTheTextAndNeverOverwrites) {
  WriteFile("[Database]\nServer=db1\nPort=3051\nAlias=old\nDatabase name=kept\n");
  Registry reg("Software\\Zelkor\\PanicAlarm", dir_);
  reg.Load();
  EXPECT_TRUE(reg.RenameValue("Database", "Server", "Server address"));
  EXPECT_FALSE(reg.RenameValue("Database", "Alias", "Database name"));
  EXPECT_FALSE(reg.RenameValue("Database", "Missing", "Other"));
  EXPECT_FALSE(reg.ValueExists("Database", "Server"));
  EXPECT_EQ(reg.ReadString("Database", "Server address"), "db1");
  EXPECT_EQ(reg.ReadString("Database", "Alias"), "old");
  EXPECT_EQ(reg.ReadString("Database", "Database name"), "kept");
  EXPECT_TRUE(reg.DeleteValue("Database", "port"));
  EXPECT_FALSE(reg.DeleteValue("Database", "Port"));
}

}  // namespace
