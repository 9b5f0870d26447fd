// Documents and clipboard data through the panel: loading, saving back
// byte for byte in both forms, skipped and damaged blocks, copying a panel,
// and copy and paste.

#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "PictureFixtures.h"
#include "VektConnector.h"
#include "VektLinkProps.h"
#include "VektPicture.h"
#include "VektPictureControl.h"
#include "VektShapes.h"
#include "VektText.h"
#include "VektValueProps.h"
#include "VektDocFixtures.h"
#include "VektErrors.h"
#include "VektGroup.h"
#include "VektLayers.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"

namespace {

using fixture::Lines;

// A text document as the panel writes it: a root with one layer and one default scheme holding box
// A, group G with box B, and connector C whose ends are linked by ID and name to A and B. The
// round-trip tests expect saving it back to give these exact bytes, so the property order and
// spacing here are the writer's own.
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

// Reads the string through a read-only in-memory QBuffer; mode is passed on unchanged.
void Load(TVektPanel& panel, const std::string& data, int mode = 0) {
  QByteArray bytes = Bytes(data);
  QBuffer stream(&bytes);
  stream.open(QIODevice::ReadOnly);
  panel.LoadFromStream(&stream, mode);
}

// Writes with a filer in the form SaveAsBinary selects; mode 1 writes clipboard data.
std::string Save(TVektPanel& panel, int mode = 0) {
  QByteArray data;
  QBuffer stream(&data);
  stream.open(QIODevice::WriteOnly);
  std::unique_ptr<TVektFiler> filer = panel.CreateFiler(&stream, ppSave, panel.SaveAsBinary);
  panel.SaveToFiler(*filer, mode);
  return Str(data);
}

// Names in the order the walk visits them, root first: for kPlan, Plan 7, Scheme1, A, G, B, C.
std::vector<std::string> Names(TVektControl* root) {
  std::vector<std::string> names;
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(root, rec); c; c = NextPassControl(rec, false)) names.push_back(c->GetName());
  return names;
}

// The first control with the name in the same walk from the schemes' root, or nullptr when there
// is none.
TVektControl* Named(TVektPanel& panel, const std::string& name) {
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(panel.Schemes(), rec); c; c = NextPassControl(rec, false))
    if (c->GetName() == name) return c;
  return nullptr;
}

}  // namespace

// The plan as the panel writes it in the binary form (typed values).
std::string BinaryPlan() {
  // Binary data begins with the 12-byte line vektbinary followed by CR LF, and converting it back
  // to text must give kPlan again.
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
    // Modified is set beforehand to show that loading clears it; the form read is remembered in
    // SaveAsBinary, so the save writes it back in the same form.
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
  // Plain lines with no header, no data at all, and clipboard data each fail with EReadError. The
  // kPlan loaded before is replaced by a new document: one scheme, one layer, nothing on the
  // scheme, and loading over.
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
  // The box at the top level, the block with no class, the unknown class with its child, and the
  // layer inside a scheme are skipped. The lower-case class name still finds TTestBox, and the
  // loaded scheme S becomes active.
  EXPECT_EQ(Names(panel->Schemes()), (std::vector<std::string>{"D", "S", "Kept"}));
  EXPECT_EQ(Named(*panel, "Kept")->Layer(), panel->Layers()->ByName("L"));
  EXPECT_EQ(panel->ActiveScheme(), Named(*panel, "S"));
}

