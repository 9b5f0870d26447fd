#include "CIDEventCodes.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace cidcodes {

namespace {

// Ranges of codes written as their decimal digits (130 stands for 0x130).
std::vector<uint16_t> Ranges(std::initializer_list<std::pair<int, int>> ranges) {
  auto code = [](int digits) {
    return static_cast<uint16_t>((digits / 100) * 0x100 + (digits / 10 % 10) * 0x10 + digits % 10);
  };
  std::vector<uint16_t> out;
  for (const auto& [first, last] : ranges)
    for (int d = first; d <= last; ++d) out.push_back(code(d));
  return out;
}

}  // namespace

const std::vector<uint16_t>& Alarm() {
  static const std::vector<uint16_t> table =
      Ranges({{100, 102}, {110, 118}, {120, 125}, {130, 147}, {150, 159}, {161, 163}});
  return table;
}

const std::vector<uint16_t>& Trouble() {
  static const std::vector<uint16_t> table = Ranges({{200, 206}, {300, 313}, {320, 327}, {330, 339}, {341, 344},
                                                      {350, 357}, {370, 378}, {380, 389}, {391, 393}, {622, 624},
                                                      {626, 626}});
  return table;
}

const std::vector<uint16_t>& TestMode() {
  static const std::vector<uint16_t> table = Ranges({{601, 608}, {611, 615}});
  return table;
}

const std::vector<uint16_t>& OpenClose() {
  static const std::vector<uint16_t> table = Ranges({{400, 409}});
  return table;
}

const std::vector<uint16_t>& Test() {
  static const std::vector<uint16_t> table = Ranges({{602, 602}, {608, 608}});
  return table;
}

bool CodeInList(const std::vector<uint16_t>& table, uint16_t code) {
  return std::find(table.begin(), table.end(), code) != table.end();
}

}  // namespace cidcodes
