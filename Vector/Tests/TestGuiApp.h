#pragma once
// Fonts and pixmaps need a GUI application object; tests create one on first
// use (the offscreen platform, set by CTest).

#include <QGuiApplication>
#include <cstdlib>

inline void EnsureGuiApp() {
  if (QGuiApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "vektor-test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}
