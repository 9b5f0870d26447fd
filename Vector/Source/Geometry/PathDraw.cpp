/*
 * Builds a QPainterPath from the point and type arrays by walking them with a sink. Each figure
 * start becomes moveTo, each piece lineTo and each closed figure closeSubpath; curves become
 * cubicTo when device curves are asked for.
 */
#include "PathDraw.h"

#include "PathWalk.h"

namespace {

class TDeviceSink : public TPathWalkSink {
 public:
  TDeviceSink(QPainterPath& path, bool curves) : path_(path), curves_(curves) {}
  void BeginFigure(TPoint start, const TPathFigureInfo&) override { path_.moveTo(start.X, start.Y); }
  bool Piece(const TPathPiece& piece) override {
    path_.lineTo(piece.B.X, piece.B.Y);
    return true;
  }
  bool TakesCurves() const override { return curves_; }
  bool Curve(TPoint c1, TPoint c2, TPoint end) override {
    path_.cubicTo(c1.X, c1.Y, c2.X, c2.Y, end.X, end.Y);
    return true;
  }
  void EndFigure(const TPathFigureInfo& figure) override {
    if (figure.IsClosed) path_.closeSubpath();
  }

 private:
  QPainterPath& path_;
  bool curves_;
};

}  // namespace

bool CreatePath(QPainterPath& path, const TPointArray& points, const TPointTypeArray& types, bool closedFigures,
                bool openFigures, bool& complete, bool deviceBeziers, const TPathInfo* info) {
  // Path and complete are reset first, so each false return leaves an empty even-odd path and
  // complete false.
  path = QPainterPath();
  path.setFillRule(Qt::OddEvenFill);
  complete = false;
  TPathInfo temp;
  const TPathInfo* use = ResolvePathInfo(points, types, info, temp);
  if (use == nullptr) return false;
  TDeviceSink sink(path, deviceBeziers);
  const TPathWalkResult walk = WalkPath(points, types, *use, closedFigures, openFigures, sink);
  if (!walk.Ok || walk.Figures == 0) {
    path = QPainterPath();
    path.setFillRule(Qt::OddEvenFill);
    return false;
  }
  complete = walk.Complete;
  return true;
}
