#pragma once
// Small helpers of the engine: document unit conversions, rectangle and text
// helpers of the document forms, and the engine's clipboard format.

#include <cstdint>
#include <functional>
#include <exception>
#include <string>
#include <string_view>

#include "VektMath.h"
#include "VektTypes.h"

// Document units: 1000 per screen pixel at Scale 100 %.
inline int32_t ScaleValue(int32_t value, int32_t scale) { return MulDiv(value, scale, 100000); }
inline int32_t UnScaleValue(int32_t value, int32_t scale) { return MulDiv(value, 100000, scale); }
// The client pixel of a point Rel units from a control's corner at document
// position Corner, for a paint that puts the corner's pixel at Origin:
// rounded as the absolute position is.
inline int32_t ScaleFromCorner(int32_t rel, int32_t corner, int32_t scale, int32_t origin) {
  return Clamp32(int64_t{MulDivClamped(int64_t{rel} + corner, scale, 100000)} + origin - ScaleValue(corner, scale));
}
inline int32_t PixelToDoc(int32_t value) { return value * 1000; }
inline int32_t DocToPixel(int32_t value) { return value / 1000; }

inline int32_t RectWidth(const TRect& r) { return r.Width(); }
inline int32_t RectHeight(const TRect& r) { return r.Height(); }
// R moved by (DX, DY), each edge saturated into the 32-bit range.
inline TRect OffsetRect(const TRect& r, int64_t dx, int64_t dy) {
  return Rect(ClampedSum(r.Left, dx), ClampedSum(r.Top, dy), ClampedSum(r.Right, dx), ClampedSum(r.Bottom, dy));
}
// Src with Left <= Right and Top <= Bottom.
TRect NormalizeRect(const TRect& src);

// True when S and Keyword agree over the length of the shorter one, so the
// empty text agrees with every keyword.
bool StrBeginsWith(std::string_view s, std::string_view keyword);
// Whether a string value must be written in single quotes: not empty and
// starting with "(" or "{", or holding a character at or below the blank or
// a single quote.
bool NeedsQuotes(std::string_view s);
// The N-th field (from 1) of S split at Delimiter; empty when N < 1 or S has
// fewer fields.
std::string ExtractField(std::string_view s, int n, char delimiter);
// Leading and trailing characters at or below the blank removed.
std::string_view Trim(std::string_view s);
std::string_view TrimLeft(std::string_view s);
std::string_view TrimRight(std::string_view s);

// Two upper-case hexadecimal digits.
std::string ByteToHex(uint8_t b);
// The byte of two digits "0"-"9", "A"-"F" (upper case only); false for any
// other character.
bool HexToByte(char hi, char lo, uint8_t& out);

// General float text, 15 significant digits, always with ".", whatever the
// locale.
std::string FloatToStrDot(double x);
// The inverse; raises EConvertError for a text that is not a float.
double StrDotToFloat(std::string_view s);

// Linear searches; -1 when absent.
int IndexOfPointer(const void* item, const void* const* array, int count);
int IndexOfPointerIn(const void* item, const void* const* array, int from, int till);
// The first position whose value is >= Value, or Count.
int SortedSearch(int32_t value, const int32_t* array, int count);
// Fills Count values; nothing for a null target.
void FillLongs(int32_t value, int32_t* target, int count);

// Where the engine reports an exception that must not end a notification
// walk (the application's exception handler). Defaults to a warning on the
// log; the application may install its own.
void SetVektExceptionHandler(std::function<void(const std::exception&)> handler);
void HandleVektException(const std::exception& e);

// The engine's clipboard format. The system clipboard of the platform is not
// used here: registration only hands out the identifier the panel passes on.
inline constexpr const char* kVektClipboardFormatName = "Vektorion controls";
uint16_t VektClipboardFormat();
