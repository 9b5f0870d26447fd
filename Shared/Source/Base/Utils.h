#pragma once
// Small helpers every deliverable carries: change-tracking assignments for the
// configuration readers, Variant conversions for the journal and the services,
// string splitting and joining, and thread names.

#include <cstdint>
#include <string>
#include <vector>

#include "Variant.h"

using TArrayOfString = std::vector<std::string>;

// Field := Value when they differ, and then Changed := True. Changed is never
// reset, so one flag can collect the changes of a whole configuration read.
void SetIfChangedDouble(bool& changed, double& field, double value);
void SetIfChangedInt(bool& changed, int32_t& field, int32_t value);
void SetIfChangedBool(bool& changed, uint8_t& field, uint8_t value);
void SetIfChangedBool(bool& changed, bool& field, bool value);

// An empty S gives Null; otherwise S cut to its first MaxLen bytes, as a string.
void StrToVarTrunc(const std::string& s, int32_t max_len, Variant& v);
// An empty S gives Null; otherwise S as a string (no length limit).
void StrToVarNull(const std::string& s, Variant& v);
// Default when V is Null, else V as an integer (raises EVariantError when it
// cannot be converted).
int32_t VarToIntDef(const Variant& v, int32_t def);

// Splits Text at every Delimiter. MaxParts 0 and 1 mean no limit; with k >= 2
// there are at most k parts and the last holds the unsplit rest. An empty
// Text or a negative MaxParts gives no parts; an empty Delimiter gives Text.
void SplitString(const std::string& delimiter, const std::string& text, int32_t max_parts,
                 TArrayOfString& parts);

inline int32_t IfThenInt(bool condition, int32_t a, int32_t b) { return condition ? a : b; }

// Value with bit number Bit (0..15) set when On, cleared otherwise. A bit
// outside 0..15 raises EDisplayError.
uint16_t SetWordBit(uint16_t value, int bit, bool on);

// S := Add when S is empty; S + Add when S already ends with Sep; else
// S + Sep + Add.
void AppendWithSeparator(std::string& s, const std::string& add, const std::string& sep);

// Names the calling thread for debuggers and tools such as top. Names longer
// than the system's 15 characters are cut.
void SetThreadName(const std::string& name);

// The absolute path of the running executable ("" when it cannot be read).
std::string ExecutablePath();
// The running executable's file name, extension included.
std::string ExecutableName();
