/*
 * Tests drive a TConsoleMenu built by TestSetup with TypeKeys sequences, then check setting
 * values, beep counts, the current item, the closed state and the TConsoleScreen that Render
 * produces. Each test makes a fresh TestSetup, takes its Menu() and calls Start with a screen size
 * before any keys are typed. Results are read back through FindSetting, Current, Beeps, Closed and
 * Render. The key table covers the editing rules of each kind of setting: string length limits,
 * integer range and digit filtering, check boxes, drop-down lists, clipboard copy and paste, and
 * moves across category rows and buttons. The screen tests check label rows, value columns,
 * colours, password masking, extra rows for long text and open lists, and scrolling on a small
 * screen.
 */
#include "ConsoleMenu.h"

#include <gtest/gtest.h>

#include "SetupTestSupport.h"

namespace {

// Gives the shown text of a setting, or a marker that no expected value equals, so a wrong
// category or caption fails the comparison instead of dereferencing a null pointer.
std::string ValueOf(TConsoleMenu& menu, const std::string& category, const std::string& caption) {
  TCMenuSetting* s = menu.FindSetting(category, caption);
  return s ? s->GetText() : "<no such setting>";
}

// One row of the key table: the clipboard to preset and the keys to type, then what must hold once
// they have run.
struct KeyCase {
  const char* name;
  const char* clipboard;
  const char* keys;
  // Each key is split at its first slash by the test loop, so the category name must not contain a
  // slash.
  std::vector<std::pair<std::string, std::string>> values;  // "Category/Caption" -> shown value
  int beeps;
  const char* current;  // caption of the current item afterwards
  bool closed;
  // When null, the edit buffer is not checked; when set, the current item must be a TCMenuSetting
  // or the case fails.
  const char* editText = nullptr;  // of the current setting, when checked
};

const KeyCase kKeyCases[] = {
    {"typing at the length limit changes nothing", "", "{Down*6}ABCDEFGHIJKLMNOPQRS",
     {{"Database/Username", "SYSDBA"}}, 0, "Username", false, "SYSDBAABCDEFGHIJ"},
    {"text cut at the limit is stored on leaving", "", "{Down*6}ABCDEFGHIJKLMNOPQRS{Down}",
     {{"Database/Username", "SYSDBAABCDEFGHIJ"}}, 0, "Password", false},
    {"integer above the maximum beeps and keeps the item", "", "{Down}{^BS}70000{Down}",
     {{"General/Core service port", "4701"}}, 1, "Core service port", false, "70000"},
    {"empty integer beeps too", "", "{Down}{^BS}{Up}", {{"General/Core service port", "4701"}}, 1,
     "Core service port", false, ""},
    {"integer within limits is stored", "", "{Down}{^BS}3050{Down}", {{"General/Core service port", "3050"}}, 0,
     "Core service password", false},
    {"leading zeros are a whole number", "", "{Down}{^BS}00080{Up}", {{"General/Core service port", "80"}}, 0,
     "Core service address", false},
    {"only digits go into an integer", "", "{Down}{^BS}3a0-5x0{Down}", {{"General/Core service port", "3050"}}, 0,
     "Core service password", false},
    {"Esc discards the edit and closes", "", "{Down}{^BS}1234{Esc}", {{"General/Core service port", "4701"}}, 0,
     "Core service port", true},
    {"Esc leaves an invalid edit too", "", "{Down}{^BS}0{Down}{Esc}", {{"General/Core service port", "4701"}}, 1,
     "Core service port", true},
    {"Home, Del, End, Backspace and Left edit in place", "", "{Home}{Del*4}10{End}{BS}9{Left*2}{BS}{Down}",
     {{"General/Core service address", "100..9"}}, 0, "Core service port", false},
    {"Ctrl+C and Ctrl+V copy between settings", "", "{^C}{Down*2}{^V}{Down}",
     {{"General/Core service password", "127.0.0.1"}}, 0, "Server address", false},
    {"Ctrl+V keeps accepted characters up to the limit", "user-with-a-long-name\t!", "{Down*6}{^V}{Down}",
     {{"Database/Username", "user-with-a-long"}}, 0, "Password", false},
    {"Ctrl+V into an integer keeps the digits", "30a50", "{Down}{^V}{Down}",
     {{"General/Core service port", "3050"}}, 0, "Core service password", false},
    {"Tab moves on from a string", "", "{Tab}{Tab}", {}, 0, "Core service password", false},
    {"Up from the first setting stays", "", "{Up}{PgUp}", {}, 0, "Core service address", false},
    {"Down skips category rows both ways", "", "{Down*3}{Up}{Down}", {}, 0, "Server address", false},
    {"Down at the last button stays", "", "{PgDn}{Down}", {}, 0, "Exit (ESC)", false},
    {"PgUp from a button goes to the first setting", "", "{PgDn}{PgUp}", {}, 0, "Core service address", false},
    {"check box toggles with Enter, Space and X", "", "{Down*8}{Enter} x", {{"Other/Debug mode", "[X]"}}, 0,
     "Debug mode", false, "[X]"},
    {"check box ignores other characters", "", "{Down*8}a1{Tab}", {{"Other/Debug mode", "[ ]"}}, 0,
     "Clients port", false},
    {"list: Enter opens, Down moves, Enter takes", "", "{Down*10}{Enter}{Down}{Down}{Enter}",
     {{"Other/Clients mode", "Dynamic"}}, 0, "Clients mode", false, "Dynamic"},
    {"list: Up and Down stay inside the open list", "", "{Down*10}{Enter}{Up}{Up}{PgDn}{Enter}",
     {{"Other/Clients mode", "Static"}}, 0, "Clients mode", false},
    {"list: leaving while open keeps the value", "", "{Down*10}{Enter}{Down}{Tab}",
     {{"Other/Clients mode", "Static"}}, 0, "Install service", false},
    {"restore defaults undoes stored edits", "", "{Down}{^BS}99{Down}{Down*6} {PgDn}{Up*2}{Enter}",
     {{"General/Core service port", "4701"}, {"Other/Debug mode", "[ ]"}}, 0, "Restore defaults", false},
    {"exit button closes", "", "{PgDn}{Enter}", {}, 0, "Exit (ESC)", true},
    {"Enter on a string does nothing", "", "{Enter}{Enter}", {}, 0, "Core service address", false,
     "127.0.0.1"},
};

// Each case gets a new TestSetup, so no edit, beep or selection carries over from an earlier case.
// SCOPED_TRACE labels failures with the case name.
TEST(ConsoleMenuKeys, KeySequencesGiveValuesBeepsAndSelection) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    TestSetup setup;
    TConsoleMenu& menu = setup.Menu();
    // The 80×25 size is the layout that every row and caption in the table assumes.
    menu.Start(80, 25);
    menu.Clipboard = c.clipboard;
    TypeKeys(menu, c.keys);
    // The expected values are compared only after all keys have run, so they show what was stored
    // when the item was left, not the edit buffer.
    for (const auto& [where, expected] : c.values) {
      size_t slash = where.find('/');
      EXPECT_EQ(ValueOf(menu, where.substr(0, slash), where.substr(slash + 1)), expected) << where;
    }
    EXPECT_EQ(menu.Beeps(), c.beeps);
    // Stops this case before Caption() would be called on a null current item.
    ASSERT_NE(menu.Current(), nullptr);
    EXPECT_EQ(menu.Current()->Caption(), c.current);
    EXPECT_EQ(menu.Closed(), c.closed);
    if (c.editText) {
      // editText is only checked on settings, because EditText exists only on TCMenuSetting and
      // not on buttons.
      auto* s = dynamic_cast<TCMenuSetting*>(menu.Current());
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->EditText(), c.editText);
    }
  }
}

