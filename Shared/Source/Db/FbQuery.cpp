#include "FbQuery.h"

#include <strings.h>

#include "Exceptions.h"
#include "FbVariant.h"

namespace plat {

void FbQuery::SetParam(const std::string& name, const Variant& value) {
  if (!Prepared()) Prepare();
  bool found = false;
  for (int i = 0; i < ParamCount(); ++i) {
    if (strcasecmp(ParamName(i).c_str(), name.c_str()) == 0) {
      SetParamValue(i, VariantToFb(value, ParamTarget(i), name));
      found = true;
    }
  }
  if (!found) throw Exception("Parameter \"" + name + "\" not found");
}

void FbQuery::SetParam(int index, const Variant& value) {
  FbParamTarget target = ParamTarget(index);
  std::string name = ParamName(index);
  SetParamValue(index, VariantToFb(value, target, name.empty() ? std::to_string(index + 1) : name));
}

Variant FbQuery::Field(int index) const { return FbToVariant(FieldValue(index)); }

Variant FbQuery::FieldByName(const std::string& name) const {
  int i = FieldIndex(name);
  if (i < 0) throw Exception("Field \"" + name + "\" not found");
  return Field(i);
}

}  // namespace plat
