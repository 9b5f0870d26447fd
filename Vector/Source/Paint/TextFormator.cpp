/*
 * Lays out and draws 8-bit document text in a font's design units. FaceTables reads per-code
 * advances and A, B, C widths once per face and code page, and LoadTables copies them into the
 * formator. Setup must succeed before Paint draws anything: it binds the canvas and sets scale_,
 * the pixels per design unit. Measure and Paint both loop over GetNextLine with the same width, so
 * measured and painted breaks agree, and DrawRun turns design-unit positions into per-character
 * pixel advances for the canvas's ExtTextOut.
 */
#include "TextFormator.h"

#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "VektCanvas.h"
#include "VektFontMap.h"
#include "VektMath.h"

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }
// Every byte up to 32 except CR and LF counts as a space, so tabs and other control bytes separate
// words too.
bool IsSpace(char c) { return static_cast<uint8_t>(c) <= 32 && !IsBreak(c); }

// Passes one line break at Pos: CR, LF, CR LF or LF CR.
void PassBreak(const std::string& s, size_t& pos) {
  if (pos >= s.size() || !IsBreak(s[pos])) return;
  char c = s[pos++];
  // A second break byte is swallowed only when it differs from the first, so CR LF and LF CR are
  // one break while CR CR gives two, the second an empty line.
  if (pos < s.size() && IsBreak(s[pos]) && s[pos] != c) ++pos;
}

}  // namespace

namespace {

// The metrics of one face in design units; read once per face and kept for
// the process (the engine runs on the GUI thread only).
struct TFaceTables {
  // False when the raw font is unusable; such zeroed tables are cached like valid ones, so a
  // failing face is not read again.
  bool Valid = false;
  // Indexed by the code byte; codes below 32 and codes that decode to nothing or to no glyph stay
  // 0.
  std::array<int32_t, 256> Advance{};
  // Per code: A is the ink's left edge from the origin, B the ink width, C the advance minus the
  // ink's right edge; a negative A or C means the ink hangs over.
  std::array<std::array<int32_t, 3>, 256> Abc{};
  int32_t EmSquare = 0;
  int32_t CharHeight = 0;
  int32_t Leading = 0;
};

TFaceTables ReadFace(const QFont& font) {
  TFaceTables t;
  QFont big = font;
  big.setPixelSize(1000);
  QRawFont raw = QRawFont::fromFont(big);
  if (!raw.isValid() || raw.unitsPerEm() <= 0) return t;
  t.EmSquare = static_cast<int32_t>(std::lround(raw.unitsPerEm()));
  // One pixel per design unit from here on, so the advances and boxes below come out in design
  // units; with 2048 units per em the pixel size is 2048.
  raw.setPixelSize(t.EmSquare);
  for (int c = 32; c < 256; ++c) {
    // Each code is decoded through the document code page, so the tables follow that page.
    QString ch = DecodeVektText(std::string(1, static_cast<char>(c)));
    if (ch.isEmpty()) continue;
    QList<quint32> glyphs = raw.glyphIndexesForString(ch);
    if (glyphs.isEmpty()) continue;
    QList<QPointF> adv = raw.advancesForGlyphIndexes(glyphs);
    int32_t a = adv.isEmpty() ? 0 : static_cast<int32_t>(std::lround(adv[0].x()));
    QRectF b = raw.boundingRect(glyphs[0]);
    int32_t left = static_cast<int32_t>(std::lround(b.left())), right = static_cast<int32_t>(std::lround(b.right()));
    t.Advance[c] = a;
    // Example: advance 1139 with ink from 80 to 1050 gives A 80, B 970, C 89.
    t.Abc[c] = {left, right - left, a - right};
  }
  t.CharHeight = static_cast<int32_t>(std::lround(raw.ascent() + raw.descent()));
  t.Leading = static_cast<int32_t>(std::lround(raw.leading()));
  t.Valid = true;
  return t;
}

const TFaceTables& FaceTables(const QFont& font) {
  static std::map<std::string, TFaceTables> cache;
  // The 256 codes are those of the document code page, which may change.
  const std::string key = font.family().toStdString() + (font.bold() ? "|b" : "|") + (font.italic() ? "i|" : "|") +
                          VektCodePage();
  // The key joins family, bold, italic and code page; the size is left out because ReadFace sets
  // its own. Map nodes stay put, so the returned reference survives later inserts.
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, ReadFace(font)).first;
  return it->second;
}

}  // namespace

