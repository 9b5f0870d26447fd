/*
 * Implements four property kinds whose value names another object of the owner control's panel: a
 * layer, a scheme reference kept as an identifier, a link to a control or one of its properties,
 * and a connector end point registered with the linked control. Each finds its control through its
 * property list; without one it falls back to plain storage or does nothing. TLinkProp listens to
 * its target through its own notify link and caches the link name, rebuilding it when marked stale
 * or when the cross-panel state flips. User-made changes are wrapped in DoBeforeChanged/DoChanged,
 * while the internal SetLink is not.
 */
#include "VektLinkProps.h"

#include <charconv>

#include "Exceptions.h"
#include "VektControl.h"
#include "VektLayers.h"
#include "VektLinkNames.h"
#include "VektPropRefList.h"
#include "VektSchemes.h"

namespace {

// Null when the property has no list or the list's control is not a TVektControl; every
// OwnerControl below answers this.
TVektControl* ControlOf(const TCustomProp* prop) {
  TPropList* list = prop->OwnerList();
  return list ? dynamic_cast<TVektControl*>(list->Control()) : nullptr;
}

// Used in the TLinkPointProp initializer so the base is never built on a list without a control;
// the initializer then casts the list's control without a check.
TPropList* RequireControlList(TPropList* list) {
  if (!list || !dynamic_cast<TVektControl*>(list->Control())) throw Exception("Can't create link prop");
  return list;
}

}  // namespace

// --- TLayerProp ---

TLayerProp::TLayerProp(TPropList* list, const std::string& name) : TStrProp(list, name) { enumerated_ = true; }

TVektControl* TLayerProp::OwnerControl() const { return ControlOf(this); }

// Without an owning control the name is kept as plain text. An empty name clears the layer; an
// unknown name is ignored unless the control has no layer yet and lies in a scheme.
void TLayerProp::SetValue(const std::string& name) {
  TVektControl* control = OwnerControl();
  if (!control) {
    TStrProp::SetValue(name);
    return;
  }
  TVektPanelLink* panel = control->Owner();
  if (!panel) return;
  if (name.empty()) {
    control->SetLayer(nullptr);
    return;
  }
  TVektLayer* layer = panel->Layers() ? panel->Layers()->ByName(name) : nullptr;
  // Example: loading "Old" for a new control inside a scheme, when the panel has no such layer,
  // puts it on the active layer rather than on none.
  if (!layer && !control->Layer() && control->GetParentScheme()) layer = panel->ActiveLayer();
  if (layer) control->SetLayer(layer);
}

// Reads the control's current layer, so the value follows SetLayer calls made elsewhere; empty
// when the control has no layer.
void TLayerProp::GetValue(std::string& s) {
  TVektControl* control = OwnerControl();
  if (!control) {
    TStrProp::GetValue(s);
    return;
  }
  s = control->Layer() ? control->Layer()->GetName() : std::string();
}

// The panel's layer names in order; empty without a control, panel or layers root.
void TLayerProp::GetEnumList(std::vector<std::string>& strings) {
  strings.clear();
  TVektControl* control = OwnerControl();
  TVektLayers* layers = control && control->Owner() ? control->Owner()->Layers() : nullptr;
  if (layers)
    for (int i = 0; i < layers->Count(); ++i) strings.push_back(layers->Children(i)->GetName());
}

// --- TSchemeRefProp ---

TSchemeRefProp::TSchemeRefProp(TPropList* list, const std::string& name) : TCustomProp(list, name) { enumerated_ = true; }

TVektControl* TSchemeRefProp::OwnerControl() const { return ControlOf(this); }

// Starts from the control itself when it is a scheme, else from its parent scheme, and answers
// that scheme's parent only when it is a TVektSchemes; a control outside any scheme yields null.
TVektSchemes* TSchemeRefProp::GetSchemes() {
  TVektControl* control = OwnerControl();
  // A scheme's own reference counts among its siblings.
  TVektControl* scheme = control && control->Is(&TVektCustomScheme::Class) ? control
                         : control                                         ? control->GetParentScheme()
                                                                           : nullptr;
  TVektControl* root = scheme ? scheme->Parent() : nullptr;
  return root && root->Is(&TVektSchemes::Class) ? static_cast<TVektSchemes*>(root) : nullptr;
}

void TSchemeRefProp::GetEnumList(std::vector<std::string>& strings) {
  // The first entry is always empty so that the list offers "no reference"; scheme names follow.
  strings.assign(1, std::string());
  if (TVektSchemes* schemes = GetSchemes())
    for (int i = 0; i < schemes->Count(); ++i) strings.push_back(schemes->Children(i)->GetName());
}

void TSchemeRefProp::GetDisplayValue(std::string& text) {
  TVektCustomScheme* scheme = GetScheme();
  text = scheme ? scheme->GetName() : std::string();
}

// Answers the raw identifier, not the name; 0 means none.
TVektValue TSchemeRefProp::GetPropValue(const std::string&) { return TVektValue(Variant::LongWord(id_)); }

