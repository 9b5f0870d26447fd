#pragma once
// A shown panel of a given client size (no border, no scroll bars) on the
// offscreen platform, with the test control classes registered, and a log
// of what reaches OnNotify.

#include <QApplication>
#include <QScrollBar>
#include <cstdlib>
#include <memory>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "ControlTestPanel.h"
#include "VektPanel.h"

// The application lives from before the first test to after the last, and
// goes before the process's exit handlers, which Qt's own statics need.
class TWidgetAppEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[20] = "vektor-panel-test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
inline testing::Environment* const kWidgetApp = testing::AddGlobalTestEnvironment(new TWidgetAppEnvironment);

inline void EnsureWidgetApp() { ASSERT_NE(QApplication::instance(), nullptr); }

inline std::unique_ptr<TVektPanel> MakePanel(int width = 400, int height = 300) {
  EnsureWidgetApp();
  RegisterTestClasses();
  auto panel = std::make_unique<TVektPanel>();
  panel->SetBorderStyle(bsNone);
  panel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panel->resize(width, height);
  panel->show();
  QApplication::processEvents();
  return panel;
}

// "<control name or panel> <notification>" for everything OnNotify hears.
inline void LogNotifications(TVektPanel& panel, std::vector<std::string>& log) {
  panel.OnNotify = [&log](TVektPanel*, TVektControl* c, uint8_t n) {
    log.push_back((c ? c->GetName() : std::string("panel")) + " " + TTestPanel::NotifyName(n));
  };
}

inline TTestBox* PanelBox(TVektPanel& panel, const std::string& name, TRect r, TColor color = clBlack) {
  TTestBox* box = TVektControl::New<TTestBox>(&panel, panel.ActiveScheme(), panel.ActiveLayer());
  box->SetName(name);
  box->SetDocRect(r);
  box->Color = color;
  return box;
}
