#pragma once
// The monitor's message boxes and questions, all through QMessageBox, and the
// one error display that every event handler's catch uses. Main thread only.
//
// Every dialog's texts go to the debug log. A hook, when set, answers instead
// of a shown box (tests; nothing else sets it).

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>

class QWidget;

// VistaMessageBox types.
enum TMsgDlgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// VistaMessageBox buttons: a set, in this order.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
  mbHelp = 1u << 10,
};

// Results of VistaMessageBox.
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10,
  mrHelp = 11,
};

// ShowTaskDialog common buttons and icons.
enum TTaskDialogButton : unsigned {
  tdbOk = 1,
  tdbYes = 2,
  tdbNo = 4,
  tdbCancel = 8,
  tdbRetry = 16,
  tdbClose = 32,
};
constexpr int kTaskIconInformation = 81;
constexpr int kTaskIconWarning = 84;
constexpr int kTaskIconError = 98;
constexpr int kTaskIconQuestion = 99;
constexpr int kTaskIconAlarm = 107;

// What a dialog asks; the hook sees this and answers with one of Buttons.
struct TDialogRequest {
  QString Title;
  QString Instruction;
  QString Content;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> Buttons;
  QMessageBox::StandardButton Default = QMessageBox::NoButton;
};
using TDialogHook = std::function<QMessageBox::StandardButton(const TDialogRequest&)>;
void SetDialogHook(TDialogHook hook);

// Owner: the given window, or FindOwnerWindow when none. Answers a TModalResult.
int VistaMessageBox(QWidget* owner, const QString& instruction, const QString& text, TMsgDlgType type,
                    unsigned buttons, TMsgDlgBtn default_button, int help_context = 0);
int InfoBox(QWidget* owner, const QString& text, int help_context = 0);

// Icon: one of the kTaskIcon values (others show no icon); Buttons: a set of
// TTaskDialogButton. Answers 2 Cancel, 4 Retry, 6 Yes, 7 No, 3 Close, 1 else.
int ShowTaskDialog(QWidget* owner, const QString& title, const QString& instruction, const QString& content,
                   int icon, unsigned buttons);

// The error display of the event handlers: one error box with the text.
void ShowException(const std::exception& e);
// Runs Handler; an exception from it is shown with ShowException.
void RunGuarded(const std::function<void()>& handler);
