#pragma once
// Property values that name other objects, held while a document loads and
// applied once all of it is there, with the identifier renumbering of that
// load (old identifier -> new). Owned by the panel that loads.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "IdPool.h"
#include "VektValue.h"

class TCustomProp;

class TPropRefList {
 public:
  static constexpr size_t kMaxSubPropName = 255;

  TPropRefList() = default;
  TPropRefList(const TPropRefList&) = delete;
  TPropRefList& operator=(const TPropRefList&) = delete;

  // Appends a pending entry; SubPropName is cut to 255 characters.
  void AddRef(TCustomProp* prop, const std::string& subPropName, TVektValue value);
  void RemoveProp(TCustomProp* prop);
  // False when either is 0 or OldId is mapped already; equal identifiers
  // mark NewId as kept.
  bool AddIdMapping(uint32_t oldId, uint32_t newId);
  // OldId when kept, else its new identifier, else 0.
  uint32_t TranslateId(uint32_t oldId) const;
  // Applies every pending entry from the last to the first (each inside its
  // list's BeginResolve/EndResolve), then forgets the identifiers.
  void ResolveAll();
  // Drops every entry unapplied and forgets the identifiers.
  void Clear();
  size_t Count() const { return pending_.size(); }

 private:
  struct TEntry {
    TCustomProp* Prop;
    std::string SubPropName;
    TVektValue Value;
  };
  std::vector<TEntry> pending_;
  TIdPool kept_;
  std::unordered_map<uint32_t, uint32_t> map_;
};
