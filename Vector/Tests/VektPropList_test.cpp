#include <gtest/gtest.h>

#include <QFile>
#include <cctype>
#include <cstdlib>

#include "NotifyLink.h"
#include "PictureFixtures.h"
#include "PropTestControl.h"
#include "TestGuiApp.h"
#include "VektErrors.h"
#include "VektHistory.h"
#include "VektPropHistory.h"
#include "VektPropRefList.h"

namespace {

std::string FixturePath(const std::string& name) {
  return std::string(VEKT_FIXTURE_DIR "/props/") + name;
}

// The committed fixture; with VEKT_WRITE_FIXTURES set, Actual is written
// there first (for a deliberate change of the forms, checked by eye).
std::string Golden(const std::string& name, const std::string& actual) {
  QFile f(QString::fromStdString(FixturePath(name)));
  if (std::getenv("VEKT_WRITE_FIXTURES")) {
    f.open(QIODevice::WriteOnly);
    f.write(Bytes(actual));
    f.close();
  }
  if (!f.open(QIODevice::ReadOnly)) return "<missing fixture " + name + ">";
  return Str(f.readAll());
}

// Every kind holding a value that is not its default, chosen to hit the
// quoting, signed colour and large unsigned paths of the forms.
void Fill(TPropTestControl& c) {
  c.ID->SetValue(3000000000u);
  c.Tag->SetValue(-7);
  c.Left->SetValue(1500);
  c.Caption->SetValue(" lead blank 'quoted' a=b");
  c.Kind->SetEnumIndex(2);
  c.Visible->SetValue(true);
  c.Hint->SetText("first\r\nsecond line");
  c.UserData->SetNamedValue("Zone", "12");
  c.Points->SetPropValue("", TVektValue::Raw(std::string("\x01\x02\xFF", 3)));
  c.Target->SetValue(42);
  c.Brush->SetMethod(bmGradient);
  c.Brush->SetGradStyle(gsTopLeft);
  c.Brush->SetGradBeginColor(clRed);
  c.Brush->SetGradEndColor(clBlue);
  c.Pen->SetColor(clRed);
  c.Pen->SetWidth(3000);
  c.Pen->SetStyle(psDash);
  c.Pen->SetJoin(pjBevel);
  c.BeginCap->SetPropValue("CapStyle", TVektValue(Variant(-1)));
  c.BeginCap->SetPropValue("FixedFillColor", TVektValue(Variant(true)));
  c.BeginCap->SetPropValue("FillColor", TVektValue(Variant(static_cast<int32_t>(clBtnFace))));
  c.Font->SetName("Times New Roman");
  c.Font->SetSize(12000);
  c.Font->SetStyleMask(fsBold | fsItalic);
  c.Picture->SetData(PictureData("TBitmap", MakeBmp()));
  c.Picture->SetColumns(2);
  c.Picture->SetMasked(true);
  c.Background->SetStretch(true);
  c.Background->SetPropValue("Left", TVektValue(Variant(5000)));
}

class PropListTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureGuiApp(); }
};

TEST_F(PropListTest, SavesMatchGoldenFixturesAndReloadToEqualValues) {
  TPropTestControl c;
  Fill(c);
  struct Case {
    const char* fixture;
    bool binary, forced;
  } cases[] = {{"control.txt", false, false},
               {"control-forced.txt", false, true},
               {"control.bin", true, false},
               {"control-forced.bin", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fixture);
    std::string saved = c.Save(k.binary, k.forced);
    EXPECT_EQ(saved, Golden(k.fixture, saved));
    TPropTestControl d;
    TPropRefList refs;
    d.Load(saved, &refs);
    refs.ResolveAll();
    // Reloaded values write the same document, in both forms.
    EXPECT_EQ(d.Save(false, true), c.Save(false, true));
    EXPECT_EQ(d.Save(true, false), c.Save(true, false));
    EXPECT_EQ(d.ID->GetValue(), 3000000000u);
    EXPECT_EQ(d.Caption->Value(), " lead blank 'quoted' a=b");
    EXPECT_EQ(d.Hint->Lines(), (std::vector<std::string>{"first", "second line"}));
    EXPECT_EQ(d.PointBytes, std::string("\x01\x02\xFF", 3));
    EXPECT_EQ(d.Picture->Data(), c.Picture->Data());
    EXPECT_EQ(d.Font->GetSize(), 12000);
  }
}