bool TTextFormator::LoadTables(const QFont& font) {
  const TFaceTables& t = FaceTables(font);
  // On failure the previous tables stay loaded, but Setup refuses to bind.
  valid_ = t.Valid;
  if (!valid_) return false;
  advance_ = t.Advance;
  abc_ = t.Abc;
  emSquare_ = t.EmSquare;
  baseCharHeight_ = t.CharHeight;
  baseLeading_ = t.Leading;
  return true;
}

bool TTextFormator::Setup(TVektCanvas& canvas, double height, bool precise) {
  // Unbinding first means any failure below leaves canvas_ null and scale_ 0, and Paint then
  // returns without drawing.
  canvas_ = nullptr;
  scale_ = 0;
  if (!LoadTables(canvas.CurrentQFont())) return false;
  // Under a pixel nothing can be drawn, and the scale would be 0.
  if (!(height >= 1) || emSquare_ <= 0) return false;
  const double f = height / emSquare_;
  charHeight_ = baseCharHeight_;
  lineHeight_ = baseCharHeight_ + baseLeading_;
  if (precise) {
    // Snaps a height up to a whole pixel count at this size and back to design units. Example at f
    // = 20 / 2048: h = 2355 is 22.998 px, trunc(23.998) gives 23 px, and 23 / f = 2355.2 rounds to
    // 2355.
    auto snap = [f](int32_t h) { return static_cast<int32_t>(RoundEven(std::trunc(h * f + 1) / f)); };
    charHeight_ = snap(charHeight_);
    lineHeight_ = snap(lineHeight_);
  }
  scale_ = f;
  canvas_ = &canvas;
  return true;
}

// Bytes up to 31 add nothing; the 64-bit sum is clamped. An empty range, or one of control bytes
// only, is 0 with no C width.
int32_t TTextFormator::MeasurePiece(const std::string& text, size_t from, size_t to) {
  int64_t w = 0;
  int last = -1;
  for (size_t i = from; i < to && i < text.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c <= 31) continue;
    w += advance_[c];
    last = c;
  }
  // Example: "Ab" with advances 1366 and 1139 and a C width of 89 for "b" measures 2594.
  if (last >= 0) w += abc_[last][2];
  return static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
}

int32_t TTextFormator::MaxLeftOverhang() const {
  int32_t m = 0;
  for (const auto& abc : abc_) m = std::max(m, -abc[0]);
  return m;
}

int32_t TTextFormator::MaxRightOverhang() const {
  int32_t m = 0;
  for (const auto& abc : abc_) m = std::max(m, -abc[2]);
  return m;
}

