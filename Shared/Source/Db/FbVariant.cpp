#include "FbVariant.h"

#include "FbError.h"

plat::FbVar VariantToFb(const Variant& v, plat::FbParamTarget target, const std::string& label) {
  using plat::FbVar;
  if (v.IsClear()) return FbVar::Null();
  if (target == plat::FbParamTarget::kBlob) return FbVar::String(v.AsString());
  if (target == plat::FbParamTarget::kBoolean) return FbVar::Boolean(v.AsBoolean());
  switch (v.Type()) {
    case varBoolean:
      return FbVar::Boolean(v.AsBoolean());
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return FbVar::Integer(FbVar::kInt64, v.AsInt64());
    case varDate:
      if (target == plat::FbParamTarget::kDateTime) return FbVar::Float(FbVar::kDate, v.AsDouble());
      break;
    default:
      break;
  }
  if (v.IsNumeric()) return FbVar::Float(FbVar::kDouble, v.AsDouble());
  if (v.IsString()) return FbVar::String(v.AsString());
  throw plat::EFbError("Parameter " + label + ": cannot pass a value of type " + Variant::TypeName(v.Type()));
}

Variant FbToVariant(const plat::FbVar& v) {
  using plat::FbVar;
  switch (v.kind) {
    case FbVar::kNull: return Variant::Null();
    case FbVar::kBoolean: return Variant(v.i != 0);
    case FbVar::kSmallint: return Variant::Smallint(static_cast<int16_t>(v.i));
    case FbVar::kInteger: return Variant(static_cast<int32_t>(v.i));
    case FbVar::kInt64: return Variant(v.i);
    case FbVar::kSingle: return Variant::Single(static_cast<float>(v.d));
    case FbVar::kDouble: return Variant(v.d);
    case FbVar::kDate: return Variant::Date(v.d);
    case FbVar::kString: return Variant(v.s);
  }
  return Variant::Null();
}
