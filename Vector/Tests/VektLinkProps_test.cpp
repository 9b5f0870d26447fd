// Link, link point, layer and scheme-reference properties.

#include <gtest/gtest.h>

#include "ControlTestPanel.h"
#include "TestGuiApp.h"
#include "VektGroup.h"

namespace {

// Builds a document with a box from (10000,10000) to (30000,20000) and a test connector named Conn
// on the active scheme and layer.
struct LinkPropTest : ::testing::Test {
  void SetUp() override {
    EnsureGuiApp();
    panel.NewDocument();
    scheme = panel.ActiveScheme();
    layer = panel.ActiveLayer();
    box = AddBox(panel, scheme, layer, "Box", Rect(10000, 10000, 30000, 20000));
    conn = TVektControl::New<TTestConnector>(&panel, scheme, layer);
    conn->SetName("Conn");
  }
  std::vector<std::string> events;  // outlives the panel, whose handlers log here
  TTestPanel panel;
  TVektCustomScheme* scheme = nullptr;
  TVektLayer* layer = nullptr;
  TTestBox* box = nullptr;
  TTestConnector* conn = nullptr;
};

TEST_F(LinkPropTest, AttachedEndsFollowMoveResizeAndRotation) {
  conn->A->SetLinkedControl(box);
  conn->A->SetLinkPoint(Point(30000, 15000));  // middle of the right edge
  ASSERT_EQ(box->LinkPointCount(), 1);
  struct Step {
    const char* what;
    std::function<void()> change;
    TPoint expected;
  };
  // Expected ends, traced from (30000,15000): moving Left to 20000 adds 10000 to x; the new
  // rectangle puts the middle of the right edge at (20000,5000); width 40000 moves it to
  // (40000,5000); a 90 degree turn about the origin maps (x,y) to (y,-x), giving (5000,-40000);
  // mirroring about x = 0 negates x.
  const Step steps[] = {
      {"move", [&] { box->SetLeft(20000); }, {40000, 15000}},
      {"move both", [&] { box->SetDocRect(Rect(0, 0, 20000, 10000)); }, {20000, 5000}},
      {"resize", [&] { box->SetWidth(40000); }, {40000, 5000}},
      {"rotate 90 about the top-left", [&] { box->TransformAll(TVektTransformParams{{0, 0}, 90, false}); }, {5000, -40000}},
      {"mirror about x = 0", [&] { box->TransformAll(TVektTransformParams{{0, 0}, 0, true}); }, {-5000, -40000}},
  };
  for (const Step& s : steps) {
    // Cleared for each step, so that the last recorded move is the one this step caused.
    conn->Moves.clear();
    s.change();
    EXPECT_EQ(conn->A->LinkPoint(), s.expected) << s.what;
    ASSERT_FALSE(conn->Moves.empty()) << s.what;
    EXPECT_EQ(conn->Moves.back(), s.expected) << s.what;
  }
  EXPECT_EQ(box->GetDocRect(), Rect(-10000, -40000, 0, 0));
  // A change that leaves the end where it is tells nothing.
  conn->Moves.clear();
  box->SetName("Renamed");
  EXPECT_TRUE(conn->Moves.empty());
}

TEST_F(LinkPropTest, EndsInsideAMovedGroupFollow) {
  TVektGroup* group = TVektControl::New<TVektGroup>(&panel, scheme, layer);
  group->SetName("Group");
  box->SetParent(group);
  box->SetDocRect(Rect(10000, 10000, 30000, 20000));
  EXPECT_EQ(group->GetDocRect(), Rect(10000, 10000, 30000, 20000));
  conn->A->SetLinkedControl(box);
  conn->A->SetLinkPoint(Point(30000, 15000));
  // The group was fitted to the box, so moving its Left from 10000 to 15000 shifts both the box
  // and the end by 5000.
  group->SetLeft(15000);
  EXPECT_EQ(box->GetDocRect(), Rect(15000, 10000, 35000, 20000));
  EXPECT_EQ(conn->A->LinkPoint(), Point(35000, 15000));
  // Resizing the group scales the end with the box.
  group->SetWidth(40000);
  // Doubling the group's width from 20000 to 40000 doubles the box about the group's left edge at
  // 15000, so the right edge and the end go to 55000.
  EXPECT_EQ(box->GetDocRect(), Rect(15000, 10000, 55000, 20000));
  EXPECT_EQ(conn->A->LinkPoint(), Point(55000, 15000));
}

TEST_F(LinkPropTest, LinkNamesFollowTheTargetAndItsDestruction) {
  conn->B->OnFreeNotify = [&](TNotifyLink*, TNotifyLink*, const TNotifyLinkInfo&) { events.push_back("free"); };
  // Logs the property name and then calls the handler that was there before.
  conn->Props().OnPropChanged = [&, old = conn->Props().OnPropChanged](TPropList* l, TCustomProp* p) {
    events.push_back("changed " + p->PropName());
    old(l, p);
  };
  conn->B->SetDisplayValue(std::to_string(box->GetID()) + ":Box");  // a leading backslash is added
  EXPECT_EQ(conn->B->LinkedControl(), box);
  EXPECT_EQ(conn->B->GetLinkName(), "\\" + std::to_string(box->GetID()) + ":Box");
  // The written name follows the new ID 77.
  box->SetID(77);
  EXPECT_EQ(conn->B->GetLinkName(), "\\77:Box");
  events.clear();
  box->Destroy();
  EXPECT_EQ(conn->B->LinkedControl(), nullptr);
  EXPECT_EQ(conn->B->GetLinkName(), "");
  // Destroying the target first reports the change of LinkB, then the free notification.
  EXPECT_EQ(events, (std::vector<std::string>{"changed LinkB", "free"}));
  // A name that does not resolve leaves the link as it is.
  TTestBox* other = AddBox(panel, scheme, layer, "Other", Rect(0, 0, 10, 10));
  conn->B->SetLinkedControl(other);
  conn->B->SetLinkName("\\999:Nobody");
  EXPECT_EQ(conn->B->LinkedControl(), other);
  // A plain link may name a property of the target; a link point may not
  // move to another property of the control it is on.
  std::string toWidth = "\\" + std::to_string(other->GetID()) + ":Other\\Width";
  // B ignores the property part and links no property, while Ref takes the Width property and
  // writes it back in its name.
  conn->B->SetLinkName(toWidth);
  EXPECT_EQ(conn->B->LinkedProp(), nullptr);
  conn->Ref->SetLinkName(toWidth);
  EXPECT_EQ(conn->Ref->LinkedProp(), other->WidthProp());
  EXPECT_EQ(conn->Ref->GetLinkName(), toWidth);
}

TEST_F(LinkPropTest, LinkPointsNeedAControlAndNeverLinkToTheirOwner) {
  TPropList free;
  // A link point needs a control as owner: creating one on a bare list throws and leaves the list
  // empty.
  EXPECT_THROW(new TLinkPointProp(&free, "End"), Exception);
  EXPECT_EQ(free.Count(), 0);
  // Linking an end to its own connector is refused.
  conn->A->SetLinkedControl(conn);
  EXPECT_EQ(conn->A->LinkedControl(), nullptr);
  conn->A->SetLinkedControl(box);
  TVektControl* c2 = TVektControl::New<TTestConnector>(&panel, scheme, layer);
  static_cast<TTestConnector*>(c2)->A->SetLinkedControl(box);
  // Each end linked to the box counts once; destroying the second connector and unlinking the
  // first each take one end off again.
  EXPECT_EQ(box->LinkPointCount(), 2);
  c2->Destroy();  // its end leaves the target
  EXPECT_EQ(box->LinkPointCount(), 1);
  conn->A->SetLinkedControl(nullptr);
  EXPECT_EQ(box->LinkPointCount(), 0);
}

TEST_F(LinkPropTest, LayerPropertyMovesTheControl) {
  TVektLayer* second = panel.Layers()->NewLayer();
  EXPECT_EQ(second->GetName(), "Layer2");
  std::vector<std::string> names;
  box->LayerProp()->GetEnumList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Layer1", "Layer2"}));
  box->LayerProp()->SetValue("Layer2");
  EXPECT_EQ(box->Layer(), second);
  EXPECT_EQ(box->LayerProp()->Value(), "Layer2");
  // An unknown layer name is ignored and an empty one removes the layer; an unknown name while the
  // control has no layer falls back to the panel's active layer.
  box->LayerProp()->SetValue("Nope");
  EXPECT_EQ(box->Layer(), second);
  box->LayerProp()->SetValue("");
  EXPECT_EQ(box->Layer(), nullptr);
  // Unknown while without a layer in a scheme: the active layer.
  box->LayerProp()->SetValue("Nope");
  EXPECT_EQ(box->Layer(), panel.ActiveLayer());
}

TEST_F(LinkPropTest, SchemeReferenceByNameNumberOrNothing) {
  TVektScheme* target = TVektControl::New<TVektScheme>(&panel, panel.Schemes());
  target->SetName("Floor 2");
  TSchemeRefProp* ref = box->ReferenceProp();
  panel.Log.clear();
  // A text value is matched to a scheme by name: an unknown name keeps the current scheme, the
  // text 0 clears it, and an integer value is taken as a scheme ID.
  ref->SetPropValue("", TVektValue(Variant(std::string("Floor 2"))));
  EXPECT_EQ(ref->SchemeId(), target->GetID());
  EXPECT_TRUE(panel.Log.empty());  // no change protocol
  std::string shown;
  ref->GetDisplayValue(shown);
  EXPECT_EQ(shown, "Floor 2");
  ref->SetPropValue("", TVektValue(Variant(std::string("Unknown"))));
  EXPECT_EQ(ref->SchemeId(), target->GetID());
  ref->SetPropValue("", TVektValue(Variant(std::string("0"))));
  EXPECT_EQ(ref->SchemeId(), 0u);
  ref->SetPropValue("", TVektValue(Variant(int32_t(target->GetID()))));
  EXPECT_EQ(ref->GetScheme(), target);
  ref->Jump();
  EXPECT_EQ(panel.ActiveScheme(), target);
  std::vector<std::string> names;
  ref->GetEnumList(names);
  // The list begins with an empty entry, then each scheme by name.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Scheme1", "Floor 2"}));
}

}  // namespace

namespace {

TEST_F(LinkPropTest, EndsLinkedToAnAncestorDieWithIt) {
  // The connector lies inside the box it is attached to; freeing the box
  // frees the connector first and must not touch its end afterwards.
  TTestBox* outer = AddBox(panel, scheme, layer, "Outer", Rect(0, 0, 50000, 50000));
  auto* inner = TVektControl::New<TTestConnector>(&panel, outer, layer);
  inner->A->SetLinkedControl(outer);
  inner->A->SetLinkPoint(Point(100, 100));
  conn->A->SetLinkedControl(outer);
  ASSERT_EQ(outer->LinkPointCount(), 2);
  // The count of 2 is inner's end and conn's; after the destroy, conn's end must be left unlinked.
  outer->Destroy();
  EXPECT_EQ(conn->A->LinkedControl(), nullptr);
}

}  // namespace
