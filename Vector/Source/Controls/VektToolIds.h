#pragma once
// The numbers the editor's tools and the control classes share: cursor
// identifiers and selection handles.

// Cursor identifiers. Negative values are the window library's standard
// cursors; positive ones are slots the host fills with its own images (the
// engine registers none), so their numbers are part of the host's contract.
enum TVektCursor : int {
  vcDefault = 0,
  vcSizeNeSw = -6,
  vcSizeNS = -7,
  vcSizeNwSe = -8,
  vcSizeWE = -9,
  vcHand = -21,
  vcSizeAll = -22,
  // Point editing.
  vcPointEdit = 1,       // the point-edit tool, nothing under the mouse
  vcPointInsert = 2,     // Ctrl: a click inserts a node where the guide shows
  vcPointDelete = 3,     // Ctrl over a node: a click deletes it
  vcPointClose = 4,      // Ctrl over an end node of an open figure: a click closes the figure
  vcPointMove = 5,       // over a node, or moving points
  vcCurveDrag = 6,       // over a curved segment, or dragging one
  // Creation tools, one per control class.
  vcCreateControl = 7,
  vcCreateBox = 8,
  vcCreateEllipse = 9,
  vcCreateText = 10,
  vcCreatePicture = 11,
  vcCreateCurve = 12,
  // Zoom and pan.
  vcZoomIn = 13,
  vcZoomOut = 14,
  vcPan = 15,
  vcPanning = 16,
  vcReturn = 17,         // the next mouse move returns to the idle mode
  vcSegmentDrag = 18,    // over a straight segment
};

// The eight handles around the selection, numbered row by row; 0 is none
// (a move rather than a resize).
enum TVektHandle : int {
  hdNone = 0,
  hdTopLeft = 1,
  hdTop = 2,
  hdTopRight = 3,
  hdLeft = 4,
  hdRight = 5,
  hdBottomLeft = 6,
  hdBottom = 7,
  hdBottomRight = 8,
};
