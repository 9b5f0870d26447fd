// Documents and clipboard data through the panel: loading, saving back
// byte for byte in both forms, skipped and damaged blocks, copying a panel,
// and copy and paste.

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "VektDocFixtures.h"
#include "VektErrors.h"
#include "VektGroup.h"
#include "VektLayers.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"

namespace {

using fixture::Lines;

const std::string kPlan = Lines({
    "document Plan 7",
    "  Height = 240000",
    "  ID = 1",
    "  Version = 170",
    "  Width = 320000",
    "  object Layer1: TVektLayer",
    "    ID = 3",
    "  end",
    "  object Scheme1: TVektScheme",
    "    Default = True",
    "    ID = 2",
    "    object A: TTestBox",
    "      Height = 20000",
    "      ID = 4",
    "      Layer = Layer1",
    "      Left = 10000",
    "      Top = 10000",
    "      Width = 20000",
    "    end",
    "    object G: TVektGroup",
    "      Height = 20000",
    "      ID = 7",
    "      Layer = Layer1",
    "      Left = 60000",
    "      Top = 10000",
    "      Width = 30000",
    "      object B: TTestBox",
    "        Height = 20000",
    "        ID = 5",
    "        Layer = Layer1",
    "        Left = 0",
    "        Top = 0",
    "        Width = 30000",
    "      end",
    "    end",
    "    object C: TTestConnector",
    "      Height = 0",
    "      ID = 6",
    "      Layer = Layer1",
    "      Left = 0",
    "      LinkA = \\4:A",
    "      LinkB = \\5:B",
    "      Ref = ",
    "      Top = 0",
    "      Width = 0",
    "    end",
    "  end",
    "end",
});

void Load(TVektPanel& panel, const std::string& data, int mode = 0) {
  QByteArray bytes = Bytes(data);
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  panel.LoadFromStream(&stream, mode);
}

std::string Save(TVektPanel& panel, int mode = 0) {
  QByteArray data;
  QBuffer stream(&data);
  stream.open(QIODevice::WriteOnly);
  std::unique_ptr<TVektFiler> filer = panel.CreateFiler(&stream, ppSave, panel.SaveAsBinary);
  panel.SaveToFiler(*filer, mode);
  return Str(data);
}

std::vector<std::string> Names(TVektControl* root) {
  std::vector<std::string> names;
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(root, rec); c; c = NextPassControl(rec, false)) names.push_back(c->GetName());
  return names;
}

TVektControl* Named(TVektPanel& panel, const std::string& name) {
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(panel.Schemes(), rec); c; c = NextPassControl(rec, false))
    if (c->GetName() == name) return c;
  return nullptr;
}

}  // namespace

// The plan as the panel writes it in the binary form (typed values).
std::string BinaryPlan() {
  auto panel = MakePanel();
  Load(*panel, kPlan);
  panel->SaveAsBinary = true;
  std::string data = Save(*panel);
  EXPECT_EQ(data.substr(0, 12), "vektbinary\r\n");
  EXPECT_EQ(CopyDocument(data, false), kPlan) << "the same lines";
  return data;
}

TEST(PanelDocumentTest, PlansLoadAndSaveBackByteForByteInBothForms) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    std::string data = binary ? BinaryPlan() : kPlan;
    auto panel = MakePanel();
    panel->Modified = true;
    Load(*panel, data);
    EXPECT_EQ(panel->SaveAsBinary, binary);
    EXPECT_FALSE(panel->Modified);
    EXPECT_EQ(panel->Schemes()->GetName(), "Plan 7");
    EXPECT_EQ(Names(panel->Schemes()), (std::vector<std::string>{"Plan 7", "Scheme1", "A", "G", "B", "C"}));
    auto* c = static_cast<TTestConnector*>(Named(*panel, "C"));
    EXPECT_EQ(c->A->LinkedControl(), Named(*panel, "A"));
    EXPECT_EQ(c->B->LinkedControl(), Named(*panel, "B"));
    EXPECT_EQ(Save(*panel), data);
  }
}

