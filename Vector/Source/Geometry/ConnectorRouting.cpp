/*
 * Computes a connector's point list between two linked controls in one of three ways. It can keep
 * the hand-made route and move only its ends, write a straight two-point line, or have TRouter
 * build an orthogonal route. TRouter grows each control's rectangle to hold its link point and
 * widens it by the gap. It then finds the sides each end may leave through and tries routes of 0
 * to 4 bends for each pair of exit sides, taking the first one a Bends or SameControl step
 * accepts. Routes are inner points in 64 bits; SetRoute adds the two ends and writes both arrays.
 */
#include "ConnectorRouting.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Side values double as bit positions in SideSet's masks and fix the order in which Route tries
// exit sides.
enum TSide { sdTop = 0, sdRight = 1, sdBottom = 2, sdLeft = 3 };

bool IsHorizontal(int side) { return side == sdRight || side == sdLeft; }

// Working rectangles and coordinates in 64 bits, so that widening by the gap
// and midpoints cannot overflow.
struct TBox {
  int64_t Left, Top, Right, Bottom;
};

struct TXY {
  int64_t X, Y;
};

using TRoute = std::vector<TXY>;  // the inner points of a route

// Divides with truncation toward zero, so Mid(-3, 0) is -1.
int64_t Mid(int64_t u, int64_t v) { return (u + v) / 2; }