// Checks that typing changes only the edit buffer. The bound TestSetup field changes only when the
// item is left, here by a later Down.
TEST(ConsoleMenuKeys, ValuesReachTheBoundVariablesOnlyWhenLeft) {
  TestSetup setup;
  TConsoleMenu& menu = setup.Menu();
  menu.Start(80, 25);
  TypeKeys(menu, "{^BS}db1");
  // The address field is still being edited, so the loaded value is unchanged.
  EXPECT_EQ(setup.CoreAddress, "127.0.0.1");
  // Worked path: Down to the port, clear it and type 4800, then Down*7 to Debug mode and toggle it
  // with x. Two Downs reach Clients mode, Enter opens the list, Down moves to its second item and
  // Enter takes it, which gives 1.
  TypeKeys(menu, "{Down}{^BS}4800{Down*7}x{Down}{Down}{Enter}{Down}{Enter}");
  EXPECT_EQ(setup.CoreAddress, "db1");
  EXPECT_EQ(setup.CorePort, 4800);
  EXPECT_TRUE(setup.DebugModeSetting);
  EXPECT_EQ(setup.ClientsMode, 1);
}

// The panic alarm service's layout: General 1-2, settings 3-5, Database 6-7,
// settings 8-12, Other 13-14, settings 15-17, buttons 20-23.
TEST(ConsoleMenuScreen, RowsColumnsAndColoursOfTheServiceMenu) {
  // The rows listed in the layout comment above are the expected positions checked below.
  TestSetup setup;
  TConsoleMenu& menu = setup.Menu();
  menu.Start(80, 25);
  // 17 is the row of the last setting in the layout comment; the buttons come after it.
  EXPECT_EQ(menu.Lines(), 17);
  TConsoleScreen s = menu.Render();
  // Screen rows count from 0, menu rows from 1; the menu starts at screen column 2.
  const std::vector<std::pair<int, std::string>> rows = {
      {1, ""},
      {2, "  General"},
      {3, "   >Core service address:"},
      {4, "    Core service port:"},
      {5, "    Core service password:"},
      {6, ""},
      {7, "  Database"},
      {8, "    Server address:"},
      {12, "    Password:"},
      {14, "  Other"},
      {15, "    Debug mode"},
      {16, "    Clients port:"},
      {17, "    Clients mode"},
      {18, ""},
      {19, ""},
      {20, "     Install service"},
      {21, "     Restore defaults"},
      {22, "     Save and exit"},
      {23, "     Exit (ESC)"},
  };
  for (const auto& [row, label] : rows) {
    // Menu row r is screen line r-1. Only the first 31 columns hold the label, and trailing blanks
    // are cut so labels compare without padding.
    std::string line = s.Line(row - 1).substr(0, 31);
    line.erase(line.find_last_not_of(' ') + 1);
    EXPECT_EQ(line, label) << "row " << row;
  }
  // Values start at screen column 32 (31 from 0).
  EXPECT_EQ(s.Row(2).substr(31, 9), "127.0.0.1");
  // These comparisons with substr(31) pass only if Line drops the blank padding after the value.
  EXPECT_EQ(s.Line(3).substr(31), "4701");
  EXPECT_EQ(s.Line(14).substr(31), "[ ]");
  EXPECT_EQ(s.Line(16).substr(31), "Static");
  EXPECT_EQ(s.Line(24), " Zelkor Test service settings");
  // Current setting: edit field black on light grey, cursor after the text.
  EXPECT_EQ(s.Background(2, 31), 7);
  EXPECT_EQ(s.Background(2, 31 + 44), 7);
  EXPECT_EQ(s.Background(2, 31 + 45), 15);
  EXPECT_EQ(s.Background(3, 31), 15);
  EXPECT_TRUE(s.CursorVisible);
  EXPECT_EQ(s.CursorRow, 2);
  EXPECT_EQ(s.CursorColumn, 31 + 9);
  EXPECT_EQ(s.Foreground(1, 2), 2);  // category green
  EXPECT_EQ(s.Foreground(19, 5), 4);  // button red on white
  EXPECT_EQ(s.Background(19, 5), 15);

  // PgDn moves to the last button, so no setting is current and the cursor is hidden.
  TypeKeys(menu, "{PgDn}");
  s = menu.Render();
  EXPECT_FALSE(s.CursorVisible);
  EXPECT_EQ(s.Foreground(22, 5), 15);  // selected button white on red
  EXPECT_EQ(s.Background(22, 5), 4);
  // Without the ">" marker, the caption starts one column later than the current row's ">Core".
  EXPECT_EQ(s.Line(2).substr(0, 5), "    C");  // no marker on a setting that is not current
}

