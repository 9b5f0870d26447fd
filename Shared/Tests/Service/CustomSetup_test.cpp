/*
 * Tests load, save and migrate the settings file of TCustomSetup through TestSetup, with each test
 * creating a SettingsFolder before its setup and reading the file back through that folder. The
 * cases cover: defaults on a fresh machine, saving every category with mode 0600, a round trip
 * that keeps unknown content, a one-time migration of old key names gated by a Version line, and
 * error texts for badly typed values, broken headers and unreadable files. Further cases run a
 * user without write access, who must see save errors in the menu, and an install button driven
 * through hook functions instead of the real system. The last test checks that CurrentSetup points
 * at the live TestSetup.
 */
#include "CustomSetup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Exceptions.h"
#include "ServiceApplication.h"
#include "SetupTestSupport.h"

namespace {

// With no file, LoadSetup fills every default without creating the file. DatabaseName joins
// server, port and name as "server/port:name".
TEST(CustomSetup, FreshMachineHasEveryDefaultAndSavingWritesEveryCategory) {
  SettingsFolder folder;
  TestSetup setup;
  setup.LoadSetup();
  EXPECT_EQ(setup.CoreAddress, "127.0.0.1");
  EXPECT_EQ(setup.CorePort, 4701);
  EXPECT_EQ(setup.CorePassword, "");
  EXPECT_EQ(setup.DBServer, "127.0.0.1");
  EXPECT_EQ(setup.DBPort, 3050);
  EXPECT_EQ(setup.DBName, "zelkor_serv");
  EXPECT_EQ(setup.DBUser, "SYSDBA");
  EXPECT_EQ(setup.DBPassword, "quillbark");
  EXPECT_EQ(setup.DatabaseName(), "127.0.0.1/3050:zelkor_serv");
  EXPECT_EQ(setup.ClientsPort, 4704);
  EXPECT_FALSE(setup.DebugModeSetting);
  EXPECT_EQ(setup.ClientsMode, 0);
  EXPECT_FALSE(folder.Exists());

  // Saving writes all three sections in menu order, each key on its own line and a blank line
  // between sections.
  setup.Menu().SaveToRegistry();
  EXPECT_EQ(folder.Read(),
            "[General]\nCore service address=127.0.0.1\nCore service port=4701\nCore service password=\n\n"
            "[Database]\nServer address=127.0.0.1\nPort number=3050\nDatabase name=zelkor_serv\n"
            "Username=SYSDBA\nPassword=quillbark\n\n"
            "[Other]\nDebug mode=0\nClients port=4704\nClients mode=0\n");
  struct stat st;
  ASSERT_EQ(::stat(folder.File().c_str(), &st), 0);
  // Masking with 07777 keeps the setuid, setgid and sticky bits, so the file mode must be exactly
  // 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(CustomSetup, SavedValuesLoadBackAndOtherContentSurvives) {
  SettingsFolder folder;
  // The comment line, the Version line and the [Extra] section are not menu settings, so the save
  // must keep them. The port 4711 must load into the menu.
  folder.Write("# site 7\nVersion=1\n[General]\nCore service port=4711\n[Extra]\nKept=yes\n");
  {
    TestSetup setup;
    setup.LoadSetup();
    EXPECT_EQ(setup.CorePort, 4711);
    TConsoleMenu& menu = setup.Menu();
    menu.Start(80, 25);
    // Worked path: clear and type the address, Down*3 to the database server, then Down to its
    // port. Down*4 reaches Debug mode, where x turns it on, and the list at Clients mode is set to
    // its second item.
    TypeKeys(menu, "{^BS}db host{Down*3}{^BS}db1{Down}{^BS}3051{Down*4}x{Down}{Down}{Enter}{Down}{Enter}");
    // PgDn to Exit, Up to "Save and exit", then Enter saves and closes the menu.
    TypeKeys(menu, "{PgDn}{Up}{Enter}");
    EXPECT_TRUE(menu.Closed());
    // An empty message after closing shows the save succeeded.
    EXPECT_EQ(menu.Message(), "");
  }
  TestSetup back;
  back.LoadSetup();
  EXPECT_EQ(back.CoreAddress, "db host");
  EXPECT_EQ(back.CorePort, 4711);
  EXPECT_EQ(back.DatabaseName(), "db1/3051:zelkor_serv");
  EXPECT_TRUE(back.DebugModeSetting);
  EXPECT_EQ(back.ClientsMode, 1);
  std::string text = folder.Read();
  // rfind with position 0 only matches at the start, so this checks that the leading lines are
  // still first.
  EXPECT_EQ(text.rfind("# site 7\nVersion=1\n", 0), 0u) << text;
  EXPECT_NE(text.find("[Extra]\nKept=yes\n"), std::string::npos) << text;
}

// Loading does not apply the 16-character limit the editor enforces, and any non-zero Debug mode
// number reads as on.
TEST(CustomSetup, LoadingKeepsLongStringsAndReadsAnyNonZeroAsOn) {
  SettingsFolder folder;
  const std::string longName(40, 'n');
  folder.Write("Version=1\n[Database]\nDatabase name=" + longName + "\n[Other]\nDebug mode=5\nClients mode=1\n");
  TestSetup setup;
  setup.LoadSetup();
  EXPECT_EQ(setup.DBName, longName);
  EXPECT_TRUE(setup.DebugModeSetting);
  EXPECT_EQ(setup.ClientsMode, 1);
}

// A file without a Version line has each old key renamed under its own section and gets Version=1
// written first. A new name that already exists keeps its value and the old key stays. Once
// Version is present, old names are neither read nor renamed, so defaults apply.
TEST(CustomSetup, OldLayoutIsMigratedOnce) {
  struct Case {
    const char* name;
    const char* before;
    const char* after;
    const char* server;
    int port;
    const char* database;
  };
  const Case cases[] = {
      {"every old name",
       "[General]\nCore service server=core1\n[Database]\nServer=db1\nPort=3051\nAlias=site\n",
       "Version=1\n[General]\nCore service address=core1\n[Database]\nServer address=db1\nPort number=3051\n"
       "Database name=site\n",
       "db1", 3051, "site"},
      {"an existing new name wins and the old one stays", "[Database]\nServer=old\nServer address=new\n",
       "Version=1\n[Database]\nServer=old\nServer address=new\n", "new", 3050, "zelkor_serv"},
      {"missing categories are skipped", "[Other]\nClients port=4800\n", "Version=1\n[Other]\nClients port=4800\n",
       "127.0.0.1", 3050, "zelkor_serv"},
      {"a file with Version is left alone", "Version=1\n[Database]\nServer=old\n",
       "Version=1\n[Database]\nServer=old\n", "127.0.0.1", 3050, "zelkor_serv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFolder folder;
    folder.Write(c.before);
    TestSetup setup;
    setup.LoadSetup();
    EXPECT_EQ(setup.DBServer, c.server);
    EXPECT_EQ(setup.DBPort, c.port);
    EXPECT_EQ(setup.DBName, c.database);
    std::string text = folder.Read();
    // Blank lines between sections do not matter here.
    for (size_t p; (p = text.find("\n\n")) != std::string::npos;) text.erase(p, 1);
    EXPECT_EQ(text, c.after);
  }
}

// Each file below holds a value that cannot be parsed as its kind, or a header without "]". The
// error must name the key or the line, and must also contain the full path of the file.
TEST(CustomSetup, WrongKindOfValueFailsNamingValueFileAndText) {
  struct Case {
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"[General]\nCore service port=47O1\n", "Invalid data type for \"Core service port\" in "},
      {"[Other]\nDebug mode=yes\n", "Invalid data type for \"Debug mode\" in "},
      {"[Other]\nClients mode=Dynamic\n", "Invalid data type for \"Clients mode\" in "},
      {"[Database\n", "PanicAlarm.conf, line 2: a section header must end with \"]\""},
  };
  for (const Case& c : cases) {
    SettingsFolder folder;
    folder.Write(std::string("Version=1\n") + c.file);
    TestSetup setup;
    try {
      setup.LoadSetup();
      ADD_FAILURE() << "loaded " << c.file;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(folder.File()), std::string::npos) << e.what();
    }
  }
}

