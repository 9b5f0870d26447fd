#pragma once
// What the monitor does to a loaded plan before showing it: every scheme
// gets its size ("Width" and "Height" in its user data, with a 50-pixel
// margin around the drawing, which is moved to start there), and the view
// is fitted to the active scheme. GUI thread only.

#include <QRect>
#include <QSize>
#include <cstdint>

class TVektCustomScheme;
class TVektPanel;

// The size given to a scheme without picture and visible children.
inline constexpr int32_t kDefaultPlanWidth = 400000;
inline constexpr int32_t kDefaultPlanHeight = 300000;

// Writes "Width" and "Height" into every scheme's user data and moves the
// children of schemes without a picture so that the drawing starts 50 pixels
// from the top left. A scheme with an empty extent gets neither value and
// nothing moves.
void NormalizeSchemes(TVektPanel& view);
// The scheme's user data "Width" and "Height" (0 when missing or not a number).
QSize SchemeSize(TVektCustomScheme* scheme);
// Sizes the document to the active scheme (defaults without one) and picks
// the zoom that shows it whole, centred. Never raises.
void FitToWindow(TVektPanel& view);
// 80 % of the screen, centred.
QRect MainWindowRectForScreen(QSize screen);