// Checks that password values stay masked both when stored and while being edited, and that the
// typed text still reaches the bound fields.
TEST(ConsoleMenuScreen, PasswordsShowAsStarsAlsoWhileEdited) {
  TestSetup setup;
  TConsoleMenu& menu = setup.Menu();
  menu.Start(80, 25);
  // Down*2 reaches the core password. x replaces its empty default, and Up leaves the field, which
  // stores the one-character value.
  TypeKeys(menu, "{Down*2}x{Up}");
  TConsoleScreen s = menu.Render();
  EXPECT_EQ(s.Line(4).substr(31), "*");
  EXPECT_EQ(s.Line(11).substr(31), "*********");
  // From the port, six Downs reach the database password. Two typed letters make 11 stars from the
  // 9-character default.
  TypeKeys(menu, "{Down*6}ab");
  s = menu.Render();
  EXPECT_EQ(s.Line(11).substr(31), "***********");
  // The plain default text must not appear anywhere in the row, even while the field is being
  // edited.
  EXPECT_EQ(s.Row(11).find("quillbark"), std::string::npos);
  TypeKeys(menu, "{Up}");
  EXPECT_EQ(setup.DBPassword, "quillbarkab");
  EXPECT_EQ(setup.CorePassword, "x");
}

// Checks that a value too long for its width, and an open list, each add rows below the current
// item and push later rows down.
TEST(ConsoleMenuScreen, CurrentItemInsertsRowsForLongTextAndOpenLists) {
  TestSetup setup;
  TConsoleMenu& menu = setup.Menu();
  // 45 columns leave a value width of 10.
  menu.Start(45, 40);
  EXPECT_EQ(menu.ValueWidth(), 10);
  // The address becomes 11 characters. Ten of them fill row 2, "2" spills onto row 3, the port
  // label moves to row 4 and the Install button moves from 20 to 21.
  TypeKeys(menu, "12");
  TConsoleScreen s = menu.Render();
  EXPECT_EQ(s.Row(2).substr(31, 10), "127.0.0.11");
  EXPECT_EQ(s.Line(3).substr(31), "2");
  EXPECT_EQ(s.Line(4).substr(0, 21), "    Core service port");
  EXPECT_EQ(s.CursorRow, 3);
  EXPECT_EQ(s.CursorColumn, 32);
  EXPECT_EQ(menu.ItemRow(menu.Buttons()[0].get()), 21);
  // Ten characters still take two rows: the cursor sits after the tenth.
  TypeKeys(menu, "{BS}");
  EXPECT_EQ(menu.ItemRow(menu.Buttons()[0].get()), 21);
  // The second Backspace leaves 9 characters, which fit one row, so the button goes back to row
  // 20.
  TypeKeys(menu, "{BS}");
  EXPECT_EQ(menu.ItemRow(menu.Buttons()[0].get()), 20);

  // Down*10 reaches Clients mode and Enter opens its list. The items are drawn on the rows below
  // with a one-column marker, and the highlighted "Dynamic" row is grey.
  TypeKeys(menu, "{Down*10}{Enter}{Down}");
  s = menu.Render();
  EXPECT_EQ(s.Line(16).substr(31), "Static");
  EXPECT_EQ(s.Line(17).substr(31), " Static");
  EXPECT_EQ(s.Line(18).substr(31), ">Dynamic");
  EXPECT_EQ(s.Background(18, 31), 7);
  EXPECT_EQ(s.Background(17, 31), 15);
  EXPECT_EQ(s.Line(21), "     Install service");
  // Enter takes the highlighted item and closes the list, removing the two extra rows.
  TypeKeys(menu, "{Enter}");
  EXPECT_EQ(menu.Render().Line(16).substr(31), "Dynamic");
  EXPECT_EQ(menu.ItemRow(menu.Buttons()[0].get()), 20);
}

