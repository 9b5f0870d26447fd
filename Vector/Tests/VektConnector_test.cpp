// The connector control: following its links, gaps, hand-edited orthogonal
// routes.

#include <gtest/gtest.h>

#include "PanelFixture.h"
#include "VektBox.h"
#include "VektConnector.h"
#include "VektLinkProps.h"
#include "VektSchemes.h"
#include "VektShapes.h"
#include "VektValueProps.h"

namespace {

struct ConnectorTest : testing::Test {
  ConnectorTest() {
    RegisterVektShapeClasses();
    panel = MakePanel(400, 300);
    panel->SetOrigin(Point(0, 0));
  }
  TVektBox* Box(TRect r) {
    auto* box = TVektControl::New<TVektBox>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
    box->SetDocRect(r);
    return box;
  }
  TVektConnector* Connector() {
    return TVektControl::New<TVektConnector>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
  }
  static void Link(TLinkPointProp* end, TVektControl* to, TPoint at) {
    end->SetLink(to, nullptr);
    end->SetLinkPoint(at);
  }
  // The path in document units.
  static std::vector<TPoint> DocPoints(TVektConnector* c) {
    TRect d = c->GetDocRect();
    std::vector<TPoint> out;
    for (TPoint p : c->Points()) out.push_back(Point(d.Left + p.X, d.Top + p.Y));
    return out;
  }
  static bool Orthogonal(const std::vector<TPoint>& p) {
    for (size_t i = 1; i < p.size(); ++i)
      if (p[i].X != p[i - 1].X && p[i].Y != p[i - 1].Y) return false;
    return true;
  }
  std::unique_ptr<TVektPanel> panel;
};

}  // namespace

TEST_F(ConnectorTest, ALinkedConnectorFollowsAMoveOfItsControl) {
  TVektBox* a = Box(Rect(10000, 10000, 30000, 30000));
  TVektBox* b = Box(Rect(100000, 60000, 120000, 80000));
  TVektConnector* c = Connector();
  Link(c->LinkA(), a, Point(30000, 20000));
  Link(c->LinkB(), b, Point(100000, 70000));
  EXPECT_TRUE(c->GeometryLocked());
  std::vector<TPoint> route = DocPoints(c);
  ASSERT_GE(route.size(), 2u);
  EXPECT_EQ(route.front(), Point(30000, 20000));
  EXPECT_EQ(route.back(), Point(100000, 70000));
  EXPECT_TRUE(Orthogonal(route));

  b->SetDocRect(Rect(150000, 160000, 170000, 180000));
  EXPECT_EQ(c->LinkB()->LinkPoint(), Point(150000, 170000));
  route = DocPoints(c);
  // Out of A's right side, across halfway, into B's left side.
  EXPECT_EQ(route, (std::vector<TPoint>{Point(30000, 20000), Point(90000, 20000), Point(90000, 170000),
                                        Point(150000, 170000)}));

  // On screen: the last segment reaches B's left edge at its middle.
  QImage image(400, 300, QImage::Format_RGB32);
  TVektCanvas canvas(image);
  panel->PaintTo(canvas, Rect(0, 0, 400, 300), Point(0, 0), 100, nullptr, false, false, false, true, false, false);
  TPoint last = route[route.size() - 2];
  ASSERT_EQ(last.Y, 170000) << "a horizontal approach";
  EXPECT_EQ(FromQRgb(image.pixel((last.X / 1000 + 150) / 2, 170)), clBlack);
  EXPECT_EQ(FromQRgb(image.pixel((last.X / 1000 + 150) / 2, 172)), clWhite);

  // A locked connector does not move by itself.
  TRect before = c->GetDocRect();
  c->SetDocRect(Rect(0, 0, 1000, 1000));
  EXPECT_EQ(c->GetDocRect(), before);
}

TEST_F(ConnectorTest, ANegativeMinimalGapStoresZero) {
  TVektConnector* c = Connector();
  c->SetMinimalGap(-5);
  EXPECT_EQ(c->GetMinimalGap(), 0);
  c->SetMinimalGap(3000);
  EXPECT_EQ(c->GetMinimalGap(), 3000);
}

TEST_F(ConnectorTest, APanelGapChangeReroutesOnlyConnectorsUsingIt) {
  TVektBox* a = Box(Rect(10000, 10000, 30000, 30000));
  TVektBox* b = Box(Rect(60000, 60000, 80000, 80000));
  TVektConnector* own = Connector();
  own->SetMinimalGap(3000);
  TVektConnector* shared = Connector();
  for (TVektConnector* c : {own, shared}) {
    Link(c->LinkA(), a, Point(20000, 10000));  // top middle of A
    Link(c->LinkB(), b, Point(70000, 80000));  // bottom middle of B
  }
  std::vector<TPoint> ownBefore = DocPoints(own), sharedBefore = DocPoints(shared);
  panel->SetConnectorsMinGap(20000);
  EXPECT_EQ(panel->Schemes()->ConnectorsMinGapProp()->GetValue(), 20000);
  EXPECT_EQ(DocPoints(own), ownBefore);
  EXPECT_NE(DocPoints(shared), sharedBefore);
  EXPECT_TRUE(Orthogonal(DocPoints(shared)));
}

