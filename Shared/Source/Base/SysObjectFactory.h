#pragma once
// Makes system objects by their type name (the "Service", "Area", ... of the
// record): the classes a service knows are registered once at start-up, then
// the factory is only read, from any thread.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "CustomSysObject.h"

class TSysObjectFactory {
 public:
  using TCreator = std::function<std::unique_ptr<TCustomSysObject>(TCustomSysObject::TCreateKind kind)>;

  // Registers T under its class type name (replacing an earlier class).
  template <class T>
  void Register() {
    Register(T::kTypeName, [](TCustomSysObject::TCreateKind kind) { return TCustomSysObject::Create<T>(kind); });
  }
  void Register(const std::string& typeName, TCreator creator) { creators_[typeName] = std::move(creator); }
  bool Knows(const std::string& typeName) const { return creators_.count(typeName) != 0; }
  // None when no class is registered under TypeName. A clone is made with
  // TCustomSysObject::CreateClone or NewInstance, not here.
  std::unique_ptr<TCustomSysObject> Create(const std::string& typeName,
                                           TCustomSysObject::TCreateKind kind = TCustomSysObject::TCreateKind::Normal) const {
    auto it = creators_.find(typeName);
    if (it == creators_.end()) return nullptr;
    return it->second(kind);
  }

 private:
  std::map<std::string, TCreator> creators_;
};