// RunServiceMain catches the loading error thrown in the body, writes it to stderr and returns 1.
// The message gives the key, the file, the section and the offending text.
TEST(CustomSetup, NonNumberEndsTheServiceMainWithExitCode1AndTheMessage) {
  SettingsFolder folder;
  folder.Write("Version=1\n[Database]\nPort number=fast\n");
  const char* argv[] = {"zk_setup_test", "/SVC"};
  testing::internal::CaptureStderr();
  int code = RunServiceMain(2, argv, [](TServiceApplication&) {
    TestSetup setup;
    setup.LoadSetup();
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(err.find("Invalid data type for \"Port number\" in " + folder.File() +
                     " [Database]: \"fast\" is not a whole number"),
            std::string::npos)
      << err;
}

TEST(CustomSetup, UnreadableOrUnwritableSettingsGiveClearErrors) {
  SettingsFolder folder;
  // A directory at the file's path makes reading fail with "Cannot read" followed by the path.
  std::filesystem::create_directories(folder.File());  // a folder where the file belongs
  TestSetup setup;
  try {
    setup.LoadSetup();
    ADD_FAILURE() << "loaded a folder";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot read " + folder.File()), std::string::npos) << e.what();
  }
  // Saving fails too: the menu shows why, beeps and stays open.
  TConsoleMenu& menu = setup.Menu();
  menu.Start(80, 25);
  // Save and exit hits the same folder. The error becomes a message that starts with "Settings not
  // saved:", is drawn on the bottom line, beeps once and leaves the menu open.
  TypeKeys(menu, "{PgDn}{Up}{Enter}");
  EXPECT_FALSE(menu.Closed());
  EXPECT_EQ(menu.Beeps(), 1);
  EXPECT_EQ(menu.Message().rfind("Settings not saved: Cannot read " + folder.File(), 0), 0u) << menu.Message();
  EXPECT_EQ(menu.Render().Line(24).substr(1, 19), "Settings not saved:");
  // Moving to another item clears the message.
  TypeKeys(menu, "{Up}");
  EXPECT_EQ(menu.Message(), "");
}

// Runs Check as a user who cannot write the settings folder: as "nobody" in a
// child process when the tests run as root, else directly. Check answers the
// number of failed expectations.
int AsUserWithoutWriteAccess(const std::string& dir, const std::function<int()>& check) {
  ::chmod(dir.c_str(), 0555);
  // Without root, mode 0555 alone denies writing. Root ignores mode bits, so the check has to run
  // as another user in a child process.
  if (::geteuid() != 0) return check();
  // The child's exit status carries the failure count back to the parent.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group is set before the user, because after giving up root the process could no longer
    // change its group. Exit code 100 marks a failed switch.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(check());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 200 means the child did not exit normally, for example because it was killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A file without a Version line would normally be migrated. Here the folder cannot be written, so
// the migration is skipped and the old Server key is not read either.
TEST(CustomSetup, WithoutWriteAccessMigrationIsSkippedAndSaveFailsVisibly) {
  SettingsFolder folder;
  const std::string before = "[Database]\nServer=db1\n";
  folder.Write(before);
  ::chmod(folder.File().c_str(), 0644);
  int failures = AsUserWithoutWriteAccess(folder.path, [&] {
    int bad = 0;
    TestSetup setup;
    setup.LoadSetup();
    bad += setup.DBServer != "127.0.0.1";  // the old name is not read
    TConsoleMenu& menu = setup.Menu();
    menu.Start(80, 25);
    TypeKeys(menu, "{PgDn}{Up}{Enter}");
    // Each expectation adds 1 on failure: the menu must stay open, the message must contain the
    // system error text, and the file must be unchanged.
    bad += menu.Closed();
    bad += menu.Message().find("Permission denied") == std::string::npos;
    bad += folder.Read() != before;
    return bad;
  });
  ::chmod(folder.path.c_str(), 0700);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(folder.Read(), before);
}

// The install button against a fake system whose state the test controls.
struct FakeSystem {
  // The installed state the query hook reports, and that a working install call sets or clears.
  bool installed = false;
  // When false, install and uninstall calls leave the installed state as it was.
  bool installWorks = true;
  // When not empty, every install call throws an Exception with this text before changing any
  // state.
  std::string throwText;
  int calls = 0;

  void Attach(TCustomSetup& setup) {
    // The hook also checks that the setup asks about the service name "ZelTest".
    setup.IsServiceInstalledHook = [this](const std::string& name) {
      EXPECT_EQ(name, "ZelTest");
      return installed;
    };
    setup.InstallServicesHook = [this](bool install) {
      ++calls;
      if (!throwText.empty()) throw Exception(throwText);
      if (installWorks) installed = install;
    };
  }
};

// Checks that the install button's caption, and the Installed flag, follow what the fake system
// reports after each press. A failed or throwing call must leave a message and a beep, and the
// menu must stay open.
TEST(CustomSetup, InstallButtonCaptionFollowsTheInstalledState) {
  struct Case {
    const char* name;
    bool installedAtStart;
    bool installWorks;
    const char* throwText;
    const char* keys;
    const char* caption;
    bool installedAfter;
    const char* message;
    int beeps;
  };
  const Case cases[] = {
      {"installed at start reads Uninstall", true, true, "", "", "Uninstall service", true, "", 0},
      {"pressed twice returns to Uninstall", true, true, "", "{Enter}{Enter}", "Uninstall service", true, "", 0},
      {"install", false, true, "", "{Enter}", "Uninstall service", true, "", 0},
      {"a failed install keeps Install and says so", false, false, "", "{Enter}", "Install service", false,
       "Installing service \"ZelTest\" failed", 1},
      {"a failed uninstall keeps Uninstall", true, false, "", "{Enter}", "Uninstall service", true,
       "Uninstalling service \"ZelTest\" failed", 1},
      {"an error is shown and the menu stays", false, true, "Cannot write /etc/systemd/system: Permission denied",
       "{Enter}", "Install service", false, "Cannot write /etc/systemd/system: Permission denied", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsFolder folder;
    TestSetup setup;
    FakeSystem system;
    system.installed = c.installedAtStart;
    system.installWorks = c.installWorks;
    system.throwText = c.throwText;
    system.Attach(setup);
    bool ran = false;
    // RunMenuHook takes the place of the interactive loop. PgDn then Up*3 lands on the first
    // button, the install button.
    setup.RunMenuHook = [&](TConsoleMenu& menu) {
      ran = true;
      menu.Start(80, 25);
      TypeKeys(menu, std::string("{PgDn}{Up*3}") + c.keys);
      EXPECT_FALSE(menu.Closed());
      EXPECT_EQ(menu.Message(), c.message);
      EXPECT_EQ(menu.Beeps(), c.beeps);
    };
    // ShowSetupMenu queries the installed state, then calls RunMenuHook with the built menu.
    setup.ShowSetupMenu();
    EXPECT_TRUE(ran);
    EXPECT_EQ(setup.InstallButton()->Caption(), c.caption);
    EXPECT_EQ(setup.Installed, c.installedAfter);
  }
}

// No TestSetup is alive at the start, so CurrentSetup is null. It points at the TestSetup while
// that object exists and is null again after it is destroyed.
TEST(CustomSetup, CurrentSetupIsTheLatestLiveOne) {
  EXPECT_EQ(CurrentSetup(), nullptr);
  {
    TestSetup first;
    EXPECT_EQ(CurrentSetup(), &first);
  }
  EXPECT_EQ(CurrentSetup(), nullptr);
}

}  // namespace
