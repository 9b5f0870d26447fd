#include "SystemdUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(SystemdUnitTest, ExecStartIsQuotedSoNothingExpands) {
  struct Case {
    std::string exe;
    std::string exec_start;
  } cases[] = {
      {"/opt/zelkor/ZelMonSvc", "ExecStart=\"/opt/zelkor/ZelMonSvc\" /SVC\n"},
      {"/opt/Zel Kor/ZelMonSvc", "ExecStart=\"/opt/Zel Kor/ZelMonSvc\" /SVC\n"},
      {"/opt/a\"b\\c", "ExecStart=\"/opt/a\\\"b\\\\c\" /SVC\n"},
      {"/opt/100%/$HOME/x", "ExecStart=\"/opt/100%%/$$HOME/x\" /SVC\n"},
  };
  for (const Case& c : cases) {
    std::string text = plat::UnitText({"ZelMon", "Zelkor Panic Alarm service", c.exe});
    EXPECT_NE(text.find(c.exec_start), std::string::npos) << text;
    EXPECT_NE(text.find("Description=Zelkor Panic Alarm service\n"), std::string::npos);
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
  }
}

TEST(SystemdUnitTest, OpenFileLimitOnlyWhenGiven) {
  std::string plain = plat::UnitText({"ZelCID", "Zelkor", "/opt/x"});
  EXPECT_EQ(plain.find("LimitNOFILE="), std::string::npos) << plain;
  std::string many = plat::UnitText({"ZelMon", "Zelkor", "/opt/x", 16640});
  EXPECT_NE(many.find("[Service]\nType=simple\nExecStart=\"/opt/x\" /SVC\nLimitNOFILE=16640\n"), std::string::npos)
      << many;
}

TEST(SystemdUnitTest, UnsafeInputIsRefused) {
  EXPECT_THROW(plat::UnitText({"ZelMon", "two\nlines", "/opt/x"}), plat::ServiceInstallError);
  EXPECT_THROW(plat::UnitText({"ZelMon", "Zelkor", "/opt/x\n[Service]"}), plat::ServiceInstallError);
  EXPECT_THROW(plat::UnitText({"ZelMon", "Zelkor", "relative/x"}), plat::ServiceInstallError);
  EXPECT_THROW(plat::UnitText({"ZelMon", "Zelkor", ""}), plat::ServiceInstallError);
  for (const char* name : {"", "../etc/passwd", "a/b", "a b", ".hidden", "x;y"})
    EXPECT_THROW(plat::UnitPath(name), plat::ServiceInstallError) << name;
  EXPECT_NO_THROW(plat::UnitPath("ZelOneWire-2.test_x"));
}

TEST(SystemdUnitTest, UnitFolderAndSystemdUse) {
  setenv("ZELKOR_UNIT_DIR", "/tmp/zk-units", 1);
  EXPECT_EQ(plat::UnitDirectory(), "/tmp/zk-units");
  EXPECT_EQ(plat::UnitPath("ZelMon"), "/tmp/zk-units/ZelMon.service");
  EXPECT_FALSE(plat::ManagedBySystemd());  // a test folder never reaches systemctl
  unsetenv("ZELKOR_UNIT_DIR");
  EXPECT_EQ(plat::UnitDirectory(), "/etc/systemd/system");
}
