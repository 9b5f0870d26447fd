#pragma once
// The base of the monitor's windows: keeps them on a monitor, centres dialogs
// over their owner and asks CloseQuery before a window closes. Qt's high-DPI
// scaling stands in for rescaling forms to the screen's density. Main thread
// only.

#include <QList>
#include <QRect>
#include <QWidget>

class TFormBase : public QWidget {
  Q_OBJECT

 public:
  explicit TFormBase(QWidget* owner = nullptr);

  // Moves and sizes the window to R passed through ClampToMonitor; nothing
  // when that is where it is.
  void SetBounds(const QRect& r);
  // Places the window with its size centred over Reference (its screen's work
  // area when Reference is none, maximised or minimised), clamped.
  void CenterOverWindow(QWidget* reference);
  // Greys the title bar's close button (the window can still be closed by
  // the program).
  void SetCloseEnabled(bool enabled);

  struct TMonitor {
    QRect Geometry;
    QRect WorkArea;
  };
  // Keeps R when its top left corner lies on a monitor and at least 100
  // pixels inside the right and bottom edges of the monitor nearest to R;
  // otherwise limits its size to that monitor's work area and centres it there.
  static QRect ClampToMonitor(const QRect& r, const QList<TMonitor>& monitors);
  // The same on the screens of the application.
  static QRect ClampToMonitor(const QRect& r);

 protected:
  // Asked before the window closes; false keeps it open.
  virtual bool CloseQuery() { return true; }
  void closeEvent(QCloseEvent* event) override;
};

// The window a dialog without owner belongs to: the active modal window,
// else the active window, else the first visible top-level window; none when
// nothing is visible.
QWidget* FindOwnerWindow();
