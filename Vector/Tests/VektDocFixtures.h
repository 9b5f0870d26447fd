#pragma once
// Hand-written documents of both forms for the filer and codec tests. The
// binary fixture is spelled record by record, key by key, as the writer must
// produce it; the text fixture is what it reads back as.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixture {

inline std::string LE(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
inline std::string U16(uint16_t v) { return LE(v, 2); }
inline std::string U32(uint32_t v) { return LE(v, 4); }
inline std::string I64(int64_t v) { return LE(static_cast<uint64_t>(v), 8); }
inline std::string F32(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return U32(b);
}
inline std::string F64(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return LE(b, 8);
}

// A key carrying its text, with the narrowest length width.
inline std::string T(const std::string& text) {
  if (text.size() < 256) return std::string(1, '\x01') + LE(text.size(), 1) + text;
  if (text.size() <= 65535) return std::string(1, '\x02') + LE(text.size(), 2) + text;
  return std::string(1, '\x03') + LE(text.size(), 4) + text;
}
// A key naming a dictionary entry.
inline std::string I(uint32_t index) {
  if (index < 256) return std::string(1, '\x05') + LE(index, 1);
  if (index <= 65535) return std::string(1, '\x06') + LE(index, 2);
  return std::string(1, '\x07') + LE(index, 4);
}
inline std::string Rec(uint16_t command, std::initializer_list<std::string> keys = {}, const std::string& value = {}) {
  std::string k;
  for (const std::string& key : keys) k += key;
  return U16(command) + U16(static_cast<uint16_t>(keys.size())) + U32(static_cast<uint32_t>(8 + k.size() + value.size())) + k + value;
}
inline std::string Val(uint32_t type, const std::string& payload = {}) { return U32(type) + payload; }

inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

inline std::string LongNote() {
  std::string s;
  while (s.size() < 300) s += "a long note ";
  return s.substr(0, 300);
}

inline std::string DataBytes() {
  std::string s;
  for (int i = 0; i < 40; ++i) s.push_back(static_cast<char>(i * 7 + 1));
  return s;
}

// Dictionary after each new text, for the index keys below:
// 1 Plan, 2 Version, 3 Base, 4 TVektLayer, 5 Visible, 6 Scheme1, 7 TVektScheme,
// 8 Box 1, 9 TVektBox, 10 Small ... 19 Total, 20 Hint.
inline std::string BinaryPlan() {
  std::string items = U32(3) + U32(10) + "first line" + U32(4) + "it's" + U32(0);
  return std::string("vektbinary\r\n") +
         Rec(1, {T("Plan")}) +
         Rec(5, {T("Version")}, Val(3, U32(3))) +
         Rec(4, {T("Base"), T("TVektLayer")}) +
         Rec(5, {T("Visible")}, Val(11, U32(0xFFFFFFFF))) +
         Rec(7) +
         Rec(4, {T("Scheme1"), T("TVektScheme")}) +
         Rec(4, {T("Box 1"), T("TVektBox")}) +
         Rec(5, {T("Small")}, Val(2, U16(static_cast<uint16_t>(-7)))) +
         Rec(5, {T("Ratio")}, Val(4, F32(0.25f))) +
         Rec(5, {T("Angle")}, Val(5, F64(12.5))) +
         Rec(5, {T("Price")}, Val(6, I64(123450))) +
         Rec(5, {T("Stamp")}, Val(7, F64(45000.5))) +
         Rec(5, {T("Tiny")}, Val(16, LE(static_cast<uint8_t>(-3), 1))) +
         Rec(5, {T("Level")}, Val(17, LE(200, 1))) +
         Rec(5, {T("Port")}, Val(18, U16(60000))) +
         Rec(5, {T("Serial")}, Val(19, U32(4000000000u))) +
         Rec(5, {T("Total")}, Val(20, I64(-9000000000LL))) +
         Rec(5, {T("Hint"), T("two words")}, Val(256, U32(1))) +
         Rec(5, {T("Anchors"), T("[akLeft,akTop]")}, Val(256, U32(1))) +
         Rec(5, {T("Caption"), I(0)}, Val(256, U32(1))) +
         Rec(5, {T("Note"), T(LongNote())}, Val(256, U32(1))) +
         Rec(5, {T("Lines")}, Val(512, items)) +
         Rec(5, {T("Empty")}, Val(512)) +
         Rec(5, {T("Data")}, Val(513, DataBytes())) +
         Rec(5, {T("NoData")}, Val(513)) +
         Rec(5, {T("Nothing")}, Val(1)) +
         Rec(6, {T("Brush")}) +
         Rec(5, {T("Color")}, Val(3, U32(16711680))) +
         Rec(7) +
         Rec(7) +
         Rec(4, {T("Box 2"), I(9)}) +
         Rec(5, {I(20), T("plain")}, Val(256, U32(1))) +
         Rec(7) +
         Rec(7) +
         Rec(7) +
         Rec(9);
}

inline std::string TextPlan() {
  std::string hex1, hex2;
  const std::string data = DataBytes();
  static const char* digits = "0123456789ABCDEF";
  for (size_t i = 0; i < data.size(); ++i) {
    std::string& h = i < 32 ? hex1 : hex2;
    h += digits[static_cast<uint8_t>(data[i]) >> 4];
    h += digits[static_cast<uint8_t>(data[i]) & 15];
  }
  return Lines({
      "document Plan",
      "  Version = 3",
      "  object Base: TVektLayer",
      "    Visible = True",
      "  end",
      "  object Scheme1: TVektScheme",
      "    object Box 1: TVektBox",
      "      Small = -7",
      "      Ratio = 0.25",
      "      Angle = 12.5",
      "      Price = 12.345",
      "      Stamp = 45000.5",
      "      Tiny = -3",
      "      Level = 200",
      "      Port = 60000",
      "      Serial = 4000000000",
      "      Total = -9000000000",
      "      Hint = 'two words'",
      "      Anchors = [akLeft,akTop]",
      "      Caption = ",
      "      Note = '" + LongNote() + "'",
      "      Lines = (",
      "        'first line'",
      "        'it's'",
      "        '' )",
      "      Empty = ( )",
      "      Data = {",
      "        " + hex1,
      "        " + hex2 + " }",
      "      NoData = { }",
      "      Nothing = ",
      "      property Brush",
      "        Color = 16711680",
      "      end",
      "    end",
      "    object Box 2: TVektBox",
      "      Hint = plain",
      "    end",
      "  end",
      "end",
  });
}

}  // namespace fixture
