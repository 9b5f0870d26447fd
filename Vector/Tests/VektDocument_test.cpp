// Documents of layers, schemes, groups and clones: both forms read and
// written back byte for byte, refused blocks, layer and scheme rules, paint
// order and hit testing, group resizing and clone cycles.

#include <gtest/gtest.h>

#include <QFile>

#include "ControlTestPanel.h"
#include "TestGuiApp.h"
#include "VektClone.h"
#include "VektGroup.h"
#include "VektTranscoder.h"

namespace {

std::string FixturePath(const std::string& name) {
  return std::string(VEKT_FIXTURE_DIR "/controls/") + name;
}

std::string ReadFixture(const std::string& name) {
  QFile f(QString::fromStdString(FixturePath(name)));
  if (!f.open(QIODevice::ReadOnly)) return "<missing fixture " + name + ">";
  return Str(f.readAll());
}

// The binary fixture is the text one in the other form, with each value
// of its property's own type; with VEKT_WRITE_FIXTURES set it is (re)made
// from Saved (for a deliberate change, checked with the codec below).
std::string BinaryPlan(const std::string& saved) {
  if (std::getenv("VEKT_WRITE_FIXTURES")) {
    QFile f(QString::fromStdString(FixturePath("plan.bin")));
    f.open(QIODevice::WriteOnly);
    f.write(Bytes(saved));
  }
  return ReadFixture("plan.bin");
}

struct DocumentTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  std::vector<std::string> errors;
  TTestPanel panel;
};

TEST_F(DocumentTest, BothFormsReadAndWriteBackByteForByte) {
  const std::string text = ReadFixture("plan.txt");
  panel.LoadDocument(text);
  const std::string binary = BinaryPlan(panel.SaveDocument(true));
  ASSERT_EQ(CopyDocument(binary, false), text);  // the codec agrees the two are one document
  for (const std::string* in : {&text, &binary}) {
    panel.LoadDocument(*in);
    EXPECT_EQ(panel.SaveDocument(false), text);
    EXPECT_EQ(panel.SaveDocument(true), binary);
  }
  // What was read: links resolved after the whole document, forward ones too.
  EXPECT_EQ(panel.Schemes()->GetName(), "Site plan 7");
  ASSERT_EQ(panel.Layers()->Count(), 3);
  ASSERT_EQ(panel.Schemes()->Count(), 2);
  auto* clone = static_cast<TVektClone*>(panel.FindControlByID(13));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Source(), panel.FindControlByID(14));
  auto* conn = static_cast<TTestConnector*>(panel.FindControlByID(15));
  EXPECT_EQ(conn->A->LinkedControl()->GetName(), "a\\b:c");
  EXPECT_EQ(conn->B->LinkedControl()->GetName(), "Box \"q\"");
  EXPECT_EQ(conn->Ref->LinkedProp(), panel.FindControlByID(12)->WidthProp());
  EXPECT_EQ(panel.FindControlByID(16)->Props().ByName("Source") != nullptr, true);
  EXPECT_EQ(static_cast<TVektClone*>(panel.FindControlByID(16))->Source(), panel.FindControlByID(10));
  EXPECT_EQ(panel.Schemes()->GetScheme(1)->ReferenceProp()->GetScheme(), panel.Schemes()->GetScheme(0));
  EXPECT_TRUE(panel.Schemes()->GetScheme(0)->GetDefault());
  EXPECT_FALSE(panel.Layers()->ByName("Zones")->Moveable());
}

