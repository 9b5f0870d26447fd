// A text box resized in the editor: its font follows its size only when the
// resize asks for font scaling (Shift, the corner tool, or the operation's
// flag) or the box scales its font itself; undo and redo give back both.

#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "EditFixture.h"
#include "VektStyleProps.h"
#include "VektText.h"

namespace {

class TextResizeTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    text = static_cast<TVektText*>(tools->CreateControl(&TVektText::Class, 20000, 20000, 80000, 20000));
    text->SetText("Zone 12");
    text->FontProp()->SetHeight(-20000);
    panel->History()->Clear();
  }
  // The bottom-right handle of the selection, in client pixels.
  QPoint CornerHandle() const {
    TRect b = tools->SelectionBounds();
    return Client(b.Right, b.Bottom) + QPoint(6, 6);
  }
  TVektText* text = nullptr;
};

TEST_F(TextResizeTest, TheFontFollowsTheBoxOnlyWhenScalingIsAsked) {
  enum TFont { kKept, kScaled, kCellHeight };
  struct Case {
    const char* name;
    bool autoScale;
    std::function<void()> resize;
    TFont font;
  };
  const Case cases[] = {
      {"operation without font scaling", false,
       [&] { tools->ResizeSelection(0, 20000, false, 8, false, false); }, kKept},
      {"operation with font scaling", false,
       [&] { tools->ResizeSelection(0, 20000, true, 8, false, false); }, kScaled},
      {"top side with font scaling", false,
       [&] { tools->ResizeSelection(0, -10000, true, 2, false, false); }, kScaled},
      {"corner handle dragged", false,
       [&] {
         QPoint from = CornerHandle();
         Drag(from, from + QPoint(10, 25));
       },
       kKept},
      {"corner handle dragged with Shift", false,
       [&] {
         QPoint from = CornerHandle();
         Drag(from, from + QPoint(10, 25), Qt::ShiftModifier);
       },
       kScaled},
      {"the corner tool", false,
       [&] {
         QPoint from = CornerHandle();
         tools->SetToolMode(tmResizeFonts);
         Press(from);
         DragTo(from + QPoint(10, 25));
         Release(from + QPoint(10, 25));
       },
       kCellHeight},
      {"a box that scales its font itself", true,
       [&] { tools->ResizeSelection(0, 20000, false, 8, false, false); }, kScaled},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    {
      auto* h = static_cast<TVektPanelHistory*>(panel->History());
      h->DisableRecording();
      text->AutoScaleFontSizeProp()->SetValue(k.autoScale);
      h->EnableRecording();
    }
    tools->SelectOnly(text);
    std::string start = Saved();
    const int32_t startHeight = text->GetHeight();
    k.resize();
    ASSERT_EQ(tools->ToolMode(), tmSelect);
    const int32_t height = text->GetHeight();
    ASSERT_NE(height, startHeight);
    switch (k.font) {
      case kKept: EXPECT_EQ(text->FontProp()->Height(), -20000); break;
      case kScaled:
        EXPECT_EQ(text->FontProp()->Height(), std::lround(-20000.0 * height / startHeight));
        break;
      case kCellHeight: EXPECT_EQ(text->FontProp()->Height(), height); break;
    }
    std::string resized = Saved();
    ASSERT_TRUE(panel->History()->Undo());
    EXPECT_EQ(Saved(), start);
    EXPECT_EQ(text->FontProp()->Height(), -20000);
    ASSERT_TRUE(panel->History()->Redo());
    EXPECT_EQ(Saved(), resized) << "redo resizes the font as the command did";
    ASSERT_TRUE(panel->History()->Undo());
    panel->History()->Clear();
  }
}

}  // namespace
