#pragma once
// The control tests' panel with the shape classes registered, a settable
// scale, SelectAsFilled and tool mode, and helpers that paint one control
// into a white image at one pixel per 1000 units (times the scale).

#include <QImage>
#include <string>

#include "ControlTestPanel.h"
#include "TestImages.h"
#include "VektShapes.h"

class TShapePanel : public TTestPanel {
 public:
  TShapePanel() {
    RegisterVektShapeClasses();
    NewDocument();
  }
  int32_t Scale() const override { return ScalePercent; }
  bool SelectAsFilled() const override { return SelectFilled; }
  int ToolMode() const override { return Tool; }
  void PaintPlaceholder(TVektCanvas& canvas, const TRect& r) override {
    canvas.Brush.Color = clLime;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(r);
  }

  // A new control of class T on the active scheme and layer.
  template <class T>
  T* Add(const std::string& name, TRect r) {
    T* c = TVektControl::New<T>(this, ActiveScheme(), ActiveLayer());
    c->SetName(name);
    c->SetDocRect(r);
    return c;
  }
  // The active scheme painted into a white W x H image.
  QImage Render(int w, int h) {
    QImage img = White(w, h);
    PaintScheme(img, Rect(0, 0, w, h));
    return img;
  }

  int32_t ScalePercent = 100;
  bool SelectFilled = false;
  int Tool = 0;
};

// The image as rows of characters, one per pixel: '.' white, '#' black,
// other colours by their first letter (r, g, b) or '?'.
inline std::string Picture(const QImage& img, TRect r) {
  std::string s;
  for (int y = r.Top; y < r.Bottom; ++y) {
    for (int x = r.Left; x < r.Right; ++x) {
      TColor c = At(img, x, y);
      s += c == clWhite ? '.' : c == clBlack ? '#' : c == clRed ? 'r' : c == clLime ? 'g' : c == clBlue ? 'b' : '?';
    }
    s += '\n';
  }
  return s;
}