int64_t Clamp32(int64_t v) {
  return std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

TBox Normalized(const TRect& r) {
  return TBox{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
              std::max(r.Top, r.Bottom)};
}

void Include(TBox& r, TPoint p) {
  r.Left = std::min<int64_t>(r.Left, p.X);
  r.Top = std::min<int64_t>(r.Top, p.Y);
  r.Right = std::max<int64_t>(r.Right, p.X);
  r.Bottom = std::max<int64_t>(r.Bottom, p.Y);
}

// Widened by the gap and kept within the 32-bit coordinates of the result.
TBox Widened(TBox r, int64_t gap) {
  // Every box edge stays within int32, and so does every route coordinate built from edges, end
  // points or their midpoints.
  return TBox{Clamp32(r.Left - gap), Clamp32(r.Top - gap), Clamp32(r.Right + gap), Clamp32(r.Bottom + gap)};
}

bool Intersect(const TBox& a, const TBox& b) {
  // The comparisons are strict, so boxes that only share an edge or a corner do not intersect.
  return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) && std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

// Sides of R that P leaves through, as masks 1 top, 2 right, 4 bottom, 8 left.
unsigned SideSet(TXY p, const TBox& r) {
  unsigned set = 0;
  // Outside R the set holds every side P lies beyond, so a point past a corner gets two sides.
  if (p.X < r.Left || p.X > r.Right || p.Y < r.Top || p.Y > r.Bottom) {
    if (p.Y < r.Top) set |= 1u << sdTop;
    if (p.X > r.Right) set |= 1u << sdRight;
    if (p.Y > r.Bottom) set |= 1u << sdBottom;
    if (p.X < r.Left) set |= 1u << sdLeft;
    return set;
  }
  // Inside or on R the set holds the sides at the smallest distance, all of them on a tie. With R
  // from (0,0) to (100,50) and P at (10,40), d is {40, 90, 10, 10}, so the set is bottom|left =
  // 12.
  const int64_t d[4] = {p.Y - r.Top, r.Right - p.X, r.Bottom - p.Y, p.X - r.Left};
  const int64_t nearest = *std::min_element(d, d + 4);
  for (int s = 0; s < 4; ++s)
    if (d[s] == nearest) set |= 1u << s;
  return set;
}

class TRouter {
 public:
  // A gap below zero counts as 0. With one control, a single box holds the control and both link
  // points and serves as both ra_ and rb_. Otherwise each end gets its own control's box, grown to
  // its own link point.
  explicit TRouter(const TRouteParams& params)
      : gap_(std::max<int64_t>(params.Gap, 0)),
        a_{params.PointA.X, params.PointA.Y},
        b_{params.PointB.X, params.PointB.Y},
        same_(params.SameControl) {
    if (same_) {
      TBox r = Normalized(params.RectA);
      Include(r, params.PointA);
      Include(r, params.PointB);
      ra_ = rb_ = Widened(r, gap_);
    } else {
      TBox r = Normalized(params.RectA);
      Include(r, params.PointA);
      ra_ = Widened(r, gap_);
      r = Normalized(params.RectB);
      Include(r, params.PointB);
      rb_ = Widened(r, gap_);
    }
  }

  const TBox& AvoidA() const { return ra_; }
  const TBox& AvoidB() const { return rb_; }

  // The full orthogonal route; false when an end has no exit side.
  bool Route(TRoute& route) const {
    const unsigned sa = SideSet(a_, ra_);
    const unsigned sb = SideSet(b_, rb_);
    if (sa == 0 || sb == 0) return false;
    // Bend counts rise in the outer loop, so a route with fewer bends beats any exit-side pair.
    // Within one count, A's sides go top, right, bottom, left, and for each of them B's sides do
    // the same.
    for (int bends = 0; bends <= 4; ++bends)
      for (int a = sdTop; a <= sdLeft; ++a)
        for (int b = sdTop; b <= sdLeft; ++b)
          if ((sa & (1u << a)) && (sb & (1u << b)) && Try(bends, a, b, route)) return true;
    // Nothing fits: the simplest orthogonal line, from the last exit of A and
    // the first of B.
    int firstB = sdTop;
    while (!(sb & (1u << firstB))) ++firstB;
    // Each exit of A overwrites route, so the highest-numbered side in sa wins, paired with B's
    // lowest.
    for (int a = sdTop; a <= sdLeft; ++a)
      if (sa & (1u << a)) route = Fallback(a, firstB);
    return true;
  }

 private:
  bool Try(int bends, int a, int b, TRoute& route) const {
    const bool sameOrientation = IsHorizontal(a) == IsHorizontal(b);
    // Each bend turns 90 degrees, so even bend counts need parallel exit directions and odd ones
    // perpendicular directions. A right exit to a top entry, for instance, is tried only with 1 or
    // 3 bends.
    if ((bends % 2 == 0) != sameOrientation) return false;
    // One control is routed only round its box; SameControl refuses every count but 3 and 4.
    if (same_) return SameControl(bends, a, b, route);
    switch (bends) {
      case 0: return Bends0(a, b, route);
      case 1: return Bends1(a, b, route);
      case 2: return Bends2(a, b, route);
      // The 3- and 4-bend shapes leave each box straight out to its widened edge, so that first
      // leg must not cut into the other box.
      case 3: return StubsClear(a, b) && Bends3(a, b, route);
      case 4: return StubsClear(a, b) && Bends4(a, b, route);
    }
    return false;
  }

  // A straight line needs both ends on one horizontal or vertical line, with B ahead of A in A's
  // exit direction. Since a equal to b is refused and Try passes only parallel sides here, b is
  // the opposite side. The empty inner list stands for the line from A to B.
  bool Bends0(int a, int b, TRoute& route) const {
    if (a == b) return false;
    if (IsHorizontal(a)) {
      if (a_.Y != b_.Y) return false;
      if (a == sdRight && !(b_.X >= a_.X)) return false;
      if (a == sdLeft && !(b_.X < a_.X)) return false;
    } else {
      if (a_.X != b_.X) return false;
      if (a == sdTop && !(b_.Y <= a_.Y)) return false;
      if (a == sdBottom && !(b_.Y > a_.Y)) return false;
    }
    route = {};
    return true;
  }

  // One corner at (b_.X, a_.Y) for a horizontal exit, or at (a_.X, b_.Y) for a vertical one. It is
  // accepted only when the corner lies past A's widened edge in A's direction and past B's in B's.
  // Example: A leaves right at (90,50) with A.Right 100, and B leaves bottom at (200,30) with
  // B.Bottom 40. Then 200 >= 100 and 50 >= 40, so the corner is (200,50).
  bool Bends1(int a, int b, TRoute& route) const {
    const TBox& A = ra_;
    const TBox& B = rb_;
    if (IsHorizontal(a)) {
      if (a == sdRight && b_.X < A.Right) return false;
      if (a == sdLeft && b_.X > A.Left) return false;
      if (b == sdTop && a_.Y > B.Top) return false;
      if (b == sdBottom && a_.Y < B.Bottom) return false;
      route = {{b_.X, a_.Y}};
    } else {
      if (a == sdTop && b_.Y > A.Top) return false;
      if (a == sdBottom && b_.Y < A.Bottom) return false;
      if (b == sdRight && a_.X < B.Right) return false;
      if (b == sdLeft && a_.X > B.Left) return false;
      route = {{a_.X, b_.Y}};
    }
    return true;
  }

  // Two bends joined by one cross leg. Same-side exits go out to the farther edge on that side,
  // and are refused when either end's leg would pass through the other box. Opposite exits use the
  // middle of the channel between the boxes and need that channel. Example: A.Right 100, B.Left
  // 140, A leaving right and B leaving left give x = 120.
  bool Bends2(int a, int b, TRoute& route) const {
    const TBox& A = ra_;
    const TBox& B = rb_;
    if (IsHorizontal(a)) {
      int64_t x;
      if (a == sdRight && b == sdRight) {
        // A's leg along a_.Y runs right to x, so it cuts B when it starts left of B.Right at a
        // height strictly inside B.
        if (a_.X < B.Right && B.Top < a_.Y && a_.Y < B.Bottom) return false;
        if (!(b_.X >= A.Right) && A.Top < b_.Y && b_.Y < A.Bottom) return false;
        x = std::max(A.Right, B.Right);
      } else if (a == sdLeft && b == sdLeft) {
        if (a_.X > B.Left && B.Top < a_.Y && a_.Y < B.Bottom) return false;
        if (!(b_.X <= A.Left) && A.Top < b_.Y && b_.Y < A.Bottom) return false;
        x = std::min(A.Left, B.Left);
      } else if (a == sdRight && b == sdLeft) {
        if (B.Left < A.Right) return false;
        x = Mid(A.Right, B.Left);
      } else {  // A left, B right
        if (A.Left < B.Right) return false;
        x = Mid(B.Right, A.Left);
      }
      route = {{x, a_.Y}, {x, b_.Y}};
    } else {
      int64_t y;
      if (a == sdBottom && b == sdBottom) {
        if (a_.Y < B.Bottom && B.Left < a_.X && a_.X < B.Right) return false;
        if (!(b_.Y >= A.Bottom) && A.Left < b_.X && b_.X < A.Right) return false;
        y = std::max(A.Bottom, B.Bottom);
      } else if (a == sdTop && b == sdTop) {
        if (a_.Y > B.Top && B.Left < a_.X && a_.X < B.Right) return false;
        if (!(b_.Y <= A.Top) && A.Left < b_.X && b_.X < A.Right) return false;
        y = std::min(A.Top, B.Top);
      } else if (a == sdTop && b == sdBottom) {
        if (A.Top < B.Bottom) return false;
        y = Mid(A.Top, B.Bottom);
      } else {  // A bottom, B top
        if (B.Top < A.Bottom) return false;
        y = Mid(A.Bottom, B.Top);
      }
      route = {{a_.X, y}, {b_.X, y}};
    }
    return true;
  }

  // The one-unit rectangle at P stretched in its exit direction to R's edge.
  static TBox Stub(TXY p, int side, const TBox& r) {
    // For a right exit at (5,5) in a box reaching x 30, the stub spans x from 5 to 30 and y from 5
    // to 6.
    TBox s{p.X, p.Y, p.X + 1, p.Y + 1};
    switch (side) {
      case sdTop: s.Top = r.Top; break;
      case sdRight: s.Right = r.Right; break;
      case sdBottom: s.Bottom = r.Bottom; break;
      case sdLeft: s.Left = r.Left; break;
    }
    return s;
  }

  // Each end's straight leg out to its own widened edge must stay clear of the other end's box.
  bool StubsClear(int a, int b) const {
    return !Intersect(Stub(a_, a, ra_), rb_) && !Intersect(Stub(b_, b, rb_), ra_);
  }

  // Three bends between perpendicular exits. It first tries a channel between the boxes across A's
  // exit direction, then one across B's. Failing both, it detours past the outer edges of both
  // boxes, so this step never refuses.
  bool Bends3(int a, int b, TRoute& route) const {
    const TBox& A = ra_;
    const TBox& B = rb_;
    if (IsHorizontal(a)) {
      // B vertical.
      int64_t xm;
      bool usable;
      if (a == sdRight) {
        xm = Mid(A.Right, B.Left);
        usable = B.Left >= A.Right;
      } else {
        xm = Mid(A.Left, B.Right);
        usable = A.Left >= B.Right;
      }
      if (usable) {
        const int64_t yb = b == sdBottom ? B.Bottom : B.Top;
        route = {{xm, a_.Y}, {xm, yb}, {b_.X, yb}};
        return true;
      }
      int64_t ym;
      if (b == sdBottom) {
        ym = Mid(A.Top, B.Bottom);
        usable = A.Top >= B.Bottom;
      } else {
        ym = Mid(A.Bottom, B.Top);
        usable = B.Top >= A.Bottom;
      }
      if (usable) {
        const int64_t xa = a == sdRight ? A.Right : A.Left;
        route = {{xa, a_.Y}, {xa, ym}, {b_.X, ym}};
        return true;
      }
      // The detour lies beyond both boxes on A's exit side and on B's, so neither long leg crosses
      // a box.
      const int64_t xo = a == sdRight ? std::max(A.Right, B.Right) : std::min(A.Left, B.Left);
      const int64_t yo = b == sdBottom ? std::max(A.Bottom, B.Bottom) : std::min(A.Top, B.Top);
      route = {{xo, a_.Y}, {xo, yo}, {b_.X, yo}};
      return true;
    }
    // A vertical, B horizontal.
    int64_t ym;
    bool usable;
    if (a == sdBottom) {
      ym = Mid(A.Bottom, B.Top);
      usable = B.Top >= A.Bottom;
    } else {
      ym = Mid(A.Top, B.Bottom);
      usable = A.Top >= B.Bottom;
    }
    if (usable) {
      const int64_t xb = b == sdRight ? B.Right : B.Left;
      route = {{a_.X, ym}, {xb, ym}, {xb, b_.Y}};
      return true;
    }
    int64_t xm;
    if (b == sdRight) {
      xm = Mid(A.Left, B.Right);
      usable = A.Left >= B.Right;
    } else {
      xm = Mid(A.Right, B.Left);
      usable = B.Left >= A.Right;
    }
    if (usable) {
      const int64_t ya = a == sdBottom ? A.Bottom : A.Top;
      route = {{a_.X, ya}, {xm, ya}, {xm, b_.Y}};
      return true;
    }
    const int64_t yo = a == sdBottom ? std::max(A.Bottom, B.Bottom) : std::min(A.Top, B.Top);
    const int64_t xo = b == sdRight ? std::max(A.Right, B.Right) : std::min(A.Left, B.Left);
    route = {{a_.X, yo}, {xo, yo}, {xo, b_.Y}};
    return true;
  }

  // Top or bottom, whichever the two ends reach with less vertical travel; ties bottom.
  int64_t NearerTopOrBottom(int64_t top, int64_t bottom) const {
    // With ends at y 10 and 30, top 0 and bottom 50, the sums are 40 via the top and 60 via the
    // bottom, so top wins.
    const int64_t viaTop = std::llabs(a_.Y - top) + std::llabs(b_.Y - top);
    const int64_t viaBottom = std::llabs(a_.Y - bottom) + std::llabs(b_.Y - bottom);
    return viaTop < viaBottom ? top : bottom;
  }

  // Left or right, whichever the two ends reach with less horizontal travel; ties right.
  int64_t NearerLeftOrRight(int64_t left, int64_t right) const {
    const int64_t viaLeft = std::llabs(a_.X - left) + std::llabs(b_.X - left);
    const int64_t viaRight = std::llabs(a_.X - right) + std::llabs(b_.X - right);
    return viaLeft < viaRight ? left : right;
  }

  // Four bends for parallel exits. Same-side exits go through the channel between the boxes and
  // round the box on its far side: round B when A's exit faces B, else round A first. Opposite
  // exits cross a channel between the boxes when one exists, and otherwise go round the union U of
  // both boxes.
  bool Bends4(int a, int b, TRoute& route) const {
    const TBox& A = ra_;
    const TBox& B = rb_;
    if (IsHorizontal(a)) {
      if (a == b) {
        const int64_t xm = A.Left < B.Left ? Mid(A.Right, B.Left) : Mid(A.Left, B.Right);
        const bool facesB = (a == sdRight && A.Right < B.Left) || (a == sdLeft && B.Right < A.Left);
        if (facesB) {
          const int64_t y = NearerTopOrBottom(B.Top, B.Bottom);
          const int64_t xb = b == sdRight ? B.Right : B.Left;
          route = {{xm, a_.Y}, {xm, y}, {xb, y}, {xb, b_.Y}};
        } else {
          const int64_t y = NearerTopOrBottom(A.Top, A.Bottom);
          const int64_t xa = a == sdRight ? A.Right : A.Left;
          route = {{xa, a_.Y}, {xa, y}, {xm, y}, {xm, b_.Y}};
        }
        return true;
      }
      const int64_t xa = a == sdRight ? A.Right : A.Left;
      const int64_t xb = b == sdRight ? B.Right : B.Left;
      if (B.Top >= A.Bottom) {
        const int64_t y = Mid(A.Bottom, B.Top);
        route = {{xa, a_.Y}, {xa, y}, {xb, y}, {xb, b_.Y}};
        return true;
      }
      if (A.Top >= B.Bottom) {
        const int64_t y = Mid(A.Top, B.Bottom);
        route = {{xa, a_.Y}, {xa, y}, {xb, y}, {xb, b_.Y}};
        return true;
      }
      const TBox U{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                   std::max(A.Bottom, B.Bottom)};
      // aAtGap holds when a_ sits exactly one gap inside U's edge on its exit side; when both ends
      // do, a single pass round U's nearer top or bottom is used.
      const bool aAtGap = a == sdRight ? U.Right - a_.X == gap_ : a_.X - U.Left == gap_;
      const bool bAtGap = b == sdRight ? U.Right - b_.X == gap_ : b_.X - U.Left == gap_;
      if (aAtGap && bAtGap) {
        const int64_t y = NearerTopOrBottom(U.Top, U.Bottom);
        route = {{xa, a_.Y}, {xa, y}, {xb, y}, {xb, b_.Y}};
        return true;
      }
      // Otherwise there are two candidates. first runs out to U's edge on A's side, crosses U's
      // top or bottom on B's side of a_.Y, and comes in at B's edge xb. second leaves at A's edge
      // xa, crosses U's top or bottom on A's side of b_.Y, and comes in from U's far edge. The
      // shorter measured route is kept, and a tie keeps second.
      const int64_t ux = a == sdRight ? U.Right : U.Left;
      const int64_t y1 = b_.Y < a_.Y ? U.Top : U.Bottom;
      const TRoute first{{ux, a_.Y}, {ux, y1}, {xb, y1}, {xb, b_.Y}};
      const int64_t y2 = a_.Y < b_.Y ? U.Top : U.Bottom;
      const int64_t ux2 = a == sdRight ? U.Left : U.Right;
      const TRoute second{{xa, a_.Y}, {xa, y2}, {ux2, y2}, {ux2, b_.Y}};
      const int64_t firstLength = std::llabs(a_.X - first[0].X) + std::llabs(first[1].Y - first[0].Y) +
                                  std::llabs(first[2].X - first[1].X) + std::llabs(first[3].Y - first[2].Y);
      const int64_t secondLength = std::llabs(second[1].Y - second[0].Y) + std::llabs(second[2].X - second[1].X) +
                                   std::llabs(second[3].Y - second[2].Y) + std::llabs(b_.X - second[3].X);
      route = firstLength < secondLength ? first : second;
      return true;
    }
    // Both vertical.
    if (a == b) {
      const int64_t ym = A.Top < B.Top ? Mid(A.Bottom, B.Top) : Mid(A.Top, B.Bottom);
      const bool facesB = (a == sdBottom && A.Bottom < B.Top) || (a == sdTop && B.Bottom < A.Top);
      if (facesB) {
        const int64_t x = NearerLeftOrRight(B.Left, B.Right);
        const int64_t yb = b == sdBottom ? B.Bottom : B.Top;
        route = {{a_.X, ym}, {x, ym}, {x, yb}, {b_.X, yb}};
      } else {
        const int64_t x = NearerLeftOrRight(A.Left, A.Right);
        const int64_t ya = a == sdBottom ? A.Bottom : A.Top;
        route = {{a_.X, ya}, {x, ya}, {x, ym}, {b_.X, ym}};
      }
      return true;
    }
    const int64_t ya = a == sdBottom ? A.Bottom : A.Top;
    const int64_t yb = b == sdBottom ? B.Bottom : B.Top;
    if (B.Left >= A.Right) {
      const int64_t x = Mid(A.Right, B.Left);
      route = {{a_.X, ya}, {x, ya}, {x, yb}, {b_.X, yb}};
      return true;
    }
    if (A.Left >= B.Right) {
      const int64_t x = Mid(A.Left, B.Right);
      route = {{a_.X, ya}, {x, ya}, {x, yb}, {b_.X, yb}};
      return true;
    }
    const TBox U{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                 std::max(A.Bottom, B.Bottom)};
    const bool aAtGap = a == sdBottom ? U.Bottom - a_.Y == gap_ : a_.Y - U.Top == gap_;
    const bool bAtGap = b == sdBottom ? U.Bottom - b_.Y == gap_ : b_.Y - U.Top == gap_;
    if (aAtGap && bAtGap) {
      const int64_t x = NearerLeftOrRight(U.Left, U.Right);
      route = {{a_.X, ya}, {x, ya}, {x, yb}, {b_.X, yb}};
      return true;
    }
    const int64_t uy = a == sdBottom ? U.Bottom : U.Top;
    const int64_t x1 = b_.X < a_.X ? U.Left : U.Right;
    const TRoute first{{a_.X, uy}, {x1, uy}, {x1, yb}, {b_.X, yb}};
    const int64_t x2 = a_.X < b_.X ? U.Left : U.Right;
    const int64_t uy2 = b == sdBottom ? U.Bottom : U.Top;
    const TRoute second{{a_.X, ya}, {x2, ya}, {x2, uy2}, {b_.X, uy2}};
    const int64_t firstLength = std::llabs(a_.Y - first[0].Y) + std::llabs(first[1].X - first[0].X) +
                                std::llabs(first[2].Y - first[1].Y) + std::llabs(first[3].X - first[2].X);
    const int64_t secondLength = std::llabs(second[1].X - second[0].X) + std::llabs(second[2].Y - second[1].Y) +
                                 std::llabs(second[3].X - second[2].X) + std::llabs(b_.Y - second[3].Y);
    route = firstLength < secondLength ? first : second;
    return true;
  }

  // Both ends on one control: round it, at the gap.
  bool SameControl(int bends, int a, int b, TRoute& route) const {
    const TBox& R = ra_;
    if (bends == 3) {
      if (IsHorizontal(a)) {
        const int64_t xa = a == sdRight ? R.Right : R.Left;
        const int64_t yb = b == sdBottom ? R.Bottom : R.Top;
        route = {{xa, a_.Y}, {xa, yb}, {b_.X, yb}};
      } else {
        const int64_t ya = a == sdBottom ? R.Bottom : R.Top;
        const int64_t xb = b == sdRight ? R.Right : R.Left;
        route = {{a_.X, ya}, {xb, ya}, {xb, b_.Y}};
      }
      return true;
    }
    if (bends == 4) {
      if (IsHorizontal(a)) {
        // Compares the two ends' summed distance from R.Top with that from R.Bottom, and a tie
        // goes to the bottom. With R.Top 0, R.Bottom 100 and ends at y 20 and 30, the sums are 50
        // and 150, so the route passes over the top.
        const int64_t y = (a_.Y + b_.Y - 2 * R.Top) >= (2 * R.Bottom - a_.Y - b_.Y) ? R.Bottom : R.Top;
        const int64_t xa = a == sdRight ? R.Right : R.Left;
        const int64_t xb = b == sdRight ? R.Right : R.Left;
        route = {{xa, a_.Y}, {xa, y}, {xb, y}, {xb, b_.Y}};
      } else {
        // The same choice between left and right; here a tie goes right.
        const int64_t x = (a_.X + b_.X - 2 * R.Left) < (2 * R.Right - a_.X - b_.X) ? R.Left : R.Right;
        const int64_t ya = a == sdBottom ? R.Bottom : R.Top;
        const int64_t yb = b == sdBottom ? R.Bottom : R.Top;
        route = {{a_.X, ya}, {x, ya}, {x, yb}, {b_.X, yb}};
      }
      return true;
    }
    // The straight and one- or two-bend shapes are never used on one control.
    return false;
  }

  // Ignores the boxes. Perpendicular sides get one corner, aligned ends a straight line, and other
  // ends a Z through the midpoint. Example: (0,0) to (10,20) leaving sideways gives inner points
  // (5,0) and (5,20).
  TRoute Fallback(int a, int b) const {
    if (IsHorizontal(a) != IsHorizontal(b))
      return IsHorizontal(a) ? TRoute{{b_.X, a_.Y}} : TRoute{{a_.X, b_.Y}};
    if (IsHorizontal(a)) {
      if (a_.Y == b_.Y) return {};
      const int64_t xm = Mid(a_.X, b_.X);
      return {{xm, a_.Y}, {xm, b_.Y}};
    }
    if (a_.X == b_.X) return {};
    const int64_t ym = Mid(a_.Y, b_.Y);
    return {{a_.X, ym}, {b_.X, ym}};
  }

  int64_t gap_;
  TXY a_;
  TXY b_;
  bool same_;
  TBox ra_;
  TBox rb_;
};

// Rewrites both arrays from scratch as A, the inner points, then B. Every type is ptNode except
// the final ptEndNode, which is the shape RouteConnector's own check accepts.
void SetRoute(TPointArray& points, TPointTypeArray& types, TPoint a, TPoint b, const TRoute& inner) {
  points.clear();
  points.push_back(a);
  for (const TXY& p : inner) points.push_back(TPoint{static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)});
  points.push_back(b);
  types.assign(points.size(), ptNode);
  types.back() = ptEndNode;
}