TEST_F(PropListTest, DefaultsWriteNothingButForcedAndNotSavedRules) {
  TPropTestControl c;
  c.Tag->SetFlags(c.Tag->Flags() | pfNotSaved);
  c.Tag->SetValue(5);
  std::string plain = c.Save(false, false);
  // No block for a complex property holding its defaults; the font writes only its size.
  EXPECT_EQ(plain.find("property Brush"), std::string::npos);
  EXPECT_NE(plain.find("property Font\r\n  Size = 8250\r\nend\r\n"), std::string::npos);
  EXPECT_EQ(plain.find("Tag ="), std::string::npos);
  EXPECT_NE(c.Save(false, true).find("Tag = 5\r\n"), std::string::npos);
  EXPECT_NE(plain.find("Hint = ( )\r\n"), std::string::npos);
  EXPECT_NE(plain.find("Points = { }\r\n"), std::string::npos);
}

TEST_F(PropListTest, ChangeAnnouncementsRunInProtocolOrder) {
  TPropTestControl c;
  THistory history;
  history.SetActive(true);
  c.Props.History = &history;
  history.OnInitAction = [&](THistory*, THistoryAction* a, TVektObject*) {
    c.Events.push_back("undo step");
    static_cast<TIdHistoryAction*>(a)->SourceId = 1;
  };
  TNotifyLink listObserver(&c), propObserver(&c);
  listObserver.OnNotify = [&](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo& i) {
    c.Events.push_back(i.Code == nlcPropBefore ? "list link before" : "list link after");
  };
  propObserver.OnNotify = [&](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo& i) {
    c.Events.push_back(i.Code == nlcPropBefore ? "prop link before" : "prop link after");
  };
  c.Props.GetNotifyLink()->Link(&listObserver);
  c.Left->GetNotifyLink()->Link(&propObserver);

  c.Left->SetValue(7);
  EXPECT_EQ(c.Events, (std::vector<std::string>{"undo step", "before Left", "list link before", "prop link before",
                                                 "after Left", "list link after", "prop link after"}));
  // Equal values and read-only properties announce nothing.
  c.Events.clear();
  c.Left->SetValue(7);
  c.Left->SetFlags(c.Left->Flags() | pfReadOnly);
  c.Left->SetValue(8);
  EXPECT_TRUE(c.Events.empty());
  EXPECT_EQ(c.Left->GetValue(), 7);
}

TEST_F(PropListTest, DeferredValuesApplyAtResolveTime) {
  TPropTestControl c;
  TPropRefList refs;
  c.Load("Target = 42\r\nTag = 3\r\n", &refs);
  EXPECT_EQ(c.Target->GetValue(), 0);
  EXPECT_EQ(c.Tag->GetValue(), 3);
  EXPECT_EQ(refs.Count(), 1u);
  refs.ResolveAll();
  EXPECT_EQ(c.Target->GetValue(), 42);
  EXPECT_FALSE(c.Props.IsResolving());
  // Without a reference list the value applies at once.
  c.Load("Target = 9\r\n");
  EXPECT_EQ(c.Target->GetValue(), 9);
}

TEST_F(PropListTest, BadTextRaisesConversionErrors) {
  const char* bad[] = {
      "Tag = twelve\r\n",
      "Tag = 4294967296\r\n",
      "ID = 4294967296\r\n",
      "ID = -2147483649\r\n",
      "property Pen\r\n  Width = 1x\r\nend\r\n",
      "property Pen\r\n  Style = psWavy\r\nend\r\n",
      "property Font\r\n  Style = [fsBold,fsShadow]\r\nend\r\n",
      "property Font\r\n  Charset = 300\r\nend\r\n",
      "property BeginCap\r\n  FixedSize = maybe\r\nend\r\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    TPropTestControl c;
    EXPECT_THROW(c.Load(text), Exception);
    EXPECT_FALSE(c.Props.IsLoading());
  }
}

TEST_F(PropListTest, TextValuesReadAsWritten) {
  struct Case {
    const char* line;
    const char* caption;
  } cases[] = {
      {"Caption = plain words\r\n", "plain words"},
      {"Caption = a = b\r\n", "a = b"},
      {"Caption = \r\n", ""},
      {"Caption = '(x'\r\n", "(x"},
      {"Caption = ' x'\r\n", " x"},
  };
  for (const Case& k : cases) {
    TPropTestControl c;
    c.Load(k.line);
    EXPECT_EQ(c.Caption->Value(), k.caption) << k.line;
    // And back through a save.
    TPropTestControl d;
    d.Load(c.Save(false, false));
    EXPECT_EQ(d.Caption->Value(), k.caption) << k.line;
  }
}

