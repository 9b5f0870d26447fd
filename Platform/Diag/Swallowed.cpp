#include "Swallowed.h"

#include <exception>
#include <mutex>

namespace plat {

namespace {

std::mutex& SinkLock() {
  static std::mutex mu;
  return mu;
}

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void SetSwallowedSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> hold(SinkLock());
  Sink() = std::move(sink);
}

void ReportSwallowed(const std::string& where) noexcept {
  try {
    std::string text;
    try {
      throw;
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
      text = "an exception of an unknown kind";
    }
    std::function<void(const std::string&)> sink;
    {
      std::lock_guard<std::mutex> hold(SinkLock());
      sink = Sink();
    }
    if (sink) sink(where + ": " + text);
  } catch (...) {
    // The sink itself failed: nothing is left to tell.
  }
}

}  // namespace plat