TEST(PanelDocumentTest, IgnoredRecordsAndShortValuesInsideAGroupKeepItWhole) {
  using namespace fixture;
  const std::string magic = "vektbinary\r\n";
  // G holds A, then two records the reader passes over, then B; B must still load as G's child, so
  // those records do not end G early.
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

TEST(PanelDocumentTest, DamageInsideASkippedBlockFailsTheLoadCleanly) {
  using namespace fixture;
  const std::string magic = "vektbinary\r\n";
  // The second layer L is refused (a duplicate); its block ends in a record
  // shorter than its own head.
  std::string data = magic + Rec(1, {T("D")}) + Rec(4, {T("L"), T("TVektLayer")}) + Rec(7) +
                     Rec(4, {T("L"), T("TVektLayer")}) + U16(7) + U16(0) + U32(4);
  auto panel = MakePanel();
  // The error is raised while the refused block is skipped, and the panel still ends with a new
  // document of one scheme and one layer.
  EXPECT_THROW(Load(*panel, data), EReadError);
  EXPECT_EQ(panel->Schemes()->Count(), 1);
  EXPECT_EQ(panel->Layers()->Count(), 1);
}

TEST(PanelDocumentTest, ASchemeMadeDefaultOutsideTheRootDoesNotStayActive) {
  // A scheme block inside a layer block: the scheme becomes its parent's
  // default, and so active, before it is refused.
  auto panel = MakePanel();
  Load(*panel, Lines({"document D", "  object L: TVektLayer", "    object S: TVektScheme", "    end", "  end",
                      "  object Kept: TVektScheme", "  end", "end"}));
  // Only Kept remains, and the active scheme is that one rather than the refused S; a paste then
  // lands on it.
  ASSERT_EQ(panel->Schemes()->Count(), 1);
  EXPECT_EQ(panel->ActiveScheme(), panel->Schemes()->Children(0));
  auto mime = std::make_unique<QMimeData>();
  mime->setData(TVektPanel::kMimeType, Bytes(Lines({"clipboard", "  object X: TTestBox", "  end", "end"})));
  panel->PasteFromMimeData(mime.get(), true);
  EXPECT_EQ(panel->ActiveScheme()->Count(), 1);
}

TEST(PanelDocumentTest, ALibraryBlockInsideADocumentIsCopiedAsABlock) {
  std::string doc = Lines({"document D", "  library Parts", "    object P: TTestBox", "    end", "  end",
                           "  object L: TVektLayer", "  end", "end"});
  // The library block passes through CopyDocument unchanged in text, and through a conversion to
  // binary and back.
  EXPECT_EQ(CopyDocument(doc, false), doc);
  EXPECT_EQ(CopyDocument(CopyDocument(doc, true), false), doc);
}

namespace {

// A scheme holding Groups groups, each inside the one before, the innermost
// holding a box: document, scheme, groups and box make Groups + 3 levels of
// blocks. Clipboard data holds the groups alone; pasted, they land in a
// scheme, so they stand as deep as in the document. Without indentation, so
// that deep ones stay small.
std::string Nested(int groups, bool binary, bool clipboard = false, const std::string& inner = "TTestBox") {
  using namespace fixture;
  // Clipboard data starts with its own head record in place of the root, layer and scheme, and so
  // has one closing record fewer.
  if (binary) {
    std::string s = "vektbinary\r\n";
    if (clipboard) s += Rec(2);
    else s += Rec(1, {T("D")}) + Rec(4, {T("L"), T("TVektLayer")}) + Rec(7) + Rec(4, {T("S"), T("TVektScheme")});
    for (int i = 0; i < groups; ++i) s += Rec(4, {T("G"), T("TVektGroup")});
    s += Rec(4, {T("Box"), T(inner)}) + Rec(5, {T("Width")}, Val(3, U32(5000))) + Rec(7);
    for (int i = 0; i < groups; ++i) s += Rec(7);
    if (!clipboard) s += Rec(7);
    return s + Rec(7) + Rec(9);
  }
  // Each block opens and closes on a line of its own, with no leading spaces.
  std::string s = clipboard ? "clipboard\r\n" : "document D\r\nobject L: TVektLayer\r\nend\r\nobject S: TVektScheme\r\n";
  for (int i = 0; i < groups; ++i) s += "object G: TVektGroup\r\n";
  s += "object Box: " + inner + "\r\nWidth = 5000\r\nend\r\n";
  for (int i = 0; i < groups; ++i) s += "end\r\n";
  if (!clipboard) s += "end\r\n";
  return s + "end\r\n";
}

void Paste(TVektPanel& panel, const std::string& data) {
  QMimeData mime;
  mime.setData(TVektPanel::kMimeType, Bytes(data));
  // With true, only the engine's own format is pasted, as the picture test shows for an image.
  panel.PasteFromMimeData(&mime, true);
}

// Counts the control and each ancestor, so a child of the root has depth 2.
int Depth(TVektControl* c) {
  int depth = 0;
  for (; c; c = c->Parent()) ++depth;
  return depth;
}

// The message of the EReadError that Action raises, or "" without one.
template <typename F>
std::string ReadErrorOf(F&& action) {
  // Only EReadError is caught; any other exception passes out of the function.
  try {
    action();
  } catch (const EReadError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

// 15000 groups lie far past the bound. The same message, naming the bound, comes from loading,
// from pasting either kind of data and from converting either form. A refused load leaves a new
// document; a refused paste leaves the saved bytes unchanged.
TEST(PanelDocumentTest, DocumentsNestedTooDeepAreRefusedWhereverTheyAreRead) {
  const int bound = TVektFiler::kMaxDepth;
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    std::string deep = Nested(15000, binary), deepClip = Nested(15000, binary, true);
    auto panel = MakePanel();
    Load(*panel, kPlan);
    std::string message = ReadErrorOf([&] { Load(*panel, deep); });
    EXPECT_EQ(message, "Data format error: blocks nested deeper than " + std::to_string(bound));
    EXPECT_EQ(panel->Schemes()->Count(), 1) << "a new document in place of the refused one";
    EXPECT_EQ(panel->ActiveScheme()->Count(), 0);
    EXPECT_FALSE(panel->IsLoading());

    Load(*panel, kPlan);
    std::string before = Save(*panel);
    EXPECT_EQ(ReadErrorOf([&] { Paste(*panel, deepClip); }), message);
    EXPECT_TRUE(Save(*panel) == before) << "the refused groups are not kept";
    EXPECT_EQ(ReadErrorOf([&] { Paste(*panel, deep); }), message);
    EXPECT_FALSE(panel->IsLoading());

    EXPECT_EQ(ReadErrorOf([&] { CopyDocument(deep, false); }), message);
    EXPECT_EQ(ReadErrorOf([&] { CopyDocument(deepClip, true); }), message);
  }
}

TEST(PanelDocumentTest, DocumentsNestedToTheBoundLoadSaveAndPaste) {
  // Root, scheme, the groups and the box: kMaxDepth - 3 groups put the box at exactly depth
  // kMaxDepth.
  const int groups = TVektFiler::kMaxDepth - 3;
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    auto panel = MakePanel();
    Load(*panel, Nested(groups, binary));
    TVektControl* box = Named(*panel, "Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Depth(box), TVektFiler::kMaxDepth) << "root, scheme, groups and the box";
    EXPECT_EQ(box->GetWidth(), 5000);
    // Each saved form must load back and convert again, with the box at the same depth.
    for (bool binarySave : {false, true}) {
      panel->SaveAsBinary = binarySave;
      std::string saved = Save(*panel);
      EXPECT_NO_THROW(CopyDocument(saved, !binarySave)) << "the copy reads it too";
      auto again = MakePanel();
      Load(*again, saved);
      ASSERT_NE(Named(*again, "Box"), nullptr);
      EXPECT_EQ(Depth(Named(*again, "Box")), TVektFiler::kMaxDepth);
    }
    // Pasted, the groups land one level below the scheme, as deep as in a document.
    auto target = MakePanel();
    Paste(*target, Nested(groups, binary, true));
    ASSERT_EQ(target->ActiveScheme()->Count(), 1);
    EXPECT_EQ(Depth(Named(*target, "Box")), TVektFiler::kMaxDepth);
    target->SaveAsBinary = binary;
    std::string saved = Save(*target);
    auto again = MakePanel();
    Load(*again, saved);
    EXPECT_NE(Named(*again, "Box"), nullptr);

    // One level more is refused in each way.
    EXPECT_NE(ReadErrorOf([&] { Load(*panel, Nested(groups + 1, binary)); }), "");
    EXPECT_NE(ReadErrorOf([&] { Paste(*target, Nested(groups + 1, binary, true)); }), "");
    EXPECT_NE(ReadErrorOf([&] { CopyDocument(Nested(groups + 1, binary), false); }), "");
    EXPECT_NE(ReadErrorOf([&] { CopyDocument(Nested(groups + 1, binary, true), false); }), "");
    // So is a block of an unknown class that would stand there, skipped or not.
    EXPECT_EQ(ReadErrorOf([&] { Load(*panel, Nested(groups, binary, false, "TNoSuchShape")); }), "");
    EXPECT_NE(ReadErrorOf([&] { Load(*panel, Nested(groups + 1, binary, false, "TNoSuchShape")); }), "");
  }
}

TEST(PanelDocumentTest, LibraryBlocksAreSkippedWhereverTheyStand) {
  // A group holds a library between its children; the document and a box
  // hold one too. None of the library's controls is loaded, and no block
  // ends early.
  const std::string text = Lines({
      "document D",
      "  library Top",
      "    object T1: TTestBox",
      "    end",
      "  end",
      "  object L: TVektLayer",
      "  end",
      "  object S: TVektScheme",
      "    object G: TVektGroup",
      "      object A: TTestBox",
      "        Width = 1000",
      "      end",
      "      library Parts",
      "        object P: TTestBox",
      "          object Q: TTestBox",
      "          end",
      "        end",
      "        object P2: TVektGroup",
      "        end",
      "      end",
      "      object B: TTestBox",
      "        library Inner",
      "          object R: TTestBox",
      "          end",
      "        end",
      "        Width = 2000",
      "      end",
      "      Tag = 7",
      "    end",
      "    object After: TTestBox",
      "    end",
      "  end",
      "end",
  });
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    // The binary case converts the same text, so one set of expectations covers both readers.
    std::string data = binary ? CopyDocument(text, true) : text;
    if (binary) {
      ASSERT_NE(data.find(fixture::U16(3) + fixture::U16(1)), std::string::npos) << "library records";
    }
    auto panel = MakePanel();
    Load(*panel, data);
    // T1, P, Q, P2 and R never load. G keeps only A and B, the Tag line after the library still
    // sets G, and After lands on S because no block closed early.
    EXPECT_EQ(Names(panel->Schemes()), (std::vector<std::string>{"D", "S", "G", "A", "B", "After"}));
    EXPECT_EQ(Names(panel->Layers()), (std::vector<std::string>{"Layers", "L"}));
    TVektControl* g = Named(*panel, "G");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Count(), 2);
    EXPECT_EQ(g->FindPropAs<TIntProp>("Tag")->GetValue(), 7) << "the group's own lines after the library are its own";
    EXPECT_EQ(Named(*panel, "B")->GetWidth(), 2000);
    EXPECT_EQ(Named(*panel, "After")->Parent(), Named(*panel, "S"));
    std::string saved = Save(*panel);
    // Skipped libraries are not written back.
    EXPECT_EQ(saved.find("library"), std::string::npos);
  }
}

TEST(PanelDocumentTest, NamesWithALineBreakFromTheBinaryFormSaveOnlyInThatForm) {
  using namespace fixture;
  // Binary names may hold line breaks, even one that reads like an object line. A text save cannot
  // hold them and throws EWriteError, while the binary save loads back with both names intact.
  const std::string data = "vektbinary\r\n" + Rec(1, {T("D\r\nobject X: TTestBox")}) + Rec(4, {T("L"), T("TVektLayer")}) +
                           Rec(7) + Rec(4, {T("S"), T("TVektScheme")}) + Rec(4, {T("North\ndoor"), T("TTestBox")}) +
                           Rec(7) + Rec(7) + Rec(7) + Rec(9);
  auto panel = MakePanel();
  Load(*panel, data);
  EXPECT_EQ(panel->Schemes()->GetName(), "D\r\nobject X: TTestBox");
  ASSERT_NE(Named(*panel, "North\ndoor"), nullptr);
  panel->SaveAsBinary = false;
  EXPECT_THROW(Save(*panel), EWriteError) << "no text line holds them";
  panel->SaveAsBinary = true;
  std::string saved = Save(*panel);
  auto again = MakePanel();
  Load(*again, saved);
  EXPECT_EQ(again->Schemes()->GetName(), "D\r\nobject X: TTestBox");
  EXPECT_NE(Named(*again, "North\ndoor"), nullptr);
}

TEST(PanelDocumentTest, CopyingAPanelReportsBothHalvesAsOneCopy) {
  auto source = MakePanel();
  Load(*source, kPlan);
  auto copy = MakePanel();
  std::vector<std::pair<int, TVektFilerProcess>> reports;
  // Progress is collected over the whole Assign. The loop checks that it reports ppCopy
  // throughout, never goes back, ends at 100, and passes through both halves, up to 50 and above
  // 50.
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
  // A, G and C are copied together, so C's links stay inside the copy.
  for (const char* name : {"A", "G", "C"}) Named(*panel, name)->SetSelected(true);
  std::unique_ptr<QMimeData> mime = panel->CopySelection();
  ASSERT_NE(mime, nullptr);
  ASSERT_TRUE(mime->hasFormat(TVektPanel::kMimeType));
  panel->PasteFromMimeData(mime.get(), true);

  TVektControl* scheme = panel->ActiveScheme();
  // Three originals and three copies. The walk checks that no two controls share an ID, and the
  // copies at indices 3 to 5 link among themselves: C's copy to A's copy, and to B's copy inside
  // G's copy.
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
  // The layer block in the clipboard data is skipped, and X has no Layer line, so it goes to the
  // active layer.
  EXPECT_EQ(x->Layer(), second);
  EXPECT_TRUE(panel->IsSelected(x));
  EXPECT_EQ(panel->Layers()->Count(), 2) << "the layer block was skipped";
}

TEST(PanelDocumentTest, ClipboardSavesWriteNothingWithoutASelection) {
  auto panel = MakePanel();
  Load(*panel, kPlan);
  // Clipboard data is empty while nothing is selected, and CopySelection then returns nullptr.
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
  // Clearing the system clipboard first makes CanPaste start false.
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(panel->CanPaste(true));
  EXPECT_FALSE(panel->CopyToClipboard()) << "nothing selected";
  Named(*panel, "A")->SetSelected(true);
  ASSERT_TRUE(panel->CopyToClipboard());
  EXPECT_TRUE(panel->CanPaste(true));
  panel->PasteFromClipboard(true);
  // The scheme held A, G and C, so the paste makes four, and the selection is the new copy rather
  // than A.
  EXPECT_EQ(panel->ActiveScheme()->Count(), 4);
  EXPECT_EQ(panel->SelectedCount(), 1);
  EXPECT_NE(panel->Selected(0), Named(*panel, "A"));
}

namespace {

// One block of every shape class and a connector between two of them, as
// the engine writes them.
std::string ShapePlan() {
  // Text lines for one block of each shape class on one scheme. The picture block's value lines
  // are generated from a bitmap and appended, and then the scheme and the root are closed.
  std::vector<std::string> lines = {
      "document Shapes",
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
      "    object Door: TVektBox",
      "      property Brush",
      "        Color = 32768",
      "      end",
      "      Height = 30000",
      "      ID = 4",
      "      Layer = Layer1",
      "      Left = 10000",
      "      Top = 10000",
      "      Width = 20000",
      "    end",
      "    object Sensor: TVektEllipse",
      "      Height = 20000",
      "      ID = 5",
      "      Layer = Layer1",
      "      Left = 150000",
      "      Top = 120000",
      "      Width = 20000",
      "    end",
      "    object Sweep: TVektArc",
      "      ArcAxes = 200000;0;220000;20000;300000;30000",
      "      BeginAngle = 300000",
      "      EndAngle = 30000",
      "      Height = 13660",
      "      ID = 6",
      "      Layer = Layer1",
      "      Left = 215000",
      "      Top = 5000",
      "      Width = 5000",
      "    end",
      "    object Wall: TVektCurve",
      "      Height = 5000",
      "      ID = 7",
      "      Layer = Layer1",
      "      Left = 20000",
      "      PathPoints = {",
      "        03000000000000000000000088130000000000008813000088130000000001 }",
      "      Top = 200000",
      "      Width = 5000",
      "    end",
      "    object Label: TVektText",
      "      property Font",
      "        Size = 8250",
      "      end",
      "      Height = 12000",
      "      ID = 8",
      "      Layer = Layer1",
      "      Left = 60000",
      "      Text = (",
      "        'Zone <b>12</b>' )",
      "      Top = 180000",
      "      Width = 40000",
      "    end",
      "    object Hex: TVektRegularPolygon",
      "      Height = 11547",
      "      ID = 9",
      "      Layer = Layer1",
      "      Left = 250000",
      "      Sides = 6",
      "      Top = 150000",
      "      Width = 10000",
      "    end",
  };
  std::vector<std::string> picture = {"    object Photo: TVektPicture", "      Height = 2000", "      ID = 10",
                                      "      Layer = Layer1", "      Left = 100000", "      property Picture"};
  for (const std::string& l : RenderValueLines("        ", "Graphic", TVektValue::Raw(PictureData("TBitmap", MakeBmp()))))
    picture.push_back(l);
  picture.insert(picture.end(), {"      end", "      Top = 40000", "      Width = 4000", "    end"});
  lines.insert(lines.end(), picture.begin(), picture.end());
  std::string doc;
  for (const std::string& l : lines) doc += l + "\r\n";
  return doc + "  end\r\nend\r\n";
}

}  // namespace

TEST(PanelDocumentTest, EveryShapeClassAndAConnectorLoadAndSaveBackInBothForms) {
  // Shape classes are registered before loading so that their blocks are not skipped as unknown.
  RegisterVektShapeClasses();
  auto panel = MakePanel();
  Load(*panel, ShapePlan());
  ASSERT_EQ(panel->ActiveScheme()->Count(), 7);
  // A connector drawn between the door and the sensor, saved and loaded.
  auto* c = TVektControl::New<TVektConnector>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
  c->SetName("Cable");
  c->LinkA()->SetLink(Named(*panel, "Door"), nullptr);
  c->LinkA()->SetLinkPoint(Point(30000, 25000));
  c->LinkB()->SetLink(Named(*panel, "Sensor"), nullptr);
  c->LinkB()->SetLinkPoint(Point(150000, 130000));
  const std::string text = Save(*panel);
  // Up to the new connector, the text save equals ShapePlan up to its closing lines, so each shape
  // writes back what it read.
  EXPECT_EQ(text.substr(0, text.find("    object Cable")), ShapePlan().substr(0, ShapePlan().find("  end\r\nend")));
  panel->SaveAsBinary = true;
  const std::string binary = Save(*panel);
  // Both forms load, save back to the same bytes, and relink the connector's ends to Door and
  // Sensor.
  for (const std::string& data : {text, binary}) {
    auto again = MakePanel();
    Load(*again, data);
    EXPECT_EQ(Save(*again), data);
    auto* cable = static_cast<TVektConnector*>(Named(*again, "Cable"));
    ASSERT_NE(cable, nullptr);
    EXPECT_EQ(cable->LinkA()->LinkedControl(), Named(*again, "Door"));
    EXPECT_EQ(cable->LinkB()->LinkedControl(), Named(*again, "Sensor"));
  }
}

TEST(PanelDocumentTest, PastedTextAndPicturesBecomeControlsInTheMiddleOfTheView) {
  RegisterVektShapeClasses();
  // 400 by 300 pixels with origin 0: the middle of the view is (200000, 150000) in document units.
  auto panel = MakePanel(400, 300);
  panel->SetOrigin(Point(0, 0));
  QMimeData text;
  text.setText(QString::fromUtf8("Kühlraum"));
  panel->PasteFromMimeData(&text, false);
  ASSERT_EQ(panel->SelectedCount(), 1);
  auto* label = dynamic_cast<TVektText*>(panel->Selected(0));
  ASSERT_NE(label, nullptr);
  std::string stored;
  label->FindPropAs<TStrListProp>("Text")->GetText(stored);
  // ü is stored as the single byte 0xFC of the document's code page.
  EXPECT_EQ(stored, "K\xFChlraum") << "the document code page";
  TRect r = label->GetDocRect();
  EXPECT_LE(std::abs((r.Left + r.Right) / 2 - 200000), 1);
  EXPECT_LE(std::abs((r.Top + r.Bottom) / 2 - 150000), 1);

  QMimeData image;
  QImage red(6, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  image.setImageData(red);
  panel->PasteFromMimeData(&image, false);
  auto* photo = dynamic_cast<TVektPicture*>(panel->Selected(0));
  ASSERT_NE(photo, nullptr);
  auto* picture = photo->FindPropAs<TPictureProp>("Picture");
  EXPECT_EQ(picture->GraphicClass(), "TBitmap");
  // A 6 by 4 pixel image becomes 6000 by 4000 units centred on (200000, 150000).
  EXPECT_EQ(photo->GetDocRect(), Rect(197000, 148000, 203000, 152000));
  // With true, an image is not the engine's format, so nothing more is pasted.
  panel->PasteFromMimeData(&image, true);
  EXPECT_EQ(panel->ActiveScheme()->Count(), 2) << "own format only";
}