TEST_F(PropListTest, BlocksEndAtEmptyLinesAndUnknownNamesAreSkipped) {
  TPropTestControl c;
  c.Load(
      "property Mystery\r\n  A = 1\r\n  property Inner\r\n  end\r\nend\r\n"
      "Unknown = (\r\n  'x' )\r\n"
      "property Pen\r\n  Width = 4000\r\n\r\n  Color = 255\r\nend\r\nTag = 2\r\n");
  EXPECT_EQ(c.Pen->Width(), 4000);
  // The empty line ended the block, so Color was read as a main line of an unknown name.
  EXPECT_EQ(c.Pen->Color(), clBlack);
  EXPECT_EQ(c.Tag->GetValue(), 2);
}

TEST_F(PropListTest, NamesAreUniqueWithoutCaseAndNeverLikeKeywords) {
  TPropTestControl c;
  EXPECT_EQ(c.Props.ByName("LEFT"), c.Left);
  const char* refused[] = {"left", "end", "End", "endX", "prop", "propertyX", "doc", "vektbinary2", "o", ""};
  for (const char* name : refused) {
    bool isDuplicate = std::string(name) == "left";
    bool isKeyword = !isDuplicate && std::string(name) != "End";
    if (!isDuplicate && !isKeyword) continue;  // keywords are matched with their case
    try {
      new TIntProp(&c.Props, name);
      ADD_FAILURE() << name;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Property ") + name + " already exist");
    }
  }
  EXPECT_NO_THROW(new TIntProp(&c.Props, "End"));
  EXPECT_NO_THROW(new TIntProp(&c.Props, "Endless"));
}

// Names sharing their first eight letters, in any case, still order and
// match by their whole text; bytes beyond ASCII keep their place.
TEST_F(PropListTest, LongNamesSharingAPrefixOrderAndMatchByTheirWholeText) {
  TPropList list;
  const std::string beyondAscii = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4z";
  const char* added[] = {"ABCDEFGH2", "zed", "abcdefgh", "a", "Abcdefgh1", "AbcdefghIJ"};
  new TIntProp(&list, beyondAscii);
  for (const char* name : added) new TIntProp(&list, name);
  std::vector<std::string> order;
  for (int i = 0; i < list.Count(); ++i) order.push_back(list.Names(i));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "abcdefgh", "Abcdefgh1", "ABCDEFGH2", "AbcdefghIJ", "zed", beyondAscii}));
  for (int i = 0; i < list.Count(); ++i) {
    std::string upper = list.Names(i);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(list.ByName(list.Names(i)), list.Props(i)) << list.Names(i);
    if (list.Names(i) != beyondAscii) {
      EXPECT_EQ(list.ByName(upper), list.Props(i)) << upper;
    }
  }
  for (const char* missing : {"abcdefgh3", "abcdefg", "abcdefghi", ""}) EXPECT_EQ(list.ByName(missing), nullptr) << missing;
  EXPECT_THROW(new TIntProp(&list, "abcdefghij"), Exception);
}

TEST_F(PropListTest, ModesNestAndConflict) {
  TPropList list;
  list.BeginLoad();
  list.BeginLoad();
  EXPECT_THROW(list.BeginSave(), Exception);
  list.EndLoadSave();
  EXPECT_TRUE(list.IsLoading());
  list.EndLoadSave();
  list.BeginSave();
  EXPECT_THROW(list.BeginLoad(), Exception);
  list.EndLoadSave();
  EXPECT_FALSE(list.IsSaving());
}

