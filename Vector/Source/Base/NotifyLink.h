#pragma once
// Reference-counted notification links: controls, properties and property
// lists tell each other of changes and of their destruction through them.
// A relation is recorded on both sides: when A links to B, A holds (n, B)
// with n >= 1 links made, and B holds (m, A) with m >= 0. GUI thread only.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

enum TNotifyLinkCode : uint8_t { nlcFree = 1, nlcPropBefore = 2, nlcPropChanged = 3, nlcControl = 4 };

struct TNotifyLinkInfo {
  uint8_t Code = 0;
  // The property (codes 2 and 3) or the control (code 4).
  void* Item = nullptr;
  // The control notification for code 4.
  uint8_t Notify = 0;
};

class TNotifyLink {
 public:
  using TEvent = std::function<void(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info)>;

  // Owner must not be null ("Owner must exist"); the owner frees the link.
  explicit TNotifyLink(void* owner);
  // Runs FreeLinks.
  ~TNotifyLink();
  TNotifyLink(const TNotifyLink&) = delete;
  TNotifyLink& operator=(const TNotifyLink&) = delete;

  void* Owner() const { return owner_; }
  bool Destroying() const { return destroying_; }
  int IndexOf(const TNotifyLink* partner) const;
  // This side's count towards Partner, or -1 when not a partner.
  int CountOf(const TNotifyLink* partner) const;
  int PartnerCount() const { return static_cast<int>(pairs_.size()); }

  // The new count, or -1 for a null target or while being destroyed.
  int Link(TNotifyLink* target);
  // The new count, or -1 for a null or unknown target or while being
  // destroyed; both pairs go when neither side links any more.
  int Unlink(TNotifyLink* target);
  // Sends Info to every partner linked to; the number of partners whose
  // OnNotify ran. A handler's exception goes to HandleVektException and the
  // walk goes on.
  int Notify(const TNotifyLinkInfo& info);
  int ControlNotify(void* control, uint8_t notify);
  int PropNotify(void* prop, bool before);
  // The destruction protocol: tells itself, then every partner, and leaves no
  // partner referring to this link. Runs once.
  void FreeLinks();

  // Notifications from partners that link to this link.
  TEvent OnNotify;
  // Free notifications: its own destruction (source null) and any partner's.
  TEvent OnFreeNotify;

 private:
  void RemovePair(int index) { pairs_.erase(pairs_.begin() + index); }

  std::vector<std::pair<int, TNotifyLink*>> pairs_;
  void* owner_;
  bool destroying_ = false;
  bool freed_ = false;
};
