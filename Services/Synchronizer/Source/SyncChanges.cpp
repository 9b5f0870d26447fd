#include "SyncChanges.h"

#include <memory>

#include "BaseProtocol.h"
#include "Department.h"
#include "GeneralSysObject.h"
#include "ScopeGuard.h"
#include "SyncSystem.h"

namespace {

// True when the entry at the position may be applied; a refused entry is
// skipped. The position is left at the entry (allowed) or after it (refused).
bool CheckEntry(TSysObjectList& list, const TSyncSystem& from, TBufferProtocol& changes,
                const std::function<void(const std::string&)>& refused) {
  int32_t start = changes.Position();
  uint8_t action = changes.ReadByte();
  int32_t id = 0;
  std::string type;
  int owner = -1;
  if (action == olaDeleted) {
    id = changes.ReadInteger();
  } else if (action == oaChanged || action == olaAdded) {
    std::unique_ptr<TGeneralSysObject> probe = TCustomSysObject::Create<TGeneralSysObject>();
    probe->LoadFromBuffer(changes);  // checks the record's frame
    id = probe->ID();
    type = probe->TypeName();
    owner = probe->OwnerServiceID();
  } else {
    changes.SetPosition(start);
    throw EBufferError("Change block: unknown action " + std::to_string(action) + " at offset " +
                       std::to_string(start));
  }
  TCustomSysObject* existing = list.FindById(id);
  bool departmentTarget = existing == nullptr || dynamic_cast<TDepartment*>(existing) != nullptr;
  if (departmentTarget && (action == olaDeleted || (type == TDepartment::kTypeName && owner == 0))) {
    changes.SetPosition(start);
    return true;
  }
  std::string what = existing != nullptr ? existing->GetDisplayName() + " \"" + existing->Name() + "\""
                                         : "a record of type \"" + type + "\"";
  if (refused)
    refused("Change of object " + std::to_string(id) + " (" + what + ") from sync system \"" + from.Name() +
            "\" refused: a synchronization client may change departments only");
  return false;
}

}  // namespace

void ApplySyncChanges(TSysObjectList& list, const TSyncSystem& from, TBufferProtocol& changes, const void* applier,
                      const std::function<void(const std::string& text)>& refused) {
  {
    plat::OnFailure undo("Undoing ApplySyncChanges", [&] { changes.SetSize(0); });
    while (changes.Position() < changes.GetSize()) {
      if (CheckEntry(list, from, changes, refused)) list.ApplyCommandAction(changes, applier);
    }
  }
  changes.SetSize(0);
}
