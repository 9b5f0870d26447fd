#include "DialogBase.h"

#include <QCloseEvent>
#include <QEventLoop>

#include "VistaDialogs.h"

TDialogBase::TDialogBase(QWidget* owner) : TFormBase(owner) {}

bool TDialogBase::Execute(QWidget* owner) {
  if (loop_ != nullptr) return false;
  QWidget* old_owner = parentWidget();
  Qt::WindowFlags flags = windowFlags();
  QWidget* new_owner = owner != nullptr ? owner : FindOwnerWindow();
  if (new_owner == this) new_owner = nullptr;
  setParent(new_owner, flags | Qt::Dialog);
  CenterOverWindow(new_owner);
  setWindowModality(Qt::ApplicationModal);
  ModalResult = mrCancel;
  QEventLoop loop;
  loop_ = &loop;
  show();
  loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
  setParent(old_owner, flags);
  return ModalResult == mrOk;
}

void TDialogBase::closeEvent(QCloseEvent* event) {
  TFormBase::closeEvent(event);
  if (event->isAccepted() && loop_ != nullptr) loop_->quit();
}