// With wrapping, leading spaces are skipped and whole words are added, each time measuring from
// the line start, until the width reaches maxWidth or a break or the end is met; spaces before a
// break never join the line.
bool TTextFormator::GetNextLine(const std::string& s, size_t& pos, int32_t maxWidth, bool wordWrap, size_t& lineStart,
                                size_t& lineEnd) {
  const size_t n = s.size();
  if (pos >= n) return false;
  if (!wordWrap) {
    lineStart = pos;
    while (pos < n && !IsBreak(s[pos])) ++pos;
    lineEnd = pos;
    PassBreak(s, pos);
    return true;
  }
  while (pos < n && IsSpace(s[pos])) ++pos;
  if (pos >= n || IsBreak(s[pos])) {
    // Only spaces before the break (or the end): an empty line.
    lineStart = lineEnd = pos;
    PassBreak(s, pos);
    return true;
  }
  lineStart = pos;
  size_t end = pos;
  int32_t width = 0;
  bool atBreak = false;
  for (;;) {
    size_t q = end;
    while (q < n && IsSpace(s[q])) ++q;
    if (q >= n || IsBreak(s[q])) {
      // atBreak stays false at the text's end, where there is nothing to pass.
      atBreak = q < n;
      pos = q;
      break;
    }
    while (q < n && static_cast<uint8_t>(s[q]) > 32) ++q;
    end = q;
    pos = q;
    width = MeasurePiece(s, lineStart, end);
    // A line exactly maxWidth wide stops here and is kept whole.
    if (width >= maxWidth) break;
  }
  // Example at maxWidth 5000: "alpha beta" measuring 5600 backs up to k = 6, after the space; if
  // "alpha" fits, the line is [0, 5) and the cursor waits at "beta".
  if (width > maxWidth) {
    // Back to the last break opportunity that fits: after a space or a
    // hyphen, with the spaces before it dropped.
    for (size_t k = end - 1; k > lineStart; --k) {
      char prev = s[k - 1];
      if (static_cast<uint8_t>(prev) > 32 && prev != '-') continue;
      size_t e = k;
      while (e > lineStart && static_cast<uint8_t>(s[e - 1]) <= 32) --e;
      if (e > lineStart && MeasurePiece(s, lineStart, e) <= maxWidth) {
        end = e;
        // After a hyphen the hyphen stays on this line; after spaces the next call skips them.
        pos = k;
        break;
      }
    }
  }
  lineEnd = end;
  // A line cut by width leaves the cursor inside the paragraph; only a line closed by a break
  // passes it.
  if (atBreak) PassBreak(s, pos);
  return true;
}

void TTextFormator::Measure(const std::string& text, int32_t maxWidth, bool wordWrap, int32_t& width, int32_t& height) {
  width = 0;
  int64_t lines = 0;
  size_t pos = 0, a = 0, b = 0;
  // A trailing break adds no line, since the cursor then sits at the end and GetNextLine returns
  // false.
  while (GetNextLine(text, pos, maxWidth, wordWrap, a, b)) {
    width = std::max(width, MeasurePiece(text, a, b));
    ++lines;
  }
  height = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(lines, 1) * lineHeight_, INT32_MAX));
}

// (x, y) is the run's top-left in design units, (ux, uy) and (vx, vy) the frame's axes in device
// space, (ox, oy) its pixel origin.
void TTextFormator::DrawRun(const std::string& text, size_t from, size_t to, double x, double y, double ux, double uy,
                            double vx, double vy, double ox, double oy) {
  if (to <= from) return;
  const double f = scale_;
  const int dx = static_cast<int>(std::lround(ox + (x * ux + y * vx) * f));
  const int dy = static_cast<int>(std::lround(oy + (x * uy + y * vy) * f));
  std::vector<int> advances;
  advances.reserve(to - from);
  int64_t sum = 0;
  int64_t prev = 0;
  for (size_t i = from; i < to; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c > 31) sum += advance_[c];
    // Each advance is the difference of rounded running sums, so rounding never accumulates:
    // advances of 1139 at f = 0.01 land at 11, 23 and 34.
    int64_t now = std::llround(sum * f);
    advances.push_back(static_cast<int>(now - prev));
    prev = now;
  }
  canvas_->ExtTextOut(dx, dy, text.substr(from, to - from), advances);
}

