#include "FillPlaces.h"

std::string FillPlaces(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  const std::string_view* next = values.begin();
  for (size_t i = 0; i < text.size(); ++i) {
    bool place = text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 's' || text[i + 1] == 'd');
    if (place && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}