// Integer variants are taken as identifiers directly, even without a schemes root. Otherwise the
// text is tried as a decimal number, then as a scheme name; empty text clears the reference, and
// an unmatched name or a missing root leaves the identifier unchanged.
void TSchemeRefProp::SetPropValue(const std::string&, const TVektValue& value) {
  uint16_t t = value.Scalar.Type();
  if (value.Type != vvtStringList && value.Type != vvtBytes &&
      (t == varInteger || t == varLongWord || t == varInt64 || t == varSmallint || t == varShortInt || t == varByte ||
       t == varWord)) {
    id_ = static_cast<uint32_t>(value.Scalar.AsInt64());
    return;
  }
  TVektSchemes* schemes = GetSchemes();
  if (!schemes || value.Type == vvtStringList || value.Type == vvtBytes) return;
  std::string text = value.Scalar.AsString();
  if (text.empty()) {
    id_ = 0;
    return;
  }
  uint32_t v = 0;
  // For an unsigned target "-1" fails and "12a" stops early, so both fall through to the name
  // search; "12" sets 12.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && end == text.data() + text.size()) {
    id_ = v;
    return;
  }
  for (int i = 0; i < schemes->Count(); ++i)
    if (schemes->Children(i)->GetName() == text) {
      id_ = schemes->Children(i)->GetID();
      return;
    }
}

// Searches the panel's schemes root rather than GetSchemes, so a control outside any scheme still
// resolves its reference; null for 0 or no root.
TVektCustomScheme* TSchemeRefProp::GetScheme() {
  TVektControl* control = OwnerControl();
  TVektPanelLink* panel = control ? control->Owner() : nullptr;
  TVektSchemes* schemes = panel ? panel->Schemes() : nullptr;
  if (id_ == 0 || !schemes) return nullptr;
  for (int i = 0; i < schemes->Count(); ++i)
    if (schemes->Children(i)->GetID() == id_) return static_cast<TVektCustomScheme*>(schemes->Children(i));
  return nullptr;
}

// The host's RefJump gets the first chance; only when it declines is the referenced scheme made
// active. Nothing happens with no reference or no panel.
void TSchemeRefProp::Jump() {
  TVektControl* control = OwnerControl();
  TVektPanelLink* panel = control ? control->Owner() : nullptr;
  if (id_ == 0 || !panel) return;
  if (panel->RefJump(control)) return;
  if (TVektCustomScheme* scheme = GetScheme()) panel->SetActiveScheme(scheme);
}

// --- TLinkProp ---

TLinkProp::TLinkProp(TPropList* list, const std::string& name) : TCustomProp(list, name) {
  // The property's own notify link; its events call the virtual LinkNotify and LinkFree so
  // subclasses see them.
  link_ = std::make_unique<TNotifyLink>(this);
  link_->OnNotify = [this](TNotifyLink* s, TNotifyLink* src, const TNotifyLinkInfo& i) { LinkNotify(s, src, i); };
  link_->OnFreeNotify = [this](TNotifyLink* s, TNotifyLink* src, const TNotifyLinkInfo& i) { LinkFree(s, src, i); };
  // Deferred, so that a saved link name is applied once the whole document has loaded and its
  // target exists.
  SetFlags(Flags() | pfDeferred);
}

// Detaches from the target before link_ is freed, so the target's notify link no longer lists it.
TLinkProp::~TLinkProp() {
  // Plain unlink: the owner may be half gone, so no change protocol here.
  TLinkProp::SetLink(nullptr, nullptr);
  link_.reset();
}

TVektControl* TLinkProp::OwnerControl() const { return ControlOf(this); }

// True only when linked and the target lies in another panel than the owner; the link name then
// differs, so GetLinkName rebuilds on a change.
bool TLinkProp::CrossPanel() const {
  TVektControl* owner = OwnerControl();
  return control_ && owner && control_->Owner() != owner->Owner();
}

// Moves the notify link from the old target (its property when one was linked, else the control)
// to the new one. A property is kept only together with a control. No change protocol here;
// callers wrap it. This class always answers true.
bool TLinkProp::SetLink(TVektControl* control, TCustomProp* prop) {
  TNotifyLink* old = prop_ ? prop_->GetNotifyLink() : control_ ? control_->GetNotifyLink() : nullptr;
  if (old) old->Unlink(link_.get());
  control_ = control;
  prop_ = control ? prop : nullptr;
  TNotifyLink* now = prop_ ? prop_->GetNotifyLink() : control_ ? control_->GetNotifyLink() : nullptr;
  if (now) now->Link(link_.get());
  stale_ = true;
  return true;
}

// An identifier change of the target makes the cached name stale, since names are built from the
// target.
void TLinkProp::LinkNotify(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info) {
  if (info.Code == nlcControl && info.Notify == fnID) stale_ = true;
  if (OnNotify) OnNotify(sender, source, info);
}

void TLinkProp::LinkFree(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info) {
  if (!source) return;  // our own link going away
  // The target is being freed: the link is cleared through the change protocol so listeners see
  // the property become empty.
  if (control_) {
    DoBeforeChanged();
    control_ = nullptr;
    prop_ = nullptr;
    stale_ = true;
    DoChanged();
  }
  if (OnFreeNotify) OnFreeNotify(sender, source, info);
}

