#include "ZelKorStack.h"

#include <mutex>

#include "WinsockErrors.h"

namespace {
std::mutex g_mu;
plat::AcceptFilter g_filter;  // guarded by g_mu
}  // namespace

std::string TZelKorStack::ErrorText(int code) { return plat::SocketErrorText(code); }

std::string TZelKorStack::CompactText(const std::string& text) { return plat::CompactSocketErrorText(text); }

void TZelKorStack::SetAcceptFilter(plat::AcceptFilter filter) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_filter = std::move(filter);
}

plat::AcceptFilter TZelKorStack::AcceptFilter() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_filter;
}
