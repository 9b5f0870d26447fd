// The insertion guide of the path editor as exact tables: straight and
// curved segments, before the first and after the last node, and a
// connector, whose ends get no guide.

#include <gtest/gtest.h>

#include "EditFixture.h"
#include "VektCurve.h"
#include "VektEditPointGuide.h"

namespace {

// A path the editor treats as a connector.
class TGuideConnector : public TVektCurve {
 public:
  VEKT_CONTROL_CLASS(TVektCurve);
};
const TVektControlClass TGuideConnector::Class{"TGuideConnector", &TVektCurve::Class,
                                               &CreateVektControl<TGuideConnector>, vcfConnector};

struct Case {
  const char* name;
  TPoint at;
  TPoint active;
  TPointArray points;
  TPointTypeArray types;
  TSelectedArray selected;
};

void Check(TVektControl* c, const Case& k) {
  TVektEditPointGuide g;
  GetEditPointGuide(c, k.at, g, 100);
  EXPECT_EQ(g.ActivePoint, k.active) << k.name;
  EXPECT_EQ(g.Points, k.points) << k.name;
  EXPECT_EQ(g.Types, k.types) << k.name;
  EXPECT_EQ(g.Selected, k.selected) << k.name;
}

class EditPointGuideTest : public EditFixture {
 protected:
  // An open path: a line from (0,0) to (40000,0), then a curve to (80000,0)
  // through controls at (50000,30000) and (70000,30000).
  template <class T>
  T* MakePath() {
    auto* c = TVektControl::New<T>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
    c->SetDocRect(Rect(0, 0, 80000, 30000));
    c->SetPointsInfo({Point(0, 0), Point(40000, 0), Point(50000, 30000), Point(70000, 30000), Point(80000, 0)},
                     {ptNode, ptNode, ptControl, ptControl, ptEndNode});
    return c;
  }
};

TEST_F(EditPointGuideTest, PathsGetTheSegmentAroundTheNewNode) {
  TVektCurve* c = MakePath<TVektCurve>();
  const Case cases[] = {
      {"on the straight segment", {20000, 1000}, {20000, 1000},
       {{0, 0}, {20000, 1000}, {40000, 0}}, {ptNode, ptNode, ptEndNode}, {false, true, false}},
      {"on the curve's middle", {60000, 22500}, {60000, 22500},
       {{40000, 0}, {45000, 15000}, {52500, 22500}, {60000, 22500}, {67500, 22500}, {75000, 15000}, {80000, 0}},
       {ptNode, ptControl, ptControl, ptNode, ptControl, ptControl, ptEndNode},
       {false, false, false, true, false, false, false}},
      {"before the first node", {-20000, 0}, {-20000, 0}, {{-20000, 0}, {0, 0}}, {ptNode, ptEndNode}, {true, false}},
      {"after the last node", {95000, -5000}, {95000, -5000}, {{80000, 0}, {95000, -5000}}, {ptNode, ptEndNode},
       {false, true}},
  };
  for (const Case& k : cases) Check(c, k);
  TVektCurve* empty = TVektControl::New<TVektCurve>(panel.get(), panel->ActiveScheme(), panel->ActiveLayer());
  empty->SetPointsInfo({}, {});
  Check(empty, {"no points", {5000, 5000}, {5000, 5000}, {}, {}, {}});
}

TEST_F(EditPointGuideTest, ConnectorsGetNoGuideAtTheirEnds) {
  auto* c = MakePath<TGuideConnector>();
  const Case cases[] = {
      {"on the straight segment: the nearest point", {20000, 1000}, {20000, 0},
       {{0, 0}, {20000, 0}, {40000, 0}}, {ptNode, ptNode, ptEndNode}, {false, true, false}},
      {"on the curve's middle", {60000, 22500}, {60000, 22500},
       {{40000, 0}, {45000, 15000}, {52500, 22500}, {60000, 22500}, {67500, 22500}, {75000, 15000}, {80000, 0}},
       {ptNode, ptControl, ptControl, ptNode, ptControl, ptControl, ptEndNode},
       {false, false, false, true, false, false, false}},
      {"before the first node", {-20000, 0}, {-20000, 0}, {}, {}, {}},
      {"after the last node", {95000, -5000}, {95000, -5000}, {}, {}, {}},
      {"on a node", {40000, 0}, {40000, 0}, {}, {}, {}},
  };
  for (const Case& k : cases) Check(c, k);
}

}  // namespace
