// Link names: building, parsing, panel parts, malformed texts.

#include <gtest/gtest.h>

#include "ControlTestPanel.h"
#include "TestGuiApp.h"
#include "VektLinkNames.h"

namespace {

// Each test gets a new document holding one box named Box; TearDown resets both hooks to nullptr
// so that a hook set in one test is not seen by the next.
struct LinkNameTest : ::testing::Test {
  void SetUp() override {
    EnsureGuiApp();
    panel.NewDocument();
    box = AddBox(panel, panel.ActiveScheme(), panel.ActiveLayer(), "Box", Rect(0, 0, 1000, 1000));
  }
  void TearDown() override {
    SetPanelNameHook(nullptr);
    SetFindPanelHook(nullptr);
  }
  TTestPanel panel;
  TTestBox* box = nullptr;
};

TEST_F(LinkNameTest, NamesWithBackslashesColonsAndQuotesRoundTrip) {
  const std::string id = std::to_string(box->GetID());
  struct Case {
    std::string name;
    const char* prop;
    std::string text;
  };
  // The text is a backslash, the box's ID, a colon and the name, then a backslash and the property
  // name when one is given. Backslashes and tabs are dropped from the name while colons and quotes
  // stay, and parsing still finds the box by its ID.
  const Case cases[] = {
      {"Box", nullptr, "\\" + id + ":Box"},
      {"a\\b", nullptr, "\\" + id + ":ab"},
      {"x:y:z", "Width", "\\" + id + ":x:y:z\\Width"},
      {"say \"hi\"", "Left", "\\" + id + ":say \"hi\"\\Left"},
      {"tab\there\\", nullptr, "\\" + id + ":tabhere"},
      {"", "ID", "\\" + id + ":\\ID"},
  };
  for (const Case& c : cases) {
    box->SetName(c.name);
    TCustomProp* prop = c.prop ? box->FindProp(c.prop) : nullptr;
    std::string text = GetLinkName(box, prop, false);
    EXPECT_EQ(text, c.text);
    TVektControl* found = nullptr;
    TCustomProp* foundProp = nullptr;
    EXPECT_TRUE(ParseLinkName(text, &panel, found, nullptr, nullptr, nullptr, foundProp)) << text;
    EXPECT_EQ(found, box) << text;
    EXPECT_EQ(foundProp, prop) << text;
  }
  EXPECT_EQ(GetLinkName(nullptr, nullptr, true), "");
}

TEST_F(LinkNameTest, PanelPartsQuoteWhatNeedsIt) {
  const std::string id = std::to_string(box->GetID());
  struct Case {
    std::string panelName;
    std::string text;
  };
  // A plain panel name goes in bare. One with a space, quote or backslash is put in quotes, with
  // inner quotes doubled, as in "say ""x"""; an empty name leaves only the leading backslash.
  const Case cases[] = {
      {"Plan", "Plan\\" + id + ":Box"},
      {"my plan", "\"my plan\"\\" + id + ":Box"},
      {"say \"x\"", "\"say \"\"x\"\"\"\\" + id + ":Box"},
      {"back\\slash", "\"back\\slash\"\\" + id + ":Box"},
      {"", "\\" + id + ":Box"},
  };
  for (const Case& c : cases) {
    panel.Name = c.panelName;
    std::string text = GetLinkName(box, nullptr, true);
    EXPECT_EQ(text, c.text);
    // The default hook knows no panels; one that knows ours resolves it.
    TVektControl* found = nullptr;
    TCustomProp* prop = nullptr;
    // Without a find hook, parsing succeeds only when the text has no panel part, that is, for the
    // empty panel name.
    EXPECT_EQ(ParseLinkName(text, &panel, found, nullptr, nullptr, nullptr, prop), c.panelName.empty()) << text;
    SetFindPanelHook([&](const std::string& name, TVektPanelLink*& p) { p = name == panel.Name ? &panel : nullptr; });
    EXPECT_TRUE(ParseLinkName(text, &panel, found, nullptr, nullptr, nullptr, prop)) << text;
    EXPECT_EQ(found, box);
    SetFindPanelHook(nullptr);
  }
  SetPanelNameHook([](TVektPanelLink*, std::string& name) { name = "Hooked"; });
  EXPECT_EQ(GetLinkName(box, nullptr, true), "Hooked\\" + id + ":Box");
}

TEST_F(LinkNameTest, MalformedOrUnknownNamesAreRefused) {
  const std::string id = std::to_string(box->GetID());
  struct Case {
    std::string text;
    bool controlSet;
  };
  // The outputs start set to the box and its Left property. Every refusal clears the property, and
  // clears the control as well unless the ID resolved and only the property name is unknown.
  const Case cases[] = {
      {id + ":Box", false},                  // no backslash at all
      {"\"unterminated\\" + id, false},      // quote never closed
      {"\"p\"x\\" + id + ":Box", false},     // quote not followed by a backslash
      {"\\abc:Box", false},                  // not a number
      {"\\-3:Box", false},                   // negative
      {"\\99999999999:Box", false},          // beyond 32 bits
      {"\\999:Box", false},                  // unknown identifier
      {"\\", false},                         // nothing after the backslash
      {"Other\\" + id + ":Box", false},      // unknown panel
      {"\\" + id + ":Box\\NoSuchProp", true},
  };
  for (const Case& c : cases) {
    TVektControl* found = box;
    TCustomProp* prop = box->FindProp("Left");
    EXPECT_FALSE(ParseLinkName(c.text, &panel, found, nullptr, nullptr, nullptr, prop)) << c.text;
    EXPECT_EQ(found != nullptr, c.controlSet) << c.text;
    EXPECT_EQ(prop, nullptr) << c.text;
  }
  TVektControl* found = nullptr;
  TCustomProp* prop = nullptr;
  // Empty text parses as success, while a missing panel refuses an otherwise valid name.
  EXPECT_TRUE(ParseLinkName("", &panel, found, nullptr, nullptr, nullptr, prop));
  EXPECT_FALSE(ParseLinkName("\\" + id + ":Box", nullptr, found, nullptr, nullptr, nullptr, prop));
}

TEST_F(LinkNameTest, IdentifierDecidesAndPastedIdentifiersTranslate) {
  const std::string id = std::to_string(box->GetID());
  TVektControl* found = nullptr;
  TCustomProp* prop = nullptr;
  // The name after the colon is ignored: the ID alone picks the control.
  EXPECT_TRUE(ParseLinkName("\\" + id + ":any other name\\Width", &panel, found, nullptr, nullptr, nullptr, prop));
  EXPECT_EQ(found, box);
  EXPECT_EQ(prop, box->WidthProp());

  TPropRefList refs;
  // The mapping from the pasted ID 500 to the box's ID is used only when the reference list is
  // passed.
  refs.AddIdMapping(500, box->GetID());
  EXPECT_TRUE(ParseLinkName("\\500:Box", &panel, found, nullptr, &refs, nullptr, prop));
  EXPECT_EQ(found, box);
  EXPECT_FALSE(ParseLinkName("\\500:Box", &panel, found, nullptr, nullptr, nullptr, prop));
}

}  // namespace