TEST_F(DocumentTest, TruncatedOrDamagedDocumentsFailCleanly) {
  const std::string text = ReadFixture("plan.txt"), binary = ReadFixture("plan.bin");
  SetVektExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
  for (const std::string* whole : {&text, &binary}) {
    for (size_t cut = 1; cut < whole->size(); cut += 7) {
      std::string damaged = whole->substr(0, cut);
      if (cut % 3 == 0 && cut + 8 < whole->size()) damaged += std::string(4, '\xFF') + whole->substr(cut + 4);
      try {
        panel.LoadDocument(damaged);
      } catch (const Exception&) {
        // A clear error is fine; what was read stays consistent.
      }
      panel.SaveDocument(false);  // whatever loaded can be written again
    }
  }
  SetVektExceptionHandler(nullptr);
  panel.LoadDocument(text);
  EXPECT_EQ(panel.SaveDocument(false), text);
}

// Duplicate layers and schemes, a control outside any scheme and blocks
// without a known class: every kind of refused block.
const std::string kRefusedBlocks = fixture::Lines({
    "document Dup",
    "  object Base: TVektLayer",
    "    ID = 3",
    "  end",
    "  object Base: TVektLayer",
    "    ID = 4",
    "    Visible = False",
    "  end",
    "  object Page: TVektScheme",
    "    ID = 2",
    "    object Box: TTestBox",
    "      Layer = Base",
    "    end",
    "  end",
    "  object Page: TVektScheme",
    "    ID = 5",
    "    object Lost: TTestBox",
    "    end",
    "  end",
    "  object Stray: TTestBox",
    "  end",
    "  object Odd: TNoSuchClass",
    "    object Inner: TTestBox",
    "    end",
    "  end",
    "  object NoClass",
    "  end",
    "end",
});

TEST_F(DocumentTest, DuplicateLayersAndSchemesAreSkippedWithAMessage) {
  SetVektExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
  panel.LoadDocument(kRefusedBlocks);
  SetVektExceptionHandler(nullptr);
  EXPECT_EQ(errors, (std::vector<std::string>{"Layer \"Base\" skipped: the document has one of that name already",
                                              "Scheme \"Page\" skipped: the document has one of that name already"}));
  ASSERT_EQ(panel.Layers()->Count(), 1);
  EXPECT_TRUE(panel.Layers()->GetLayer(0)->GetVisible());
  ASSERT_EQ(panel.Schemes()->Count(), 1);
  ASSERT_EQ(panel.Schemes()->GetScheme(0)->Count(), 1);
  EXPECT_EQ(panel.FindControlByID(4), nullptr);
  EXPECT_TRUE(panel.Parentless().empty());
}

// A refused block cut short in the binary form: its control is freed once
// (not again when skipping the rest fails) and the cut is a clean error.
TEST_F(DocumentTest, RefusedBlocksCutShortFailCleanly) {
  std::string text = kRefusedBlocks;
  text.erase(text.find("  object NoClass"), std::string("  object NoClass\r\n  end\r\n").size());  // no binary form
  const std::string binary = CopyDocument(text, true);
  SetVektExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
  for (size_t cut = 1; cut < binary.size(); ++cut) {
    try {
      panel.LoadDocument(binary.substr(0, cut));
    } catch (const Exception&) {
    }
  }
  SetVektExceptionHandler(nullptr);
  panel.LoadDocument(binary);
  EXPECT_EQ(panel.Layers()->Count(), 1);
  EXPECT_EQ(panel.Schemes()->Count(), 1);
}

