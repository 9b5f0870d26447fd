// The picture control: frames drawn into its rectangle, AutoSize, and an
// empty picture that shows and hits only in edit mode.

#include <gtest/gtest.h>

#include "PictureFixtures.h"
#include "ShapeTestPanel.h"
#include "TestGuiApp.h"
#include "VektPicture.h"
#include "VektPictureControl.h"
#include "VektValueProps.h"

namespace {

struct PictureControlTest : ::testing::Test {
  void SetUp() override { EnsureGuiApp(); }
  TShapePanel panel;
};

TEST_F(PictureControlTest, FramesFillTheRectangle) {
  struct Case {
    int columns, frame;
    std::string picture;  // 6 x 4 pixels around a 4 x 2 control at (1, 1)
  };
  // The 4 x 2 bitmap: left half red, right half blue, bottom-left white.
  const Case cases[] = {
      {1, 0,
       "......\n"
       ".rrbb.\n"
       ".wrbb.\n"
       "......\n"},
      // Two frames of 2 x 2, each stretched over the 4 x 2 control.
      {2, 0,
       "......\n"
       ".rrrr.\n"
       ".wwrr.\n"
       "......\n"},
      {2, 1,
       "......\n"
       ".bbbb.\n"
       ".bbbb.\n"
       "......\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.columns << " columns, frame " << c.frame);
    auto* p = panel.Add<TVektPicture>("Picture", Rect(1000, 1000, 5000, 3000));
    p->PictureProp()->SetData(PictureData("TBitmap", MakeBmp()));
    p->PictureProp()->SetColumns(c.columns);
    p->SetFrameIndex(c.frame);
    std::string expected = c.picture;
    std::replace(expected.begin(), expected.end(), 'w', '.');  // white is white
    EXPECT_EQ(Picture(panel.Render(6, 4), Rect(0, 0, 6, 4)), expected);
    p->Destroy();
  }
}

TEST_F(PictureControlTest, AutoSizeTakesThePictureSizeAndLocksIt) {
  auto* p = panel.Add<TVektPicture>("Picture", Rect(0, 0, 50000, 50000));
  p->SetAutoSize(true);
  EXPECT_EQ(p->GetWidth(), 50000);  // nothing to take yet
  p->PictureProp()->SetData(PictureData("TBitmap", MakeBmp(4, 2)));
  EXPECT_EQ(p->GetWidth(), 4000);
  EXPECT_EQ(p->GetHeight(), 2000);
  p->SetWidth(9000);
  EXPECT_EQ(p->GetWidth(), 4000);
  p->SetAutoSize(false);
  p->SetWidth(9000);
  EXPECT_EQ(p->GetWidth(), 9000);
}

TEST_F(PictureControlTest, APictureTooWideForDocumentUnitsKeepsTheSize) {
  auto* p = panel.Add<TVektPicture>("Picture", Rect(0, 0, 50000, 50000));
  p->SetAutoSize(true);
  // 2,147,484 pixels times 1000 no longer fits 32 bits.
  const int wide = 2147484;
  p->PictureProp()->SetData(PictureData("TBitmap", MakeBmpPixels(wide, 1, std::vector<TColor>(wide, clRed))));
  ASSERT_EQ(p->PictureProp()->Width(), wide);
  EXPECT_EQ(p->GetWidth(), 50000);
  EXPECT_EQ(p->GetHeight(), 50000);
  p->PictureProp()->SetData(PictureData("TBitmap", MakeBmpPixels(2147483, 1, std::vector<TColor>(2147483, clRed))));
  EXPECT_EQ(p->GetWidth(), 2147483000);
}

TEST_F(PictureControlTest, AnEmptyPictureShowsAndHitsOnlyInEditMode) {
  auto* p = panel.Add<TVektPicture>("Picture", Rect(1000, 1000, 5000, 3000));
  EXPECT_EQ(Picture(panel.Render(6, 4), Rect(0, 0, 6, 4)), "......\n......\n......\n......\n");
  EXPECT_FALSE(p->IsPointInside(2, 2));
  panel.EditModeOn = true;
  EXPECT_EQ(Picture(panel.Render(6, 4), Rect(0, 0, 6, 4)), "......\n.gggg.\n.gggg.\n......\n");
  EXPECT_TRUE(p->IsPointInside(2, 2));
  // Link points lie on the rectangle one pixel smaller.
  EXPECT_EQ(p->GetDefaultLinkPoint(4), Point(3000, 1000));
  EXPECT_EQ(p->GetDefaultLinkPoint(8), Point(1500, 500));
}

}  // namespace