// A segment counts as diagonal when it changes both X and Y; a zero-length segment does not.
bool HasDiagonal(const TPointArray& points) {
  for (size_t k = 1; k < points.size(); ++k)
    if (points[k].X != points[k - 1].X && points[k].Y != points[k - 1].Y) return true;
  return false;
}

// Keeps the route and moves only its ends onto the link points.
void MoveEnds(TPointArray& points, TPointTypeArray& types, const TRouteParams& params) {
  const size_t n = points.size();
  if (n < 2) {
    // Too short to keep: the two ends alone.
    SetRoute(points, types, params.PointA, params.PointB, {});
    return;
  }
  // Straight routes, two-point routes and routes whose ends already match only get their end
  // points replaced. A two-point route can turn diagonal this way, and the caller checks for that.
  if (!params.Ortogonal || (points.front() == params.PointA && points.back() == params.PointB) || n == 2) {
    points.front() = params.PointA;
    points.back() = params.PointB;
    return;
  }
  // Segment i runs from point i-1 to point i; segments alternate, so the
  // first non-zero one tells the direction of the first.
  bool firstHorizontal = true;
  for (size_t i = 1; i < n; ++i) {
    if (points[i] == points[i - 1]) continue;
    // Example: segment 1 has zero length and segment 2 is vertical, so i is 2 and the result is
    // true, since the segment one step before a vertical one is horizontal. When every segment has
    // zero length, the default true stays.
    firstHorizontal = (points[i].Y == points[i - 1].Y) != (i % 2 == 0);
    break;
  }
  bool lastHorizontal = true;
  for (size_t i = n - 1; i >= 1; --i) {
    if (points[i] == points[i - 1]) continue;
    // Counted from the end, segment n-1 is horizontal when segment i is horizontal and n-1-i is
    // even, or when segment i is vertical and n-1-i is odd.
    lastHorizontal = (points[i].Y == points[i - 1].Y) != ((n - 1 - i) % 2 == 1);
    break;
  }
  points[0] = params.PointA;
  // Each end's neighbour slides along the end segment's direction so that segment stays horizontal
  // or vertical. With three points both steps change the middle point, so the route can still turn
  // diagonal.
  if (firstHorizontal)
    points[1].Y = params.PointA.Y;
  else
    points[1].X = params.PointA.X;
  points[n - 1] = params.PointB;
  if (lastHorizontal)
    points[n - 2].Y = params.PointB.Y;
  else
    points[n - 2].X = params.PointB.X;
}