TEST_F(DocumentTest, LayersRootRules) {
  TVektLayers* layers = panel.Layers();
  TVektLayer* a = layers->NewLayer();
  TVektLayer* b = layers->NewLayer();
  TVektLayer* c = layers->NewLayer();
  EXPECT_EQ(panel.ActiveLayer(), a);
  // A second layer named like a listed one answers that one's index.
  TVektLayer* twin = TVektControl::New<TVektLayer>(&panel);
  twin->SetName("Layer2");
  EXPECT_EQ(layers->AddChild(twin), 1);
  EXPECT_EQ(layers->Count(), 3);
  twin->Destroy();
  // A box is no layer.
  TTestBox* box = AddBox(panel, nullptr, nullptr, "Box", Rect(0, 0, 1, 1));
  EXPECT_EQ(layers->AddChild(box), -1);
  box->Destroy();
  // Renaming to an empty or taken name keeps the old one.
  b->SetName("Layer3");
  EXPECT_EQ(b->GetName(), "Layer2");
  b->SetName("");
  EXPECT_EQ(b->GetName(), "Layer2");
  b->SetName("layer3");
  EXPECT_EQ(b->GetName(), "layer3");
  // Deleting the active last layer makes the one before active; the only
  // one leaves none.
  panel.SetActiveLayer(c);
  layers->Delete(2);
  EXPECT_EQ(panel.ActiveLayer(), b);
  layers->Delete(0);
  EXPECT_EQ(panel.ActiveLayer(), b);
  layers->Delete(0);
  EXPECT_EQ(panel.ActiveLayer(), nullptr);
}

TEST_F(DocumentTest, DeletingALayerFreesItsControlsAndDefaultSchemeStaysUnique) {
  panel.NewDocument();
  TVektCustomScheme* first = panel.ActiveScheme();
  TVektLayer* keep = panel.ActiveLayer();
  TVektLayer* doomed = panel.Layers()->NewLayer();
  AddBox(panel, first, keep, "Kept", Rect(0, 0, 10, 10));
  AddBox(panel, first, doomed, "Gone", Rect(0, 0, 10, 10));
  doomed->Destroy();
  ASSERT_EQ(first->Count(), 1);
  EXPECT_EQ(first->Children(0)->GetName(), "Kept");

  EXPECT_TRUE(first->GetDefault());
  first->SetDefault(false);  // the only default stays on
  EXPECT_TRUE(first->GetDefault());
  auto* second = TVektControl::New<TVektScheme>(&panel, panel.Schemes());
  EXPECT_FALSE(second->GetDefault());
  second->SetDefault(true);
  EXPECT_FALSE(first->GetDefault());
}

TEST_F(DocumentTest, PaintOrderFollowsLayersAndHitTestingWalksItBackwards) {
  panel.NewDocument();
  TVektCustomScheme* s = panel.ActiveScheme();
  TVektLayer* low = panel.ActiveLayer();
  TVektLayer* high = panel.Layers()->NewLayer();
  TVektLayer* foreign = TVektControl::New<TVektLayer>(&panel);  // not in the layers root
  // Child order: top (high), bottom (low), other (low), nowhere (foreign).
  TTestBox* top = AddBox(panel, s, high, "Top", Rect(0, 0, 20000, 20000));
  TTestBox* bottom = AddBox(panel, s, low, "Bottom", Rect(0, 0, 20000, 20000));
  TTestBox* other = AddBox(panel, s, low, "Other", Rect(30000, 0, 40000, 10000));
  TTestBox* nowhere = AddBox(panel, s, foreign, "Nowhere", Rect(50000, 0, 60000, 10000));
  TPaintOrder order;
  InitPaintOrder(order);
  ASSERT_TRUE(s->GetPaintOrder(order));
  ASSERT_EQ(order.Layers.size(), 2u);
  EXPECT_EQ(order.Layers[0].First, 1);
  EXPECT_EQ(order.Layers[0].Last, 2);
  EXPECT_EQ(order.Controls[1].Next, 2);
  EXPECT_EQ(order.Controls[2].Prev, 1);
  EXPECT_EQ(order.Layers[1].First, 0);
  EXPECT_EQ(order.Controls[3].Control, nullptr);
  ClearPaintOrder(order);
  EXPECT_TRUE(order.Controls.empty());

  EXPECT_EQ(s->ControlAtPoint(5, 5), top);  // the later layer wins whatever the child order
  EXPECT_EQ(s->ControlAtPoint(35, 5), other);
  EXPECT_EQ(s->ControlAtPoint(55, 5), nullptr);  // its layer is not listed
  high->SetVisible(false);
  EXPECT_EQ(s->ControlAtPoint(5, 5), bottom);
  high->SetVisible(true);
  high->SelectableProp()->SetValue(false);
  EXPECT_EQ(s->ControlAtPoint(5, 5), bottom);
  top->SetVisible(true);
  high->SelectableProp()->SetValue(true);
  top->SetVisible(false);
  EXPECT_EQ(s->ControlAtPoint(5, 5), bottom);
  nowhere->Destroy();
  foreign->Destroy();
}

