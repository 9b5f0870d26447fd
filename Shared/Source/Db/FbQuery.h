#pragma once
// A prepared statement of the database layer (plat::FbStatement) whose
// parameters and fields are the system's Variants. Keeps the name and the
// include every caller knows.
//
// Not thread-safe; used under the caller's database lock.

#include <string>

#include "FbStatement.h"
#include "Variant.h"

namespace plat {

class FbQuery : public FbStatement {
 public:
  using FbStatement::FbStatement;

  // Every place of the name (case ignored) gets the value; an unknown name
  // raises Exception "Parameter \"NAME\" not found".
  void SetParam(const std::string& name, const Variant& value);
  void SetParam(int index, const Variant& value);

  // A copy of the current row's value; raises EFbError without a row.
  Variant Field(int index) const;
  // Raises Exception "Field \"NAME\" not found" for an unknown name.
  Variant FieldByName(const std::string& name) const;
};

}  // namespace plat