// Whether a segment's box overlaps the open interior of R.
bool SegmentHits(TPoint p, TPoint q, const TBox& r) {
  // Strict comparisons let a segment run along an edge of R without counting as a hit.
  return std::max(p.Y, q.Y) > r.Top && std::min(p.Y, q.Y) < r.Bottom && std::min(p.X, q.X) < r.Right &&
         std::max(p.X, q.X) > r.Left;
}

// The first segment starts at A's link point and must cross A's gap band, so it is checked only
// against A's bare rectangle; likewise the last segment against B's. Inner segments must stay out
// of the widened boxes. A lone segment is checked against both bare rectangles.
bool RouteHitsControls(const TPointArray& points, const TRouteParams& params, const TRouter& router) {
  const TBox rectA = Normalized(params.RectA);
  const TBox rectB = Normalized(params.RectB);
  const size_t n = points.size();
  for (size_t k = 1; k < n; ++k) {
    const TPoint p = points[k - 1];
    const TPoint q = points[k];
    if (SegmentHits(p, q, k == 1 ? rectA : router.AvoidA())) return true;
    if (SegmentHits(p, q, k == n - 1 ? rectB : router.AvoidB())) return true;
  }
  return false;
}

}  // namespace

// Refuses arrays that are not one open figure of plain nodes with a final end node, and changes
// nothing when it does.
bool RouteConnector(TPointArray& points, TPointTypeArray& types, const TRouteParams& params) {
  const size_t n = points.size();
  if (types.size() != n) return false;
  for (size_t k = 0; k + 1 < n; ++k)
    if (types[k] != ptNode) return false;
  if (n > 0 && types[n - 1] != ptEndNode) return false;

  // Mode values other than AsNeeded and Never count as Always.
  const TRerouteMode mode =
      (params.RerouteMode == rmAsNeeded || params.RerouteMode == rmNever) ? params.RerouteMode : rmAlways;
  const TRouter router(params);
  // The kept route is tried for Never. For AsNeeded it is tried unless the path has fewer than two
  // points, or is orthogonal but already has a diagonal.
  if (mode != rmAlways && !(mode == rmAsNeeded && (n < 2 || (params.Ortogonal && HasDiagonal(points))))) {
    TPointArray keptPoints = points;
    TPointTypeArray keptTypes = types;
    // MoveEnds works on copies, so a rejected kept route leaves the arrays as they were for the
    // rerouting below.
    MoveEnds(keptPoints, keptTypes, params);
    // A kept orthogonal route must still be orthogonal once its ends moved.
    if (mode == rmNever ||
        (!(params.Ortogonal && HasDiagonal(keptPoints)) && !RouteHitsControls(keptPoints, params, router))) {
      points.swap(keptPoints);
      types.swap(keptTypes);
      return true;
    }
  }
  // A non-orthogonal connector becomes the straight line from A to B.
  if (!params.Ortogonal) {
    SetRoute(points, types, params.PointA, params.PointB, {});
    return true;
  }
  TRoute inner;
  // A refused route leaves both arrays as they came.
  if (!router.Route(inner)) return false;
  SetRoute(points, types, params.PointA, params.PointB, inner);
  return true;
}
