#include "FormBase.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "DeskwatchTestKit.h"
#include "DialogBase.h"
#include "VistaDialogs.h"

namespace {

using TMonitor = TFormBase::TMonitor;

// Two monitors side by side; the work areas leave out a 40 pixel panel.
const QList<TMonitor> kMonitors = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 40, 1280, 984)},
};

TEST(ClampToMonitorTest, WindowsStayWhereTheyCanBeSeen) {
  struct Case {
    const char* name;
    QRect in;
    QRect out;
  } cases[] = {
      {"well inside", QRect(100, 100, 600, 450), QRect(100, 100, 600, 450)},
      {"150 pixels inside the right edge", QRect(3200 - 150, 100, 600, 450), QRect(3200 - 150, 100, 600, 450)},
      {"50 pixels inside the right edge", QRect(3200 - 50, 100, 600, 450), QRect(1920 + 340, 40 + 267, 600, 450)},
      {"50 pixels above the bottom edge", QRect(100, 1080 - 50, 600, 450), QRect(660, 295, 600, 450)},
      {"on the second monitor", QRect(2000, 500, 600, 450), QRect(2000, 500, 600, 450)},
      {"off every screen", QRect(-900, -900, 600, 450), QRect(660, 295, 600, 450)},
      {"larger than the work area", QRect(4000, 0, 2000, 2000), QRect(1920, 40, 1280, 984)},
  };
  for (const Case& c : cases) EXPECT_EQ(TFormBase::ClampToMonitor(c.in, kMonitors), c.out) << c.name;
}

TEST(DialogBaseTest, ExecuteRunsModallyAndReturnsTheResult) {
  dwtest::App();
  TFormBase owner;
  owner.setGeometry(200, 200, 600, 450);
  owner.show();
  TDialogBase dialog;
  dialog.resize(200, 100);
  bool modal = false;
  QPoint centre;
  QTimer::singleShot(0, [&] {
    modal = QApplication::activeModalWidget() == &dialog;
    centre = dialog.geometry().center();
    dialog.close();  // no result set: Cancel
  });
  EXPECT_FALSE(dialog.Execute(&owner));
  EXPECT_TRUE(modal);
  EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 2);
  EXPECT_EQ(dialog.ModalResult, mrCancel);
  EXPECT_EQ(dialog.parentWidget(), nullptr);  // the owner was lent for the call only

  QTimer::singleShot(0, [&] {
    dialog.ModalResult = mrOk;
    dialog.close();
  });
  EXPECT_TRUE(dialog.Execute(nullptr));
}

class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest() {
    dwtest::App();
    SetDialogHook([this](const TDialogRequest& r) {
      asked = r;
      return answer;
    });
  }
  ~DialogsTest() override { SetDialogHook(nullptr); }
  TDialogRequest asked;
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
};

TEST_F(DialogsTest, MessageBoxDefaultsAndResults) {
  struct Case {
    unsigned buttons;
    TMsgDlgBtn def;
    QMessageBox::StandardButton expected_default;
  } cases[] = {
      {mbYes | mbNo, mbCancel, QMessageBox::Yes},
      {mbYes | mbNo, mbNo, QMessageBox::No},
      {mbOK | mbCancel, mbYes, QMessageBox::Ok},
      {mbRetry | mbCancel, mbIgnore, QMessageBox::Retry},
  };
  for (const Case& c : cases) {
    answer = QMessageBox::No;
    VistaMessageBox(nullptr, "Instruction", "Text", mtConfirmation, c.buttons, c.def);
    EXPECT_EQ(asked.Default, c.expected_default) << c.buttons;
  }
  answer = QMessageBox::No;
  EXPECT_EQ(VistaMessageBox(nullptr, "Delete?", "", mtConfirmation, mbYes | mbNo, mbYes), mrNo);
  EXPECT_EQ(asked.Title, "Confirm");
  EXPECT_EQ(asked.Icon, QMessageBox::Question);
  EXPECT_EQ(asked.Buttons, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No}));

  answer = QMessageBox::Ok;
  EXPECT_EQ(InfoBox(nullptr, "Done"), mrOk);
  EXPECT_EQ(asked.Title, "Information");
  EXPECT_EQ(asked.Instruction, "Done");
}

TEST_F(DialogsTest, TaskDialogIconsAndResults) {
  struct Case {
    int icon;
    QMessageBox::Icon shown;
  } icons[] = {
      {kTaskIconError, QMessageBox::Critical},       {kTaskIconQuestion, QMessageBox::Question},
      {kTaskIconAlarm, QMessageBox::Warning},        {kTaskIconWarning, QMessageBox::Warning},
      {kTaskIconInformation, QMessageBox::Information}, {0, QMessageBox::NoIcon},
  };
  answer = QMessageBox::Ok;
  for (const Case& c : icons) {
    ShowTaskDialog(nullptr, "T", "I", "C", c.icon, tdbOk);
    EXPECT_EQ(asked.Icon, c.shown) << c.icon;
  }
  struct Answer {
    QMessageBox::StandardButton button;
    int result;
  } answers[] = {{QMessageBox::Cancel, 2}, {QMessageBox::Retry, 4}, {QMessageBox::Yes, 6},
                 {QMessageBox::No, 7},     {QMessageBox::Close, 3}, {QMessageBox::Ok, 1}};
  for (const Answer& a : answers) {
    answer = a.button;
    EXPECT_EQ(ShowTaskDialog(nullptr, "Deskwatch update", "I", "C", kTaskIconError,
                             tdbOk | tdbYes | tdbNo | tdbCancel | tdbRetry | tdbClose),
              a.result);
  }
  EXPECT_EQ(asked.Title, "Deskwatch update");
  EXPECT_EQ(asked.Buttons.size(), 6);
}

TEST_F(DialogsTest, AnErrorFromAHandlerIsShownOnce) {
  answer = QMessageBox::Ok;
  int shown = 0;
  SetDialogHook([&](const TDialogRequest& r) {
    asked = r;
    ++shown;
    return QMessageBox::Ok;
  });
  RunGuarded([] { throw std::runtime_error("Cannot read sound file /x.wav"); });
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(asked.Title, "Error");
  EXPECT_EQ(asked.Instruction, "Cannot read sound file /x.wav");
}

}  // namespace
