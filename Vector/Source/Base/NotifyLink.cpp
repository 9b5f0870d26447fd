/*
 * Each link holds (count, partner) pairs; Link records a count of 1 on its own side and 0 on the
 * target's, so Notify reaches only partners this link linked to. Unlink removes both pairs only
 * when both counts are zero. FreeLinks, run once from the destructor, sets destroying_, which
 * stops Link, Unlink and Notify, then tells its own handler and each partner and removes every
 * pair on both sides. Exceptions from partner handlers go to HandleVektException.
 */
#include "NotifyLink.h"

#include "Exceptions.h"
#include "VektUtils.h"

TNotifyLink::TNotifyLink(void* owner) : owner_(owner) {
  if (!owner) throw Exception("Owner must exist");
}

TNotifyLink::~TNotifyLink() {
  // The catch keeps an exception, such as one from its own OnFreeNotify call, which is not
  // wrapped, from leaving the destructor.
  try {
    FreeLinks();
  } catch (const std::exception& e) {
    HandleVektException(e);
  }
}

int TNotifyLink::IndexOf(const TNotifyLink* partner) const {
  for (size_t i = 0; i < pairs_.size(); ++i)
    if (pairs_[i].second == partner) return static_cast<int>(i);
  return -1;
}

int TNotifyLink::CountOf(const TNotifyLink* partner) const {
  int i = IndexOf(partner);
  return i < 0 ? -1 : pairs_[i].first;
}

int TNotifyLink::Link(TNotifyLink* target) {
  if (!target || destroying_ || target->destroying_) return -1;
  int i = IndexOf(target);
  if (i < 0) {
    pairs_.emplace_back(1, target);
    target->pairs_.emplace_back(0, this);
    return 1;
  }
  // Linking again raises only this side's count; the target's count stays as it was.
  return ++pairs_[i].first;
}

int TNotifyLink::Unlink(TNotifyLink* target) {
  if (!target || destroying_) return -1;
  int i = IndexOf(target);
  if (i < 0) return -1;
  // A count of 0 means only the target linked here, so this side has nothing to undo.
  if (pairs_[i].first == 0) return -1;
  int count = --pairs_[i].first;
  if (count == 0) {
    int j = target->IndexOf(this);
    // If A links B twice and B links A once, two unlinks leave A's count at 0, but B still holds
    // (1, A), so both pairs stay.
    if (j >= 0 && target->pairs_[j].first == 0) {
      target->RemovePair(j);
      RemovePair(i);
    }
  }
  return count;
}

int TNotifyLink::Notify(const TNotifyLinkInfo& info) {
  if (destroying_) return 0;
  // Handlers may link, unlink or free partners: walk a snapshot and check
  // each partner is still linked before calling it.
  std::vector<TNotifyLink*> targets;
  for (const auto& [count, partner] : pairs_)
    if (count > 0) targets.push_back(partner);
  int served = 0;
  for (TNotifyLink* partner : targets) {
    int i = IndexOf(partner);
    // An earlier handler may have unlinked or freed this partner; served counts handlers that were
    // called, including ones that threw.
    if (i < 0 || pairs_[i].first <= 0 || partner->destroying_ || !partner->OnNotify) continue;
    ++served;
    try {
      partner->OnNotify(partner, this, info);
    } catch (const std::exception& e) {
      HandleVektException(e);
    }
    // A handler may have started this link's destruction; the walk then stops.
    if (destroying_) break;
  }
  return served;
}

int TNotifyLink::ControlNotify(void* control, uint8_t notify) {
  TNotifyLinkInfo info;
  info.Code = nlcControl;
  info.Item = control;
  info.Notify = notify;
  return Notify(info);
}

int TNotifyLink::PropNotify(void* prop, bool before) {
  TNotifyLinkInfo info;
  info.Code = before ? nlcPropBefore : nlcPropChanged;
  info.Item = prop;
  return Notify(info);
}

void TNotifyLink::FreeLinks() {
  if (freed_) return;
  freed_ = true;
  // destroying_ is set before any handler runs, so Link, Unlink and Notify calls made from
  // handlers return at once.
  destroying_ = true;
  TNotifyLinkInfo info;
  info.Code = nlcFree;
  if (OnFreeNotify) OnFreeNotify(this, nullptr, info);
  while (!pairs_.empty()) {
    TNotifyLink* partner = pairs_.back().second;
    // Only a partner still holding a pair back to this link is told.
    if (partner->IndexOf(this) >= 0) {
      if (partner->OnFreeNotify) {
        try {
          partner->OnFreeNotify(partner, this, info);
        } catch (const std::exception& e) {
          HandleVektException(e);
        }
      }
      int j = partner->IndexOf(this);
      if (j >= 0) partner->RemovePair(j);
    }
    // The handler may have unlinked this pair already.
    int i = IndexOf(partner);
    if (i >= 0) RemovePair(i);
  }
}
