#include "Clock.h"

#include <atomic>
#include <thread>

namespace plat {
namespace {

using Steady = std::chrono::steady_clock;

struct State {
  std::mutex mu;
  Steady::time_point real_base = Steady::now();
  double virtual_base_ms = 0;  // sped-up milliseconds at real_base
  double speed = 1.0;
};

State& S() {
  static State s;
  return s;
}

std::atomic<double> g_speed{1.0};
std::atomic<int64_t> g_tick_offset{0};

double VirtualMs() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  double real_ms = std::chrono::duration<double, std::milli>(Steady::now() - s.real_base).count();
  return s.virtual_base_ms + real_ms * s.speed;
}

}  // namespace

uint64_t Clock::Milliseconds() { return static_cast<uint64_t>(VirtualMs()); }

uint32_t Clock::TickCount() {
  return static_cast<uint32_t>(Milliseconds() + static_cast<uint64_t>(g_tick_offset.load()));
}

std::chrono::nanoseconds Clock::ToReal(uint32_t ms) {
  double real_ns = static_cast<double>(ms) * 1e6 / g_speed.load();
  return std::chrono::nanoseconds(static_cast<int64_t>(real_ns));
}

void Clock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(ToReal(ms)); }

void Clock::SetSpeed(double factor) {
  if (factor <= 0) factor = 1.0;
  State& s = S();
  std::lock_guard<std::mutex> lock(s.mu);
  Steady::time_point now = Steady::now();
  double real_ms = std::chrono::duration<double, std::milli>(now - s.real_base).count();
  s.virtual_base_ms += real_ms * s.speed;
  s.real_base = now;
  s.speed = factor;
  g_speed.store(factor);
}

double Clock::Speed() { return g_speed.load(); }

void Clock::SetTickBase(uint32_t tick) {
  uint32_t now = static_cast<uint32_t>(Milliseconds());
  g_tick_offset.store(static_cast<int64_t>(static_cast<uint32_t>(tick - now)));
}

}  // namespace plat
