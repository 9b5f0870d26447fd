#include "ServiceCommander.h"

uint8_t TServiceCommander::NextId() {
  uint32_t n = counter_.fetch_add(1);
  return static_cast<uint8_t>(n % 255 + 1);
}
