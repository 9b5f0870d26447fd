#include "VistaDialogs.h"

#include <QApplication>
#include <QPushButton>

#include "Debug.h"
#include "FormBase.h"

namespace {

TDialogHook& Hook() {
  static TDialogHook hook;
  return hook;
}

QMessageBox::StandardButton Ask(QWidget* owner, const TDialogRequest& r) {
  DebugWriteFmt("Dialog \"%s\": %s / %s", r.Title.toUtf8().constData(), r.Instruction.toUtf8().constData(),
                r.Content.toUtf8().constData());
  if (Hook()) return Hook()(r);
  QMessageBox box(owner != nullptr ? owner : FindOwnerWindow());
  box.setWindowTitle(r.Title);
  box.setText(r.Instruction);
  box.setInformativeText(r.Content);
  box.setIcon(r.Icon);
  QMessageBox::StandardButtons set;
  for (QMessageBox::StandardButton b : r.Buttons) set |= b;
  box.setStandardButtons(set);
  if (r.Default != QMessageBox::NoButton) box.setDefaultButton(r.Default);
  int answer = box.exec();
  // Closing the box without a button counts as its escape button.
  return static_cast<QMessageBox::StandardButton>(answer);
}

struct TButtonMap {
  unsigned Flag;
  QMessageBox::StandardButton Qt;
  int Result;
};
constexpr TButtonMap kMsgButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},           {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},              {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},     {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},  {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll}, {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrHelp},
};
constexpr TButtonMap kTaskButtons[] = {
    {tdbOk, QMessageBox::Ok, 1},       {tdbYes, QMessageBox::Yes, 6},     {tdbNo, QMessageBox::No, 7},
    {tdbCancel, QMessageBox::Cancel, 2}, {tdbRetry, QMessageBox::Retry, 4}, {tdbClose, QMessageBox::Close, 3},
};

}  // namespace

void SetDialogHook(TDialogHook hook) { Hook() = std::move(hook); }

int VistaMessageBox(QWidget* owner, const QString& instruction, const QString& text, TMsgDlgType type,
                    unsigned buttons, TMsgDlgBtn default_button, int /*help_context*/) {
  static const char* const kCaptions[] = {"Warning", "Error", "Information", "Confirm"};
  static const QMessageBox::Icon kIcons[] = {QMessageBox::Warning, QMessageBox::Critical,
                                             QMessageBox::Information, QMessageBox::Question,
                                             QMessageBox::NoIcon};
  TDialogRequest r;
  r.Title = type == mtCustom ? QApplication::applicationName() : QString(kCaptions[type]);
  r.Instruction = instruction;
  r.Content = text;
  r.Icon = kIcons[type];
  for (const TButtonMap& m : kMsgButtons)
    if ((buttons & m.Flag) != 0 && !r.Buttons.contains(m.Qt)) r.Buttons.push_back(m.Qt);
  unsigned def = (buttons & default_button) != 0 ? unsigned{default_button}
                 : (buttons & mbOK) != 0         ? unsigned{mbOK}
                 : (buttons & mbYes) != 0        ? unsigned{mbYes}
                                                 : unsigned{mbRetry};
  for (const TButtonMap& m : kMsgButtons)
    if (m.Flag == def && (buttons & def) != 0) r.Default = m.Qt;
  QMessageBox::StandardButton answer = Ask(owner, r);
  for (const TButtonMap& m : kMsgButtons)
    if (m.Qt == answer) return m.Result;
  return mrCancel;
}

int InfoBox(QWidget* owner, const QString& text, int help_context) {
  return VistaMessageBox(owner, text, QString(), mtInformation, mbOK, mbOK, help_context);
}

int ShowTaskDialog(QWidget* owner, const QString& title, const QString& instruction, const QString& content,
                   int icon, unsigned buttons) {
  TDialogRequest r;
  r.Title = title;
  r.Instruction = instruction;
  r.Content = content;
  switch (icon) {
    case kTaskIconInformation: r.Icon = QMessageBox::Information; break;
    case kTaskIconWarning:
    case kTaskIconAlarm: r.Icon = QMessageBox::Warning; break;
    case kTaskIconError: r.Icon = QMessageBox::Critical; break;
    case kTaskIconQuestion: r.Icon = QMessageBox::Question; break;
    default: r.Icon = QMessageBox::NoIcon; break;
  }
  for (const TButtonMap& m : kTaskButtons)
    if ((buttons & m.Flag) != 0) r.Buttons.push_back(m.Qt);
  if (r.Buttons.isEmpty()) r.Buttons.push_back(QMessageBox::Ok);
  QMessageBox::StandardButton answer = Ask(owner, r);
  for (const TButtonMap& m : kTaskButtons)
    if (m.Qt == answer) return m.Result;
  return 1;
}

void ShowException(const std::exception& e) {
  VistaMessageBox(nullptr, QString::fromUtf8(e.what()), QString(), mtError, mbOK, mbOK);
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowException(e);
  }
}