TEST_F(DocumentTest, GroupResizesProportionallyAndFitsItsChildren) {
  panel.NewDocument();
  TVektCustomScheme* s = panel.ActiveScheme();
  TVektLayer* l = panel.ActiveLayer();
  auto* group = TVektControl::New<TVektGroup>(&panel, s, l);
  TTestBox* a = AddBox(panel, group, l, "A", Rect(0, 0, 10000, 10000));
  TTestBox* b = AddBox(panel, group, l, "B", Rect(30000, 20000, 50000, 40000));
  auto* inner = TVektControl::New<TVektGroup>(&panel, group, l);
  TTestBox* c = AddBox(panel, inner, l, "C", Rect(20000, 0, 25000, 5000));
  // The group fits its children wherever they were put.
  EXPECT_EQ(group->GetDocRect(), Rect(0, 0, 50000, 40000));
  group->SetLeft(10000);
  EXPECT_EQ(b->GetDocRect(), Rect(40000, 20000, 60000, 40000));
  // Twice the width: every descendant's width and distance from the left edge double.
  group->SetWidth(100000);
  EXPECT_EQ(group->GetDocRect(), Rect(10000, 0, 110000, 40000));
  EXPECT_EQ(a->GetDocRect(), Rect(10000, 0, 30000, 10000));
  EXPECT_EQ(b->GetDocRect(), Rect(70000, 20000, 110000, 40000));
  EXPECT_EQ(c->GetDocRect(), Rect(50000, 0, 60000, 5000));
  EXPECT_EQ(inner->GetDocRect(), Rect(50000, 0, 60000, 5000));
  group->SetHeight(20000);
  EXPECT_EQ(b->GetDocRect(), Rect(70000, 10000, 110000, 20000));
  // A child leaving the box widens the group.
  a->SetLeft(-20000);
  EXPECT_EQ(group->GetDocRect(), Rect(-10000, 0, 110000, 20000));
  EXPECT_EQ(b->GetDocRect(), Rect(70000, 10000, 110000, 20000));
  // Rotating the group turns every child about the centre.
  group->TransformAll(TVektTransformParams{{50000, 10000}, 180, false});
  EXPECT_EQ(group->GetDocRect(), Rect(-10000, 0, 110000, 20000));
  EXPECT_EQ(b->GetDocRect(), Rect(-10000, 0, 30000, 10000));
  // A group whose Height is read-only is not turned by 180 degrees; one
  // whose Width is read-only is not mirrored.
  group->HeightProp()->SetFlags(group->HeightProp()->Flags() | pfReadOnly);
  group->TransformAll(TVektTransformParams{{0, 0}, 180, false});
  EXPECT_EQ(b->GetDocRect(), Rect(-10000, 0, 30000, 10000));
  group->WidthProp()->SetFlags(group->WidthProp()->Flags() | pfReadOnly);
  group->TransformAll(TVektTransformParams{{0, 0}, 0, true});
  EXPECT_EQ(b->GetDocRect(), Rect(-10000, 0, 30000, 10000));
  EXPECT_TRUE(group->CanUngroup());
  EXPECT_FALSE(a->CanUngroup());
}