TEST(ConsoleMenuScreen, SmallScreenScrollsToKeepTheCurrentItemInView) {
  TestSetup setup;
  TConsoleMenu& menu = setup.Menu();
  menu.Start(80, 8);
  TypeKeys(menu, "{PgDn}");
  TConsoleScreen s = menu.Render();
  int exitRow = menu.ScreenRow(menu.ItemRow(menu.Buttons()[3].get()));
  ASSERT_GE(exitRow, 0);
  ASSERT_LT(exitRow, 7);
  EXPECT_EQ(s.Line(exitRow), "     Exit (ESC)");
  TypeKeys(menu, "{PgUp}");
  s = menu.Render();
  EXPECT_EQ(s.Line(2).substr(0, 25), "   >Core service address:");
  // Nothing is checked here. The loop passes if resizing to these narrow 3-row screens, editing
  // and rendering all complete.
  for (int width : {1, 10, 36}) {
    menu.Resize(width, 3);
    TypeKeys(menu, "{Down*3}abc");
    (void)menu.Render();
  }
}

// Checks that a list index with no matching item is shown as a number in angle brackets and is
// kept until a real item is taken.
TEST(ConsoleMenuScreen, ListIndexOutsideItsItemsShowsAsNumberAndIsKept) {
  TestSetup setup;
  setup.ClientsMode = 7;
  TConsoleMenu& menu = setup.Menu();
  // Refresh is needed because the menu was built before ClientsMode was set to 7.
  menu.FindSetting("Other", "Clients mode")->Refresh();
  menu.Start(80, 25);
  EXPECT_EQ(menu.Render().Line(16).substr(31), "<7>");
  // Leaving the list setting without opening it writes nothing new, so 7 survives.
  TypeKeys(menu, "{Down*10}{Tab}");
  EXPECT_EQ(setup.ClientsMode, 7);
  // Up returns from the Install button to Clients mode. The two Enters open the list and take the
  // item it opened on, which stores 0.
  TypeKeys(menu, "{Up}{Enter}{Enter}");
  EXPECT_EQ(setup.ClientsMode, 0);
}

}  // namespace
