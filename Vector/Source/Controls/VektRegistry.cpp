/*
 * Keeps a process-wide list of control classes with a lower-case name index, creates controls from
 * saved object blocks, and copies property lines between controls. LoadVektControl takes the class
 * and name from the binary codec's keys or from the text line, creates the control, hands layers
 * and schemes to their panel root and loads it inside a TLoadScope that suspends undo recording.
 * Refused blocks are destroyed and skipped. Classes must be registered before loading; with none,
 * every block is skipped.
 */
#include "VektRegistry.h"

#include <QBuffer>
#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "Exceptions.h"
#include "ScopeGuard.h"
#include "VektBinaryData.h"
#include "VektClone.h"
#include "VektControl.h"
#include "VektFiler.h"
#include "VektGroup.h"
#include "VektHistory.h"
#include "VektLayers.h"
#include "VektLinkNames.h"
#include "VektPicture.h"
#include "VektSchemes.h"
#include "VektUtils.h"

namespace {

struct TRegistry {
  std::vector<const TVektControlClass*> Classes;
  std::unordered_map<std::string, const TVektControlClass*> ByName;  // lower-case names
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Keeps the panel loading, with undo recording off, for a scope.
struct TLoadScope {
  TVektPanelLink* Panel;
  THistory* History;
  // Recording is turned off before loading begins and back on only after loading ends, so nothing
  // done while loading is recorded.
  explicit TLoadScope(TVektPanelLink* panel) : Panel(panel), History(panel ? panel->History() : nullptr) {
    if (History) History->DisableRecording();
    if (Panel) Panel->BeginLoading();
  }
  ~TLoadScope() {
    if (Panel) Panel->EndLoading();
    if (History) History->EnableRecording();
  }
};

}  // namespace

bool RegisterVektControl(const TVektControlClass* controlClass) {
  TRegistry& r = Registry();
  // Duplicates are detected by pointer, so two classes sharing a name both register, yet lookup
  // finds only the first.
  if (!controlClass || std::find(r.Classes.begin(), r.Classes.end(), controlClass) != r.Classes.end()) return false;
  r.Classes.push_back(controlClass);
  r.ByName.emplace(Lower(controlClass->Name), controlClass);  // the first registered name wins
  return true;
}

const TVektControlClass* FindVektControlClass(const std::string& name) {
  auto it = Registry().ByName.find(Lower(name));
  return it == Registry().ByName.end() ? nullptr : it->second;
}

const std::vector<const TVektControlClass*>& VektControlClasses() { return Registry().Classes; }

void ClearVektControlClasses() {
  Registry().Classes.clear();
  Registry().ByName.clear();
}

void RegisterVektBaseClasses() {
  for (const TVektControlClass* c : {&TVektLayer::Class, &TVektScheme::Class, &TVektControl::Class,
                                     &TVektServiceControl::Class, &TVektGroup::Class, &TVektClone::Class})
    RegisterVektControl(c);
  TPictureProp::SetBufferingQuery([](TPictureProp* p, bool& buffered, bool& active) { VektPictureBuffering(p, buffered, active); });
}

TVektControl* LoadVektControl(TVektPanelLink* panel, TVektFiler& filer, TVektControl* parent, bool parentless,
                              const std::string& line) {
  if (VektControlClasses().empty()) {
    filer.SkipBlock();
    return nullptr;
  }
  TLoadScope scope(panel);
  std::string className, name;
  TVektBinaryData* codec = filer.Binary() ? filer.BinaryData() : nullptr;
  if (codec && codec->Command() == vrcObject) {
    name = codec->Key(0);
    className = codec->Key(1);
  } else {
    // The class follows the last colon and the name lies between position 6 and that colon:
    // "object Box1: TVektRect" gives name "Box1" and class "TVektRect". A line without a colon, or
    // one starting with it, is skipped.
    size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      filer.SkipBlock();
      return nullptr;
    }
    className = std::string(Trim(std::string_view(line).substr(colon + 1)));
    name = colon > 6 ? std::string(Trim(std::string_view(line).substr(6, colon - 6))) : std::string();
  }
  const TVektControlClass* cls = FindVektControlClass(className);
  if (!cls) {
    filer.SkipBlock();
    return nullptr;
  }
  TVektControl* control = cls->Create(panel, parent, nullptr);
  bool refused = false, duplicate = false, isLayer = false;
  {
    // Should SetName, AddChild or LoadFromFiler throw, the guard destroys the new control before
    // the exception leaves.
    plat::OnFailure undo("Undoing LoadVektControl", [&] { if (control) control->Destroy(); });
    control->SetName(name);
    isLayer = control->Is(&TVektLayer::Class);
    bool isScheme = control->Is(&TVektCustomScheme::Class);
    TVektControl* root = !panel ? nullptr
                         : isLayer ? static_cast<TVektControl*>(panel->Layers())
                                   : static_cast<TVektControl*>(panel->Schemes());
    if ((isLayer || isScheme) && !control->Parent() && root) root->AddChild(control);
    // Layers and schemes are refused unless their root took them; other controls only when they
    // have no parent and parentless is false. A layer or scheme still without a parent while a
    // root exists was turned away by that root, which the message reports as a duplicate name.
    refused = (isLayer || isScheme) ? control->Parent() != root || !root : !control->Parent() && !parentless;
    duplicate = refused && (isLayer || isScheme) && root && !control->Parent();
    if (!refused) control->LoadFromFiler(filer);
  }
  if (refused) {
    // Freed before the skip: a skip that fails on a cut document leaves no
    // control behind to free again.
    control->Destroy();
    if (duplicate)
      HandleVektException(Exception(std::string(isLayer ? "Layer" : "Scheme") + " \"" + name +
                                    "\" skipped: the document has one of that name already"));
    filer.SkipBlock();
    return nullptr;
  }
  // The creation is recorded as a single undo action by briefly enabling recording inside the
  // scope, so the loaded properties themselves leave no actions.
  if (THistory* h = panel ? panel->History() : nullptr) {
    const THistoryActionClass* cls2 = panel->HistoryClass(vhcControlCreate);
    h->EnableRecording();
    if (cls2) h->RecordAction(cls2, control);
    h->DisableRecording();
  }
  return control;
}

// Without a filer, a filer over an in-memory buffer carries the lines. For a whole control the
// saved first line is read and dropped after the rewind so Dest loads only the properties;
// children's blocks are loaded as they stand.
bool CopyControlProps(TVektControl* source, TVektControl* dest, TVektFiler* filer, bool childrenOnly) {
  if (!source || !dest) return false;
  QByteArray data;
  QBuffer stream(&data);
  std::unique_ptr<TVektFiler> own;
  if (!filer) {
    stream.open(QIODevice::ReadWrite);
    own = std::make_unique<TVektFiler>(&stream);
    filer = own.get();
  }
  if (childrenOnly)
    for (int i = 0; i < source->Count(); ++i) source->Children(i)->SaveToFiler(*filer, "");
  else source->SaveToFiler(*filer, "");
  filer->Rewind();
  std::string first;
  if (!childrenOnly) filer->ReadLine(first);
  dest->LoadFromFiler(*filer);
  return true;
}