TEST_F(PropListTest, ValueKindsKeepTheirRanges) {
  TPropTestControl c;
  // Unsigned identifiers above 2^31 read back; negative texts keep their bits.
  c.ID->SetPropValue("", TVektValue(Variant("4294967295")));
  EXPECT_EQ(c.ID->GetValue(), 4294967295u);
  c.ID->SetPropValue("", TVektValue(Variant(-1)));
  EXPECT_EQ(c.ID->GetValue(), 4294967295u);
  // An index outside the names is refused; an unknown name is ignored.
  EXPECT_THROW(c.Kind->SetEnumIndex(3), EConvertError);
  EXPECT_THROW(c.Kind->SetEnumIndex(-1), EConvertError);
  c.Kind->SetPropValue("", TVektValue(Variant("KTWO")));
  EXPECT_EQ(c.Kind->EnumIndex(), 1);
  c.Kind->SetPropValue("", TVektValue(Variant("kFour")));
  EXPECT_EQ(c.Kind->EnumIndex(), 1);
  // Booleans from text and from typed values.
  c.Visible->SetPropValue("", TVektValue(Variant("True")));
  EXPECT_TRUE(c.Visible->GetValue());
  c.Visible->SetPropValue("", TVektValue(Variant(false)));
  EXPECT_FALSE(c.Visible->GetValue());
  c.Visible->SetPropValue("", TVektValue(Variant("Yes")));
  EXPECT_FALSE(c.Visible->GetValue());
}

TEST_F(PropListTest, IntegersBoundAndShownInPixels) {
  TPropTestControl c;
  int32_t field = 0;
  c.Tag->Bind(&field);
  c.Tag->SetValue(12);
  EXPECT_EQ(field, 12);
  c.Tag->OnGetValue = [](TIntProp*, int32_t& v) { v *= 2; };
  EXPECT_EQ(c.Tag->GetValue(), 24);

  QLocale::setDefault(QLocale::c());
  c.Left->SetValue(1500);
  std::string text;
  c.Left->GetDisplayValue(text);
  EXPECT_EQ(text, QLocale::system().toString(1.5, 'f', 3).toStdString());
  c.Left->SetDisplayValue(QLocale::system().toString(2.25, 'f', 2).toStdString());
  EXPECT_EQ(c.Left->GetValue(), 2250);
  EXPECT_THROW(c.Left->SetDisplayValue("wide"), EConvertError);
}

TEST_F(PropListTest, StringListNamedValues) {
  TPropTestControl c;
  c.UserData->SetText("Width=  120\r\nBare\r\nEmpty=");
  std::string v;
  c.UserData->GetNamedValue("WIDTH", v);
  EXPECT_EQ(v, "120");
  c.UserData->GetNamedValue("Bare", v);
  EXPECT_EQ(v, "");
  c.UserData->SetNamedValue(" Zone ", "7");
  c.UserData->SetNamedValue("width", "5");
  std::string all;
  c.UserData->GetText(all);
  EXPECT_EQ(all, "width=5\r\nBare\r\nEmpty=\r\nZone=7");
}

TEST_F(PropListTest, AssignCopiesThroughTheTextForm) {
  TPropTestControl a, b;
  a.Pen->SetColor(clRed);
  a.Pen->SetWidth(2000);
  EXPECT_TRUE(b.Pen->Assign(a.Pen));
  EXPECT_EQ(b.Pen->Color(), clRed);
  EXPECT_EQ(b.Pen->Width(), 2000);
  // A read-only target keeps its value.
  b.Caption->SetFlags(pfReadOnly);
  a.Caption->SetValue("new");
  EXPECT_FALSE(b.Caption->Assign(a.Caption));
  EXPECT_EQ(b.Caption->Value(), "");
  EXPECT_FALSE(b.Caption->Assign(nullptr));
  // Nor does a document line change a read-only property.
  b.Load("Caption = typed\r\n");
  EXPECT_EQ(b.Caption->Value(), "");
}

TEST_F(PropListTest, ReferenceListTranslatesIdentifiers) {
  TPropRefList refs;
  EXPECT_FALSE(refs.AddIdMapping(0, 5));
  EXPECT_TRUE(refs.AddIdMapping(7, 7));
  EXPECT_TRUE(refs.AddIdMapping(3, 9));
  EXPECT_FALSE(refs.AddIdMapping(3, 10));
  EXPECT_EQ(refs.TranslateId(7), 7u);
  EXPECT_EQ(refs.TranslateId(3), 9u);
  EXPECT_EQ(refs.TranslateId(4), 0u);
  // A property freed before resolving leaves no pending entry behind.
  TPropTestControl c;
  c.Load("Target = 5\r\n", &refs);
  c.Props.BeginResolve(&refs);
  c.Props.Delete(c.Props.IndexOf(c.Target));
  c.Props.EndResolve();
  EXPECT_EQ(refs.Count(), 0u);
}

}  // namespace
