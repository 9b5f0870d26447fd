#pragma once
// The device path of a path: what the canvas strokes and fills. Stands in for
// the device context's path bracket; coordinates are client pixels.

#include <QPainterPath>

#include "PathTypes.h"

// Replaces `path` by the figures of the kinds asked for: closed figures
// closed, curves flattened, or passed on as cubic curves with deviceBeziers.
// The fill rule is even-odd. True when the walk succeeded and built at least
// one figure; otherwise `path` is left empty. `complete` is true when the
// path was built and no figure was left out by the kind filter; callers fill
// the closed figures and, when not complete, stroke the open ones apart.
bool CreatePath(QPainterPath& path, const TPointArray& points, const TPointTypeArray& types, bool closedFigures,
                bool openFigures, bool& complete, bool deviceBeziers, const TPathInfo* info);
