#include "ExceptionClass.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "Exceptions.h"

std::string ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && readable) ? readable : mangled;
  std::free(readable);
  return name;
}

std::string ExceptionMessage(const std::exception& e) {
  if (const auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

std::string MessageWithoutBugCheck(const std::exception& e) {
  std::string m = ExceptionMessage(e);
  const std::string prefix = "BUGCHECK: ";
  if (m.compare(0, prefix.size(), prefix) == 0) m.erase(0, prefix.size());
  return m;
}
