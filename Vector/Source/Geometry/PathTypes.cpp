/*
 * Validates a type sequence and splits a path into the figures that the walk and the hit tests
 * follow. CheckPathTypes scans one segment at a time and reports the first fault. CalcPathInfo
 * records each figure's first node, end node and last point, then marks the info valid only when
 * CheckPathTypes finds nothing; a malformed path therefore still gets figures but is not IsValid.
 * GetFigureIndex searches those figures in order.
 */
#include "PathTypes.h"

#include <limits>

std::string CheckPathTypes(const TPointTypeArray& types) {
  const size_t n = types.size();
  auto fault = [](const char* what, size_t at) { return std::string(what) + " at point " + std::to_string(at); };
  size_t j = 0;
  while (j < n) {
    const TPointType t = types[j];
    if (t > ptControl)
      return "unknown point type " + std::to_string(static_cast<int>(t)) + " at point " + std::to_string(j);
    if (t == ptControl) return fault("control point without a node before it", j);
    // A node followed by a control starts a curve, and its two controls plus the end point are
    // consumed at once. A closed figure's end node curves back to its first node, so it needs no
    // third point. For example, types 0,3,3,1 pass, with j taking the values 0 and 3.
    if (j + 1 < n && types[j + 1] == ptControl) {
      if (t == ptEndNode) return fault("open figure ends with control points", j);
      if (j + 2 >= n || types[j + 2] != ptControl) return fault("curve without its second control point", j);
      if (t == ptNode && j + 3 >= n) return fault("curve without an end node", j);
      j += 3;
    } else {
      j += 1;
    }
  }
  return std::string();
}

void CalcPathInfo(const TPointArray& points, const TPointTypeArray& types, TPathInfo& info) {
  info.Figures.clear();
  info.IsCurved = false;
  info.IsValid = false;
  // Indices are int32_t, so longer arrays are treated like arrays of different lengths.
  if (points.size() != types.size() || points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    info.PointCount = -1;
    return;
  }
  const int32_t n = static_cast<int32_t>(types.size());
  info.PointCount = n;
  int32_t begin = 0;
  for (int32_t j = 0; j < n; ++j) {
    // A new figure begins at the first index after the previous figure's last point.
    if (j == begin) info.Figures.push_back(TPathFigureInfo{j, -1, -1, false, false});
    TPathFigureInfo& fig = info.Figures.back();
    const TPointType t = types[j];
    if (t == ptEndNode || t == ptEndNodeClose) {
      fig.LastNode = j;
      fig.IsClosed = t == ptEndNodeClose;
      // An end node followed by a control starts a closing curve, and its controls stay in this
      // figure. For example, types 0,0,2,3,3 give one figure with LastNode 2 and LastPoint 4.
      if (j < n - 2 && types[j + 1] == ptControl) {
        fig.IsCurve = true;
        begin = j + 3;
      } else {
        begin = j + 1;
      }
      // A trailing run without an end node keeps LastNode and LastPoint at -1.
      fig.LastPoint = begin - 1;
    } else if (t == ptControl) {
      fig.IsCurve = true;
    }
  }
  for (const TPathFigureInfo& fig : info.Figures) info.IsCurved = info.IsCurved || fig.IsCurve;
  info.Figures.shrink_to_fit();
  info.IsValid = CheckPathTypes(types).empty();
}

int32_t GetFigureIndex(const TPathInfo& info, int32_t index) {
  for (size_t f = 0; f < info.Figures.size(); ++f) {
    const TPathFigureInfo& fig = info.Figures[f];
    // A trailing figure without an end node has LastPoint -1, so no index matches it.
    if (fig.FirstNode <= index && index <= fig.LastPoint) return static_cast<int32_t>(f);
  }
  return -1;
}
