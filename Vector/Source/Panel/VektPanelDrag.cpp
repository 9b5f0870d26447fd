// Drag and drop of controls between panels: the selection travels as copies
// in a group held by a drag object; the window library's drag carries only
// a token naming that object, so only panels of this process exchange
// controls.

#include <QBuffer>
#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <atomic>
#include <unordered_map>

#include "VektScopes.h"
#include "VektDragObject.h"
#include "VektFiler.h"
#include "VektGroup.h"
#include "VektHistory.h"
#include "VektPanel.h"
#include "VektPanelHistory.h"
#include "VektPanelTools.h"
#include "VektSchemes.h"
#include "VektTreeWalk.h"
#include "VektUtils.h"
#include "VektValueProps.h"

namespace {

// The drags alive in this process, by token.
std::unordered_map<quint64, TVektDragObject*>& Drags() {
  static std::unordered_map<quint64, TVektDragObject*> drags;
  return drags;
}

quint64 TokenOf(TVektDragObject* drag) {
  for (const auto& [token, d] : Drags())
    if (d == drag) return token;
  static quint64 next = 1;
  quint64 token = next++;
  Drags()[token] = drag;
  return token;
}

void Forget(TVektDragObject* drag) {
  for (auto it = Drags().begin(); it != Drags().end(); ++it)
    if (it->second == drag) {
      Drags().erase(it);
      return;
    }
}

}  // namespace

TVektDragObject* TVektPanelTools::BeginDragSelection(int x, int y) {
  if (panel_->SelectedCount() == 0) return nullptr;
  QByteArray data;
  {
    QBuffer out(&data);
    out.open(QIODevice::WriteOnly);
    std::unique_ptr<TVektFiler> filer = panel_->CreateFiler(&out, ppCopy, false);
    bool binary = panel_->SaveAsBinary;
    panel_->SaveAsBinary = false;
    TFinally restore{[&] { panel_->SaveAsBinary = binary; }};
    panel_->SaveToFiler(*filer, 1);
  }
  TRect bounds = SelectionBounds();
  THistory* h = panel_->History();
  h->DisableRecording();
  TFinally enable{[h] { h->EnableRecording(); }};
  auto* group = TVektControl::New<TVektGroup>(panel_);
  group->SetID(0);
  group->IDProp()->SetFlags(group->IDProp()->Flags() | pfReadOnly);
  try {
    {
      // The copies load where the originals are, so that the links among
      // them resolve with their link points in place (a paste's relinking).
      QBuffer in(&data);
      in.open(QIODevice::ReadOnly);
      TVektFiler filer(&in);
      panel_->BeginLoading();
      TFinally endLoading{[this] { panel_->EndLoading(); }};
      std::string line;
      while (filer.ReadLine(line)) {
        if (StrBeginsWith(line, "end")) break;
        if (StrBeginsWith(line, "object")) panel_->LoadControl(filer, group, true, line);
      }
    }
    // Then they become relative to the selection's top-left, and the group
    // takes its place there: the linked controls carry their link points
    // both ways, so every end stays on its control.
    group->BeginGroupUpdate();
    TFinally endUpdate{[group] { group->EndGroupUpdate(); }};
    for (int i = 0; i < group->Count(); ++i) {
      TVektControl* c = group->Children(i);
      c->BeginUpdate();
      TFinally end{[c] { c->EndUpdate(); }};
      c->SetLeft(c->GetLeft() - bounds.Left);
      c->SetTop(c->GetTop() - bounds.Top);
    }
    group->SetDocRect(bounds);
  } catch (...) {
    group->Destroy();
    throw;
  }
  // The copies have no identity until they land.
  TPassControlRec rec;
  for (TVektControl* c = BeginPassControl(group, rec); c; c = NextPassControl(rec, false))
    if (c != group) c->SetID(0);
  group->SetName("DragGroup");
  TPoint p = ToDoc(x, y);
  return new TVektDragObject(group, Point(p.X - bounds.Left, p.Y - bounds.Top), panel_);
}

TVektDragObject* TVektPanelTools::StartDrag(int x, int y) {
  if (!OnStartDrag) return BeginDragSelection(x, y);
  TVektDragObject* drag = nullptr;
  OnStartDrag(panel_, drag);
  return drag;
}

void TVektPanelTools::DragOver(TVektDragObject* drag, int x, int y) {
  if (!drag || !drag->Control()) return;
  drag->DragTo(panel_, x, y);
  if (drag->Control()->Owner() == panel_ && drag->Control()->Parent()) SelectOnly(drag->Control());
}

void TVektPanelTools::DragLeave(TVektDragObject* drag) {
  if (!drag || !drag->Control()) return;
  if (drag->Control()->Owner() == panel_) Unselect(drag->Control());
  drag->DragLeave();
}

bool TVektPanelTools::Drop(TVektDragObject* drag, int x, int y) {
  if (!drag || !drag->Control()) return false;
  drag->DragTo(panel_, x, y);
  TVektGroup* group = drag->Control();
  if (group->Owner() != panel_ || !group->Parent()) return false;
  THistory* h = panel_->History();
  {
    h->DisableRecording();
    TFinally enable{[h] { h->EnableRecording(); }};
    TPassControlRec rec;
    for (TVektControl* c = BeginPassControl(group, rec); c; c = NextPassControl(rec, false))
      if (c->GetID() == 0) panel_->AssignNewID(c);
    SelectOnly(group);
    drag->Release();
    UngroupSelected();
  }
  if (auto* ph = dynamic_cast<TVektPanelHistory*>(h)) ph->RecordSelectedCreated();
  return true;
}

std::unique_ptr<QMimeData> TVektPanelTools::DragMimeData(TVektDragObject* drag) {
  auto data = std::make_unique<QMimeData>();
  QByteArray token = QByteArray::number(QCoreApplication::applicationPid()) + ":" + QByteArray::number(TokenOf(drag));
  data->setData(kDragMimeType, token);
  return data;
}

TVektDragObject* TVektPanelTools::DragOfMimeData(const QMimeData* data) {
  if (!data || !data->hasFormat(kDragMimeType)) return nullptr;
  QList<QByteArray> parts = data->data(kDragMimeType).split(':');
  bool okPid = false, okToken = false;
  if (parts.size() != 2 || parts[0].toLongLong(&okPid) != QCoreApplication::applicationPid() || !okPid) return nullptr;
  auto it = Drags().find(parts[1].toULongLong(&okToken));
  return okToken && it != Drags().end() ? it->second : nullptr;
}

void TVektPanelTools::StartWindowDrag(int x, int y) {
  SetToolMode(idleMode_);
  TVektDragObject* drag = StartDrag(x, y);
  if (!drag) return;
  // The selection leaves only when copies travel with the drag: a host's
  // drag without them must not lose it.
  if (drag->Control()) DeleteSelected();
  auto* qdrag = new QDrag(panel_->viewport());
  qdrag->setMimeData(DragMimeData(drag).release());
  qdrag->exec(Qt::CopyAction | Qt::MoveAction);
  EndDrag(drag);
}

void TVektPanelTools::EndDrag(TVektDragObject* drag) {
  if (!drag) return;
  Forget(drag);
  drag->Finished();
}
