#include "TrayFallback.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TTrayFallback::TTrayFallback(QMenu* menu) {
  setWindowTitle("Deskwatch");
  setWindowFlag(Qt::Tool);
  auto* layout = new QVBoxLayout(this);
  state_ = new QLabel(this);
  hint_ = new QLabel(this);
  balloon_ = new QLabel(this);
  balloon_->setWordWrap(true);
  state_->setObjectName("state");
  hint_->setObjectName("hint");
  balloon_->setObjectName("balloon");
  layout->addWidget(state_);
  layout->addWidget(hint_);
  layout->addWidget(balloon_);
  auto* open = new QPushButton("Open", this);
  open->setObjectName("open");
  connect(open, &QPushButton::clicked, this, &TTrayFallback::Activated);
  layout->addWidget(open);
  // The menu's actions keep their enabled and visible states on the buttons.
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    auto* button = new QPushButton(action->text(), this);
    button->setObjectName(action->objectName());
    auto sync = [button, action] {
      button->setText(action->text());
      button->setEnabled(action->isEnabled());
      button->setVisible(action->isVisible());
    };
    sync();
    connect(action, &QAction::changed, button, sync);
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    layout->addWidget(button);
  }
}

void TTrayFallback::SetState(const QString& state) { state_->setText(state); }
void TTrayFallback::SetHint(const QString& hint) { hint_->setText(hint); }
void TTrayFallback::SetBalloon(const QString& title, const QString& text) {
  balloon_->setText(title.isEmpty() ? text : title + "\n" + text);
}
QString TTrayFallback::State() const { return state_->text(); }
QString TTrayFallback::Hint() const { return hint_->text(); }
QString TTrayFallback::Balloon() const { return balloon_->text(); }