TEST_F(DocumentTest, DeferredRealignLockedCloneSizeAndRootSettings) {
  panel.NewDocument();
  TVektCustomScheme* s = panel.ActiveScheme();
  TVektLayer* l = panel.ActiveLayer();
  auto* group = TVektControl::New<TVektGroup>(&panel, s, l);
  TTestBox* a = AddBox(panel, group, l, "A", Rect(0, 0, 10000, 10000));
  AddBox(panel, group, l, "B", Rect(20000, 0, 30000, 10000));
  // Inside a group update the fit waits for the outermost end.
  EXPECT_TRUE(group->BeginGroupUpdate());
  a->SetLeft(-10000);
  EXPECT_EQ(group->GetDocRect(), Rect(0, 0, 30000, 10000));
  EXPECT_TRUE(group->EndGroupUpdate());
  EXPECT_EQ(group->GetDocRect(), Rect(-10000, 0, 30000, 10000));
  EXPECT_EQ(a->GetDocRect(), Rect(-10000, 0, 0, 10000));

  // A clone with AutoSize keeps its source's size: its own is read-only.
  auto* clone = TVektControl::New<TVektClone>(&panel, s, l);
  clone->SourceProp()->SetLinkedControl(a);
  clone->SetWidth(99000);
  EXPECT_EQ(clone->GetWidth(), 10000);
  clone->SetAutoSize(false);
  clone->SetWidth(99000);
  EXPECT_EQ(clone->GetWidth(), 99000);

  // The document root keeps a positive connector gap and tells the panel its size.
  TIntProp* gap = panel.Schemes()->ConnectorsMinGapProp();
  gap->SetValue(-4);
  EXPECT_EQ(gap->GetValue(), 1);
  panel.Schemes()->SetWidth(500000);
  EXPECT_EQ(panel.DocWidth(), 500000);
  EXPECT_EQ(s->GetWidth(), 500000);  // schemes read the panel's size
}

TEST_F(DocumentTest, ClonesNeverReachThemselves) {
  panel.NewDocument();
  TVektCustomScheme* s = panel.ActiveScheme();
  TVektLayer* l = panel.ActiveLayer();
  SetVektExceptionHandler([this](const std::exception& e) { errors.push_back(e.what()); });
  auto* group = TVektControl::New<TVektGroup>(&panel, s, l);
  group->SetName("G");
  auto* clone = TVektControl::New<TVektClone>(&panel, group, l);
  clone->SetName("C");
  AddBox(panel, group, l, "Box", Rect(0, 0, 5000, 5000));
  auto* other = TVektControl::New<TVektClone>(&panel, s, l);
  struct Case {
    const char* what;
    TVektControl* source;
    TVektClone* clone;
    bool taken;
  };
  const Case cases[] = {
      {"itself", clone, clone, false},
      {"its group", group, clone, false},
      {"another clone", other, clone, false},
      {"the group from outside", group, other, true},
      {"a box beside it", group->Children(1), clone, true},
  };
  for (const Case& c : cases) {
    c.clone->SourceProp()->SetLinkedControl(nullptr);
    c.clone->SourceProp()->SetLinkedControl(c.source);
    EXPECT_EQ(c.clone->Source() == c.source, c.taken) << c.what;
    c.clone->SourceProp()->SetLinkedControl(nullptr);
  }
  // A loop through a chain of groups and clones, closed at the far end, is
  // found by one pass over the chain.
  const int kDepth = 2000;
  std::vector<TVektClone*> chain;
  TVektControl* holder = s;
  for (int i = 0; i < kDepth; ++i) {
    auto* g = TVektControl::New<TVektGroup>(&panel, s, l);
    auto* cl = TVektControl::New<TVektClone>(&panel, g, l);
    if (!chain.empty()) chain.back()->SourceProp()->SetLinkedControl(g);
    chain.push_back(cl);
    holder = g;
  }
  errors.clear();
  chain.back()->SourceProp()->SetLinkedControl(chain.front()->Parent());
  EXPECT_EQ(chain.back()->Source(), nullptr);
  EXPECT_EQ(errors.size(), 1u);
  SetVektExceptionHandler(nullptr);
  (void)holder;
}

}  // namespace
