// The class registry, the tree walk and property copying.

#include <gtest/gtest.h>

#include "ControlTestPanel.h"
#include "TestGuiApp.h"
#include "VektClone.h"
#include "VektGroup.h"

namespace {

TEST(RegistryTest, RegisteringTwiceKeepsOneAndNamesMatchWithoutCase) {
  RegisterTestClasses();
  size_t n = VektControlClasses().size();
  EXPECT_FALSE(RegisterVektControl(&TTestBox::Class));
  EXPECT_EQ(VektControlClasses().size(), n);
  EXPECT_EQ(FindVektControlClass("tvektgroup"), &TVektGroup::Class);
  EXPECT_EQ(FindVektControlClass("TVEKTCLONE"), &TVektClone::Class);
  EXPECT_EQ(FindVektControlClass("TVektNothing"), nullptr);
  // The base classes in their order.
  const auto& all = VektControlClasses();
  std::vector<std::string> names;
  for (size_t i = 0; i < 6; ++i) names.push_back(all[i]->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"TVektLayer", "TVektScheme", "TVektControl", "TVektServiceControl",
                                             "TVektGroup", "TVektClone"}));
  EXPECT_TRUE(TTestConnector::Class.Flags & vcfConnector);
  EXPECT_TRUE(TVektScheme::Class.InheritsFrom(&TVektServiceControl::Class));
  EXPECT_FALSE(TVektGroup::Class.InheritsFrom(&TVektServiceControl::Class));
}

TEST(TreeWalkTest, PreOrderWithinTheStartSubtree) {
  EnsureGuiApp();
  TTestPanel panel;
  panel.NewDocument();
  TVektControl* s = panel.ActiveScheme();
  TVektLayer* l = panel.ActiveLayer();
  // a(b(c), d), e
  TTestBox* a = AddBox(panel, s, l, "a", Rect(0, 0, 10, 10));
  TTestBox* b = AddBox(panel, a, l, "b", Rect(0, 0, 10, 10));
  AddBox(panel, b, l, "c", Rect(0, 0, 10, 10));
  AddBox(panel, a, l, "d", Rect(0, 0, 10, 10));
  AddBox(panel, s, l, "e", Rect(0, 0, 10, 10));
  auto walk = [](TVektControl* start, const std::string& skip) {
    std::string order;
    TPassControlRec rec;
    for (TVektControl* c = BeginPassControl(start, rec); c; c = NextPassControl(rec, c->GetName() == skip))
      order += c->GetName() + ",";
    return order;
  };
  EXPECT_EQ(walk(a, ""), "a,b,c,d,");
  EXPECT_EQ(walk(a, "b"), "a,b,d,");
  EXPECT_EQ(walk(b, ""), "b,c,");
  EXPECT_EQ(walk(panel.Schemes()->FindByID(a->GetID())->Children(1), ""), "d,");
  TPassControlRec rec;
  EXPECT_EQ(BeginPassControl(nullptr, rec), nullptr);
  EXPECT_EQ(NextPassControl(rec, false), nullptr);
}

TEST(CopyPropsTest, PropertyLinesAndChildrenCopy) {
  EnsureGuiApp();
  TTestPanel panel;
  panel.NewDocument();
  TVektControl* s = panel.ActiveScheme();
  TVektLayer* l = panel.ActiveLayer();
  TTestBox* from = AddBox(panel, s, l, "From", Rect(1000, 2000, 5000, 9000));
  from->SetTransparency(40);
  AddBox(panel, from, l, "Kid", Rect(1000, 2000, 2000, 3000));
  TTestBox* to = AddBox(panel, s, l, "To", Rect(0, 0, 10, 10));
  uint32_t toId = to->GetID();
  EXPECT_TRUE(CopyControlProps(from, to, nullptr, false));
  EXPECT_EQ(to->GetDocRect(), Rect(1000, 2000, 5000, 9000));
  EXPECT_EQ(to->GetTransparency(), 40);
  EXPECT_EQ(to->GetName(), "To");
  EXPECT_EQ(to->GetID(), toId);  // the source's identifier is taken: the old one stays
  ASSERT_EQ(to->Count(), 1);
  EXPECT_EQ(to->Children(0)->GetName(), "Kid");
  EXPECT_NE(to->Children(0)->GetID(), from->Children(0)->GetID());
  EXPECT_FALSE(CopyControlProps(nullptr, to, nullptr, false));
}

}  // namespace
