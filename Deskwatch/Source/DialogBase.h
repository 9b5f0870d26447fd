#pragma once
// A form shown modally by Execute. Main thread only.

#include "FormBase.h"

class QEventLoop;

class TDialogBase : public TFormBase {
  Q_OBJECT

 public:
  explicit TDialogBase(QWidget* owner = nullptr);

  // Shows the dialog application-modal, centred over Owner (FindOwnerWindow
  // when none), until it closes; true when it closed with ModalResult OK (1).
  // Owner is the dialog's owner for the time of the call only.
  virtual bool Execute(QWidget* owner = nullptr);
  bool Executing() const { return loop_ != nullptr; }

  // Cancel (2) when the dialog is shown; set by the dialog before it closes.
  int ModalResult = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QEventLoop* loop_ = nullptr;
};