TEST(PanelDocumentTest, DataOfNeitherKindLeavesANewDocument) {
  for (const std::string& data : {std::string("Left = 5\r\n"), std::string(), Lines({"clipboard", "end"})}) {
    auto panel = MakePanel();
    Load(*panel, kPlan);
    EXPECT_THROW(Load(*panel, data), EReadError);
    EXPECT_EQ(panel->Schemes()->Count(), 1);
    EXPECT_EQ(panel->Layers()->Count(), 1);
    EXPECT_EQ(panel->ActiveScheme()->Count(), 0);
    EXPECT_FALSE(panel->IsLoading());
  }
  auto panel = MakePanel();
  try {
    Load(*panel, "garbage\r\n");
    ADD_FAILURE() << "no error";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Data format error");
  }
}

TEST(PanelDocumentTest, BlocksThatCannotBePlacedAreSkippedAndTheRestLoads) {
  auto panel = MakePanel();
  Load(*panel, Lines({
                   "document D",
                   "  object L: TVektLayer",
                   "  end",
                   "  object Top: TTestBox",  // a plain control at the top level
                   "    Left = 1",
                   "  end",
                   "  object S: TVektScheme",
                   "    object NoClass",
                   "      Left = 2",
                   "    end",
                   "    object U: TNoSuchShape",
                   "      object Inner: TTestBox",
                   "      end",
                   "    end",
                   "    object Wrong: TVektLayer",
                   "    end",
                   "    object Kept: ttestBOX",
                   "      Layer = L",
                   "    end",
                   "  end",
                   "end",
               }));
  EXPECT_EQ(Names(panel->Schemes()), (std::vector<std::string>{"D", "S", "Kept"}));
  EXPECT_EQ(Named(*panel, "Kept")->Layer(), panel->Layers()->ByName("L"));
  EXPECT_EQ(panel->ActiveScheme(), Named(*panel, "S"));
}

TEST(PanelDocumentTest, IgnoredRecordsAndShortValuesInsideAGroupKeepItWhole) {
  using namespace fixture;
  const std::string magic = "vektbinary\r\n";
  std::string data = magic + Rec(1, {T("D")}) + Rec(4, {T("L"), T("TVektLayer")}) + Rec(7) +
                     Rec(4, {T("S"), T("TVektScheme")}) + Rec(4, {T("G"), T("TVektGroup")}) +
                     Rec(4, {T("A"), T("TTestBox")}) + Rec(7) + Rec(5000, {T("odd")}, "whatever") +
                     Rec(5, {T("Tag")}, U16(3)) + Rec(4, {T("B"), T("TTestBox")}) + Rec(7) + Rec(7) +
                     Rec(4, {T("After"), T("TTestBox")}) + Rec(7) + Rec(7) + Rec(7) + Rec(9);
  auto panel = MakePanel();
  Load(*panel, data);
  EXPECT_EQ(Names(panel->Schemes()), (std::vector<std::string>{"D", "S", "G", "A", "B", "After"}));
  EXPECT_EQ(Named(*panel, "B")->Parent(), Named(*panel, "G"));
}

TEST(PanelDocumentTest, ALibraryBlockInsideADocumentIsCopiedAsABlock) {
  std::string doc = Lines({"document D", "  library Parts", "    object P: TTestBox", "    end", "  end",
                           "  object L: TVektLayer", "  end", "end"});
  EXPECT_EQ(CopyDocument(doc, false), doc);
  EXPECT_EQ(CopyDocument(CopyDocument(doc, true), false), doc);
}