TEST_F(ConnectorTest, EveryPointOfAFivePointRouteMovesKeepingItOrthogonal) {
  const std::vector<TPoint> start = {Point(0, 0), Point(20000, 0), Point(20000, 20000), Point(40000, 20000),
                                     Point(40000, 40000)};
  struct Case {
    int index;
    std::vector<TPoint> expected;
  } cases[] = {
      {0, {Point(6000, 9000), Point(20000, 9000), Point(20000, 20000), Point(40000, 20000), Point(40000, 40000)}},
      {1, {Point(0, 0), Point(26000, 0), Point(26000, 20000), Point(40000, 20000), Point(40000, 40000)}},
      {2, {Point(0, 0), Point(26000, 0), Point(26000, 29000), Point(40000, 29000), Point(40000, 40000)}},
      {3, {Point(0, 0), Point(20000, 0), Point(20000, 29000), Point(40000, 29000), Point(40000, 40000)}},
      {4, {Point(0, 0), Point(20000, 0), Point(20000, 20000), Point(46000, 20000), Point(46000, 49000)}},
  };
  for (const Case& k : cases) {
    TVektConnector* c = Connector();
    c->SetRerouteMode(rmNever);
    c->SetPointsInfo(start, {ptNode, ptNode, ptNode, ptNode, ptEndNode});
    ASSERT_EQ(DocPoints(c), start);
    EXPECT_TRUE(c->MovePathPoint(k.index, Point(6000, 9000), false, false, nullptr));
    EXPECT_EQ(DocPoints(c), k.expected) << "point " << k.index;
    c->Destroy();
  }
}

TEST_F(ConnectorTest, HandEditsSnapAndDropCoincidentPairs) {
  TVektConnector* c = Connector();
  c->SetPointsInfo({Point(0, 0), Point(20000, 0), Point(20000, 20000), Point(40000, 20000), Point(40000, 40000)},
                   {ptNode, ptNode, ptNode, ptNode, ptEndNode});
  c->BeginPointsEdit();
  // Within four pixels of point 1's level: lands on it.
  EXPECT_TRUE(c->MovePathPoint(2, Point(0, -17000), false, false, nullptr));
  EXPECT_EQ(DocPoints(c)[2], Point(20000, 0));
  EXPECT_EQ(c->GetRerouteMode(), rmNever) << "a hand-made route is kept";
  c->EndPointsEdit();
  EXPECT_EQ(DocPoints(c), (std::vector<TPoint>{Point(0, 0), Point(40000, 0), Point(40000, 40000)}));

  // The middle point of three stays.
  EXPECT_FALSE(c->MovePathPoint(1, Point(5000, 5000), false, false, nullptr));
  EXPECT_EQ(DocPoints(c)[1], Point(40000, 0));
}

TEST_F(ConnectorTest, ConnectorsLinkedToEachOtherRerouteOnce) {
  TVektBox* a = Box(Rect(10000, 10000, 30000, 30000));
  TVektBox* b = Box(Rect(100000, 60000, 120000, 80000));
  TVektConnector* c1 = Connector();
  TVektConnector* c2 = Connector();
  Link(c1->LinkA(), a, Point(30000, 20000));
  Link(c2->LinkB(), b, Point(100000, 70000));
  Link(c1->LinkB(), c2, Point(60000, 40000));
  Link(c2->LinkA(), c1, Point(60000, 40000));
  a->SetLeft(0);  // must come back
  EXPECT_EQ(DocPoints(c1).front(), Point(20000, 20000));
}

TEST_F(ConnectorTest, SavedConnectorsLoadWithTheirRouteAndLinks) {
  TVektBox* a = Box(Rect(10000, 10000, 30000, 30000));
  TVektBox* b = Box(Rect(100000, 60000, 120000, 80000));
  TVektConnector* c = Connector();
  c->SetName("C");
  Link(c->LinkA(), a, Point(30000, 20000));
  Link(c->LinkB(), b, Point(100000, 70000));
  std::vector<TPoint> route = DocPoints(c);
  for (bool binary : {false, true}) {
    panel->SaveAsBinary = binary;
    QByteArray data;
    {
      QBuffer out(&data);
      out.open(QIODevice::WriteOnly);
      panel->SaveToFiler(*panel->CreateFiler(&out, ppSave, binary), 0);
    }
    auto copy = MakePanel();
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    copy->LoadFromStream(&in, 0);
    auto* loaded = static_cast<TVektConnector*>(copy->ActiveScheme()->FindChildByName("C"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(DocPoints(loaded), route);
    EXPECT_TRUE(loaded->LinkA()->IsLinked());
    EXPECT_TRUE(loaded->GeometryLocked());
    QByteArray again;
    QBuffer out(&again);
    out.open(QIODevice::WriteOnly);
    copy->SaveToFiler(*copy->CreateFiler(&out, ppSave, binary), 0);
    EXPECT_EQ(again, data);
  }
}
