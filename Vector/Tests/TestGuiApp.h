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
  std::atexit([] { delete app; });
}

// Fontconfig keeps its configuration for the life of the process; that is
// not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