TEST(PanelDocumentTest, CopyingAPanelReportsBothHalvesAsOneCopy) {
  auto source = MakePanel();
  Load(*source, kPlan);
  auto copy = MakePanel();
  std::vector<std::pair<int, TVektFilerProcess>> reports;
  copy->OnProgress = [&](TVektPanel*, int p, TVektFilerProcess process) { reports.emplace_back(p, process); };
  copy->Assign(*source);
  copy->OnProgress = nullptr;
  EXPECT_EQ(Save(*copy), kPlan);
  ASSERT_FALSE(reports.empty());
  int last = -1;
  bool sawSave = false, sawLoad = false;
  for (auto [p, process] : reports) {
    EXPECT_EQ(process, ppCopy);
    EXPECT_GE(p, last);
    last = p;
    sawSave |= p <= 50;
    sawLoad |= p > 50;
  }
  EXPECT_TRUE(sawSave && sawLoad);
  EXPECT_EQ(last, 100);
}

TEST(PanelDocumentTest, CopyAndPasteRenumberEveryControlAndRelinkTheCopies) {
  auto panel = MakePanel();
  Load(*panel, kPlan);
  for (const char* name : {"A", "G", "C"}) Named(*panel, name)->SetSelected(true);
  std::unique_ptr<QMimeData> mime = panel->CopySelection();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat(TVektPanel::kMimeType));
  panel->PasteFromMimeData(mime.get(), true);

  TVektControl* scheme = panel->ActiveScheme();
  ASSERT_EQ(scheme->Count(), 6);
  std::set<uint32_t> ids;
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(panel->Schemes(), rec); c; c = NextPassControl(rec, false))
    EXPECT_TRUE(ids.insert(c->GetID()).second) << c->GetName() << " shares " << c->GetID();
  TVektControl* a2 = scheme->Children(3);
  TVektControl* g2 = scheme->Children(4);
  auto* c2 = static_cast<TTestConnector*>(scheme->Children(5));
  EXPECT_EQ(c2->A->LinkedControl(), a2);
  EXPECT_EQ(c2->B->LinkedControl(), g2->Children(0));
  EXPECT_EQ(panel->SelectedCount(), 3) << "the pasted controls are the selection";
  EXPECT_TRUE(panel->IsSelected(c2));
  EXPECT_FALSE(panel->IsSelected(Named(*panel, "A")));
}

TEST(PanelDocumentTest, PastedControlsWithoutALayerLandOnTheActiveLayerSelected) {
  auto panel = MakePanel();
  TVektLayer* second = panel->Layers()->NewLayer();
  panel->SetActiveLayer(second);
  auto mime = std::make_unique<QMimeData>();
  mime->setData(TVektPanel::kMimeType, Bytes(Lines({"clipboard", "  object L9: TVektLayer", "  end",
                                                    "  object X: TTestBox", "    Left = 3000", "  end", "end"})));
  panel->PasteFromMimeData(mime.get(), true);
  TVektControl* x = Named(*panel, "X");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Layer(), second);
  EXPECT_TRUE(panel->IsSelected(x));
  EXPECT_EQ(panel->Layers()->Count(), 2) << "the layer block was skipped";
}

TEST(PanelDocumentTest, ClipboardSavesWriteNothingWithoutASelection) {
  auto panel = MakePanel();
  Load(*panel, kPlan);
  EXPECT_EQ(Save(*panel, 1), "");
  EXPECT_EQ(panel->CopySelection(), nullptr);
  Named(*panel, "A")->SetSelected(true);
  std::string data = Save(*panel, 1);
  EXPECT_EQ(data.substr(0, 11), "clipboard\r\n");
  EXPECT_NE(data.find("object A: TTestBox"), std::string::npos);
}

TEST(PanelDocumentTest, TheSystemClipboardCarriesTheEngineFormat) {
  auto panel = MakePanel();
  Load(*panel, kPlan);
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(panel->CanPaste(true));
  EXPECT_FALSE(panel->CopyToClipboard()) << "nothing selected";
  Named(*panel, "A")->SetSelected(true);
  ASSERT_TRUE(panel->CopyToClipboard());
  EXPECT_TRUE(panel->CanPaste(true));
  panel->PasteFromClipboard(true);
  EXPECT_EQ(panel->ActiveScheme()->Count(), 4);
  EXPECT_EQ(panel->SelectedCount(), 1);
  EXPECT_NE(panel->Selected(0), Named(*panel, "A"));
}
