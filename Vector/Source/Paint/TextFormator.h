#pragma once
// Precise text layout: lines are measured and broken in the font's design
// units and every character is placed by the rounded sum of the advances
// before it, so a text keeps its line breaks and proportions at every zoom
// level. Only scalable (outline) fonts can be formatted. The tables of each
// face are read once per process and shared by every formator. Owned by one text control;
// GUI thread only.

#include <QFont>
#include <array>
#include <cstdint>
#include <string>

#include "VektTypes.h"

class TVektCanvas;

enum TTextAlignment { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TTextLayout { tlTop = 0, tlCenter = 1, tlBottom = 2 };

// One word of a justified line: [Start, End) and its width.
struct TTextWordInfo {
  int32_t Start = 0;
  int32_t End = 0;
  int32_t Width = 0;
};

class TTextFormator {
 public:
  // Binds to Canvas, whose font is the control's font at the panel's scale;
  // Height is the character height in pixels. False when the font has no
  // outline metrics or the character is under a pixel high (nothing can be
  // drawn and every measure is empty then).
  bool Setup(TVektCanvas& canvas, double height, bool precise);
  // Size of the laid-out text in design units: the widest line and the sum
  // of line heights (an empty text is one line high).
  void Measure(const std::string& text, int32_t maxWidth, bool wordWrap, int32_t& width, int32_t& height);
  // The next line from Cursor: [LineStart, LineEnd); false at the end.
  bool GetNextLine(const std::string& text, size_t& cursor, int32_t maxWidth, bool wordWrap, size_t& lineStart,
                   size_t& lineEnd);
  // Draws Text into Rect (client pixels) of the bound canvas. MaxWidth in
  // design units; below 1 the rectangle's width.
  void Paint(const TRect& rect, const std::string& text, int32_t angle, int32_t maxWidth, bool justify,
             TTextLayout layout, TTextAlignment alignment, bool wordWrap);

  // Width in design units of Text[from, to): the advances of the printable
  // characters and the C width of the last one.
  int32_t MeasurePiece(const std::string& text, size_t from, size_t to);

  int32_t EmSquare() const { return emSquare_; }
  double ScaleFactor() const { return scale_; }
  int32_t CharHeight() const { return charHeight_; }
  int32_t LineHeight() const { return lineHeight_; }
  int32_t Advance(uint8_t c) const { return advance_[c]; }
  int32_t AWidth(uint8_t c) const { return abc_[c][0]; }
  int32_t CWidth(uint8_t c) const { return abc_[c][2]; }
  // The largest overhangs over all codes (negative A and C widths), in
  // design units.
  int32_t MaxLeftOverhang() const;
  int32_t MaxRightOverhang() const;

 private:
  bool LoadTables(const QFont& font);
  void DrawRun(const std::string& text, size_t from, size_t to, double x, double y, double ux, double uy, double vx,
               double vy, double ox, double oy);

  bool valid_ = false;
  std::array<int32_t, 256> advance_{};
  std::array<std::array<int32_t, 3>, 256> abc_{};
  int32_t emSquare_ = 0;
  int32_t baseCharHeight_ = 0;
  int32_t baseLeading_ = 0;
  double scale_ = 0;
  int32_t charHeight_ = 0;
  int32_t lineHeight_ = 0;
  TVektCanvas* canvas_ = nullptr;
};