void TTextFormator::Paint(const TRect& rect, const std::string& text, int32_t angle, int32_t maxWidth, bool justify,
                          TTextLayout layout, TTextAlignment alignment, bool wordWrap) {
  if (!canvas_ || scale_ <= 0) return;
  const double f = scale_;
  // A wrap width below 1 becomes the rectangle's pixel width in design units.
  double mw = maxWidth < 1 ? rect.Width() / f : maxWidth;
  double ox = rect.Left, oy = rect.Top, ux = 1, uy = 0, vx = 0, vy = 1;
  double boxHeight = rect.Height() / f;
  // 90 gives 270 and -30 gives 30. With y pointing down this rotation turns clockwise on screen,
  // so a positive angle turns the text counterclockwise.
  const int32_t a1 = ((-angle) % 360 + 360) % 360;
  if (a1 != 0) {
    const double r = a1 * std::numbers::pi / 180, c = std::cos(r), s = std::sin(r);
    ux = c;
    uy = s;
    vx = -s;
    vy = c;
    const double w = rect.Width(), h = rect.Height();
    double xs[4], ys[4];
    const double cx0[4] = {-w / 2, w / 2, w / 2, -w / 2}, cy0[4] = {-h / 2, -h / 2, h / 2, h / 2};
    for (int i = 0; i < 4; ++i) {
      xs[i] = cx0[i] * c - cy0[i] * s;
      ys[i] = cx0[i] * s + cy0[i] * c;
    }
    const double ex = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
    const double ey = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
    // The rotated rectangle is shrunk to fit the bounds: 200 x 100 at 90 degrees spans 100 x 200,
    // so k = min(2, 0.5) = 0.5.
    const double k = std::min(ex > 0 ? w / ex : 1, ey > 0 ? h / ey : 1);
    double cx = (rect.Left + rect.Right) / 2.0, cy = (rect.Top + rect.Bottom) / 2.0;
    for (int i = 0; i < 4; ++i) {
      xs[i] *= k;
      ys[i] *= k;
    }
    // When b is 180 or more the shrunk frame is pushed against the rectangle's left and top,
    // otherwise its right and bottom; tlCenter keeps it centred.
    if (layout != tlCenter) {
      const int32_t b = layout == tlTop ? a1 : (a1 + 180) % 360;
      if (b > 179) {
        cx += rect.Left - (cx + *std::min_element(xs, xs + 4));
        cy += rect.Top - (cy + *std::min_element(ys, ys + 4));
      } else {
        cx += rect.Right - (cx + *std::max_element(xs, xs + 4));
        cy += rect.Bottom - (cy + *std::max_element(ys, ys + 4));
      }
    }
    // Corner 0 is the frame's own top-left, rotated; wrap width and box height shrink by the same
    // k.
    ox = cx + xs[0];
    oy = cy + ys[0];
    mw *= k;
    boxHeight = h * k / f;
  }
  const int32_t maxW = static_cast<int32_t>(std::min<double>(mw, INT32_MAX));
  double y = 0;
  if (layout == tlCenter || layout == tlBottom) {
    int32_t tw, th;
    Measure(text, maxW, wordWrap, tw, th);
    y = layout == tlCenter ? (boxHeight - th) / 2 : boxHeight - th;
  }
  size_t pos = 0, a = 0, b = 0;
  while (GetNextLine(text, pos, maxW, wordWrap, a, b)) {
    if (justify) {
      std::vector<TTextWordInfo> words;
      for (size_t i = a; i < b;) {
        while (i < b && static_cast<uint8_t>(text[i]) <= 32) ++i;
        if (i >= b) break;
        size_t j = i;
        while (j < b && static_cast<uint8_t>(text[j]) > 32) ++j;
        words.push_back({static_cast<int32_t>(i), static_cast<int32_t>(j), MeasurePiece(text, i, j)});
        i = j;
      }
      double sum = 0;
      for (const auto& w : words) sum += w.Width;
      // Example: wrap width 10000 and words of 2000, 3000 and 1000 give gap 2000 and x = 0, 4000,
      // 9000. Every line is justified, a paragraph's last included; an overlong line gets a
      // negative gap.
      const double gap = words.size() >= 2 ? (mw - sum) / static_cast<double>(words.size() - 1) : 0;
      double x = 0;
      for (size_t k = 0; k < words.size(); ++k) {
        // The last word ends exactly at the wrap width.
        if (words.size() >= 2 && k + 1 == words.size()) x = mw - words[k].Width;
        DrawRun(text, words[k].Start, words[k].End, x, y, ux, uy, vx, vy, ox, oy);
        x += words[k].Width + gap;
      }
    } else {
      const double lw = MeasurePiece(text, a, b);
      // Right alignment ends the line at the wrap width; centring splits the spare width in two.
      const double x = alignment == taRightJustify ? mw - lw : alignment == taCenter ? (mw - lw) / 2 : 0;
      DrawRun(text, a, b, x, y, ux, uy, vx, vy, ox, oy);
    }
    y += lineHeight_;
  }
}