// Lazy: after SetLink or an ID change stale_ is set and the next call asks ::GetLinkName; moving
// the owner to another panel flips CrossPanel and also forces a rebuild.
std::string TLinkProp::GetLinkName() {
  bool cross = CrossPanel();
  if (stale_ || cross != cachedCross_) {
    cachedName_ = ::GetLinkName(control_, prop_, cross);
    cachedCross_ = cross;
    stale_ = false;
  }
  return cachedName_;
}

// Parses Name relative to the owner's panel and control, passing the reference list as well while
// the list is resolving. An unparsable name, the same target or a read-only property change
// nothing.
void TLinkProp::SetLinkName(const std::string& name) {
  TVektControl* owner = OwnerControl();
  if (!owner) return;
  TPropList* list = OwnerList();
  TPropRefList* refs = list->IsResolving() ? list->RefList() : nullptr;
  TVektControl* control = nullptr;
  TCustomProp* prop = nullptr;
  if (!ParseLinkName(name, owner->Owner(), control, owner, refs, list->RefList(), prop)) return;
  if ((control == control_ && prop == prop_) || IsReadOnly()) return;
  DoBeforeChanged();
  SetLink(control, prop);
  // The given text is cached, but stale_ makes the next read rebuild it from the new target.
  cachedName_ = name;
  stale_ = true;
  DoChanged();
}

void TLinkProp::SetLinkedControl(TVektControl* control) {
  if ((control == control_ && !prop_) || IsReadOnly()) return;
  DoBeforeChanged();
  SetLink(control, nullptr);
  stale_ = true;
  DoChanged();
}

// Text with no backslash before its first colon gets a leading backslash: "Box1" becomes "\Box1",
// while "Panel\Box1" and empty text pass as typed.
void TLinkProp::SetDisplayValue(const std::string& text) {
  size_t colon = text.find(':');
  size_t slash = text.find('\\');
  bool asIs = text.empty() || (slash != std::string::npos && (colon == std::string::npos || slash < colon));
  SetLinkName(asIs ? text : "\\" + text);
}

TVektValue TLinkProp::GetPropValue(const std::string&) { return TVektValue(Variant(GetLinkName())); }

// List and byte values are ignored; scalars are read as link names.
void TLinkProp::SetPropValue(const std::string&, const TVektValue& value) {
  if (value.Type == vvtStringList || value.Type == vvtBytes) return;
  SetLinkName(value.Scalar.AsString());
}

// --- TLinkPointProp ---

TLinkPointProp::TLinkPointProp(TPropList* list, const std::string& name)
    : TLinkProp(RequireControlList(list), name), ownerControl_(static_cast<TVektControl*>(list->Control())) {}

// A target that is being destroyed is left alone; otherwise the point is withdrawn from its list.
TLinkPointProp::~TLinkPointProp() {
  TVektControl* target = LinkedControl();
  if (target && !(target->State() & csDestroying)) target->RemoveLinkPoint(&point_);
}

// Refuses the current target and the owner control itself, answering false. Otherwise the point
// leaves the old target's list, the base relinks, and the new target gains the point; its document
// rectangle at that moment is kept.
bool TLinkPointProp::SetLink(TVektControl* control, TCustomProp* prop) {
  if (control == LinkedControl() || (control && control == ownerControl_)) return false;
  if (TVektControl* old = LinkedControl()) {
    int i = old->IndexOfLinkPoint(&point_);
    if (i >= 0) old->DeleteLinkPoint(i);
  }
  TLinkProp::SetLink(control, prop);
  if (control) {
    control->AddLinkPoint(&point_);
    targetRect_ = control->GetDocRect();
  }
  return true;
}

// Link point notifications pass on only when the point changed since the last one passed: two in a
// row with the point still at (10,20) forward just the first.
void TLinkPointProp::LinkNotify(TNotifyLink* sender, TNotifyLink* source, const TNotifyLinkInfo& info) {
  if (info.Code == nlcControl && info.Notify == fnLinkPoints) {
    if (point_ == lastPassed_) return;
    lastPassed_ = point_;
  }
  TLinkProp::LinkNotify(sender, source, info);
}

// The before-change step runs with NoHistory set, and the flag is restored before the point
// changes.
void TLinkPointProp::SetLinkPoint(TPoint p) {
  if (p == point_ || IsReadOnly()) return;
  bool saved = NoHistory;
  NoHistory = true;
  DoBeforeChanged();
  NoHistory = saved;
  point_ = p;
  // A linked target announces the move through its own notification; unlinked, the same
  // notification is built by hand and sent to LinkNotify with no source, so listeners react either
  // way.
  if (TVektControl* target = LinkedControl()) {
    target->DoNotify(fnLinkPoints);
  } else {
    TNotifyLinkInfo info;
    info.Code = nlcControl;
    info.Item = ownerControl_;
    info.Notify = fnLinkPoints;
    LinkNotify(Link(), nullptr, info);
  }
  DoChanged();
}
