#include "DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopEntryTest, ExecArgumentsAreQuotedAndEscaped) {
  struct Case {
    std::string arg;
    std::string value;  // as it stands in the file
  } cases[] = {
      {"/home/ann/.local/share/Deskwatch/Deskwatch", "\"/home/ann/.local/share/Deskwatch/Deskwatch\""},
      {"/opt/My Apps/Deskwatch", "\"/opt/My Apps/Deskwatch\""},
      {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
      {"/tmp/$HOME`x`", "\"/tmp/\\\\$HOME\\\\`x\\\\`\""},
      {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
      {"/tmp/100%", "\"/tmp/100%%\""},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopExecArg(c.arg), c.value) << c.arg;
}

TEST(DesktopEntryTest, EntryStartsTheProgramInItsFolder) {
  std::string text = DesktopEntryText("Deskwatch", "/opt/dw/Deskwatch");
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Deskwatch\nExec=\"/opt/dw/Deskwatch\"\nPath=/opt/dw/\n"
            "Terminal=false\n");
}

}  // namespace
