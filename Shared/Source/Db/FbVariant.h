#pragma once
// The system's Variants in and out of the database layer's values.

#include <string>

#include "FbVar.h"
#include "Variant.h"

// The value for a parameter place of kind Target: a blob takes the
// Variant's text, a Boolean place its truth; Null and Empty pass as Null;
// integers as 64 bits; a date-time as a timestamp where the place takes one,
// else as a number. Raises EVariantError when the Variant has no such form,
// plat::EFbError "Parameter <Label>: cannot pass a value of type <type>" for
// a kind the database cannot take.
plat::FbVar VariantToFb(const Variant& v, plat::FbParamTarget target, const std::string& label);

// A field's value with the Variant kind of its column (Smallint, Integer,
// Int64, Single, Double, Date, Boolean, String or Null).
Variant FbToVariant(const plat::FbVar& v);
