// Load tool for the panic alarm service on loopback: starts ZelCoreStandIn
// and ZelMonSvc on a fresh embedded database (or, with --mode reference, the
// minimal in-process reference server), logs N monitors in (many at once, as
// after a restart of the service), leaves each waiting in Poll, raises one
// global alarm through the stand-in core's "AlarmTrigger", and measures the
// time until every monitor has read its 201 (p50, p99, max), the login rate,
// and the service's threads and memory. With --stuck K, K further monitors
// flood commands and never read, from before the alarm on. Bounded in time;
// exits 1 when a monitor missed its alarm.
//
//   panic_load [--monitors N] [--mode dynamic|static|auto|reference] [--stuck K]
//              [--window W] [--threads T] [--hold-ms MS] [--deadline-ms MS]
//              [--early-alarm] [--poll-at-login] [--service PATH]
//
// --hold-ms keeps every monitor long-polling that long before the alarm.
// Between the logins and the alarm every monitor polls until it has taken
// every status queued for it and waits; "settled" is the moment all of them
// wait (and stay so for 300 ms). --early-alarm raises the alarm as soon as
// the logins are done instead, while the monitors still have the statuses
// of the login storm to take. --poll-at-login starts each monitor's Polls
// right after its login (as the desktop monitor does), so that the later
// logins meet the storm of statuses the earlier ones cause. --service runs
// another build of ZelMonSvc (to compare builds with the same tool).
//
// Dynamic mode logs every monitor in as one employee; Static mode gives each
// monitor a station of its own, known to the service; auto is Static mode
// where every monitor logs in as "-1" and gets a station made for it.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BufferProtocol.h"
#include "FileLimit.h"
#include "Hex.h"
#include "MonitorProtocol.h"
#include "NetError.h"
#include "Poller.h"
#include "ReferenceServer.h"
#include "ServiceProcess.h"
#include "Socket.h"
#include "StandInProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One number of /proc/PID/status ("Threads", "VmRSS", ...); -1 when absent.
long ProcNumber(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  return -1;
}

// The most threads a process had, sampled every 20 ms until stopped.
class TThreadPeak {
 public:
  explicit TThreadPeak(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            long n = ProcNumber(pid, "Threads");
            if (n > peak_) peak_ = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~TThreadPeak() {
    stop_ = true;
    thread_.join();
  }
  long Peak() const { return peak_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// "Threads" and "VmRSS" of a process.
std::string ProcStatus(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0 || line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0)
      out += " " + line;
  return out;
}

// A station's configuration section: number, default options, no department.
std::string StationCustom(int32_t number) {
  TBufferProtocol b(32);
  b.WriteInteger(number);
  for (bool v : {true, true, true, true, true, false}) b.WriteBoolean(v);
  b.WriteVariant(Variant::Null());
  return ToHex(b.Memory(), static_cast<size_t>(b.GetSize()));
}

struct Reply {
  int code = 0;
  std::string text;  // last line
};

// One monitor written from the wire rules: login, then Poll in a loop;
// 203 fetches the settings, 204 the plan, 207 carries a payload.
struct Monitor {
  enum Stage { kConnecting, kGreeting, kSendName, kWelcome, kPolling, kWaiting, kFetching, kStuck, kClosed };
  plat::Socket socket;
  Stage stage = kConnecting;
  std::string id;
  std::string in;
  bool payload_after_200 = false;  // GetBackground is outstanding
  Clock::time_point login_start;
  double login_ms = 0;
  double alerted_ms = -1;  // when the load tool handled the 201
  double arrived_ms = -1;  // when the kernel received it
  double woken_ms = -1;    // when the kernel received the 208 that ended its wait
  std::chrono::system_clock::time_point arrival;  // of the bytes last read
  bool idle = false;  // got its 200 and nothing since
};

// Takes one whole reply (and its payload) off the front of the buffer.
std::optional<Reply> TakeReply(Monitor& m) {
  size_t pos = 0;
  for (;;) {
    size_t lf = m.in.find('\n', pos);
    if (lf == std::string::npos) return std::nullopt;
    if (lf - pos >= 4 && m.in[pos + 3] == ' ') {
      Reply r;
      r.code = std::atoi(m.in.substr(pos, 3).c_str());
      r.text = m.in.substr(pos + 4, lf - pos - 4);
      if (!r.text.empty() && r.text.back() == '\r') r.text.pop_back();
      size_t end = lf + 1;
      bool payload = r.code == monitor::kReplyObjectStatus ||
                     (r.code == monitor::kReplyOk && m.payload_after_200 && m.stage == Monitor::kFetching);
      if (payload) {
        if (m.in.size() < end + 4) return std::nullopt;
        const auto* p = reinterpret_cast<const uint8_t*>(m.in.data() + end);
        uint32_t n = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        if (m.in.size() < end + 4 + n) return std::nullopt;
        end += 4 + n;
      }
      m.in.erase(0, end);
      return r;
    }
    pos = lf + 1;
  }
}

void SendLine(Monitor& m, const std::string& line) {
  std::string bytes = line + "\r\n";
  try {
    m.socket.SendSome(bytes.data(), bytes.size());
  } catch (const plat::NetError&) {
    // Closed: the next read tells.
  }
}

class Load {
 public:
  // Serves the monitors [begin, end) of ms on the calling thread.
  Load(uint16_t port, std::vector<Monitor>& ms, size_t begin, size_t end)
      : begin(begin), end(end), port_(port), ms_(ms) {}

  void Connect(size_t i) {
    Monitor& m = ms_[i];
    m.login_start = Clock::now();
    m.socket = plat::Socket::ConnectNoWait("127.0.0.1", port_);
    m.socket.SetArrivalTimes(true);
    m.stage = Monitor::kGreeting;
    poller_.Add(m.socket.Fd(), i);
  }

  void Reconnect(size_t i) {
    poller_.Remove(ms_[i].socket.Fd());
    ms_[i].socket.Close();
    ms_[i].in.clear();
    ++retries;
    Connect(i);
  }

  // Runs until pred() or the deadline; false at the deadline.
  template <class Pred>
  bool RunUntil(Pred pred, Clock::time_point deadline) {
    std::vector<plat::Poller::Ready> ready;
    while (!pred()) {
      if (Clock::now() > deadline) return false;
      poller_.Wait(ready, 20);
      for (const plat::Poller::Ready& r : ready) Serve(r.token);
    }
    return true;
  }

  void Serve(size_t i) {
    Monitor& m = ms_[i];
    if (m.stage == Monitor::kStuck || m.stage == Monitor::kClosed) return;
    char buf[16384];
    m.arrival = {};
    try {
      // Level-triggered: what a short read leaves comes with the next wait,
      // so one read per reply is enough (no read that finds nothing).
      for (size_t n; (n = m.socket.ReadAvailable(buf, sizeof buf, &m.arrival)) > 0;) {
        m.in.append(buf, n);
        if (n < sizeof buf) break;
      }
    } catch (const plat::NetError&) {
      if (m.stage <= Monitor::kWelcome && failures++ < 5)
        std::fprintf(stderr, "panic_load: login of %s: connection closed\n", m.id.c_str());
      m.stage = Monitor::kClosed;
      ++closed;
      poller_.Remove(m.socket.Fd());
    }
    while (m.stage != Monitor::kClosed) {
      std::optional<Reply> r = TakeReply(m);
      if (!r) break;
      Handle(m, *r);
    }
  }

  void Handle(Monitor& m, const Reply& r) {
    switch (m.stage) {
      case Monitor::kGreeting:
        if (r.code != monitor::kReplyOk) return Fail(m, r);
        SendLine(m, m.id);
        m.stage = Monitor::kSendName;
        return;
      case Monitor::kSendName:
        if (r.code != monitor::kReplyOk) return Fail(m, r);
        SendLine(m, "load");
        m.stage = Monitor::kWelcome;
        return;
      case Monitor::kWelcome:
        if (r.code != monitor::kReplyOk) return Fail(m, r);
        m.login_ms = Ms(Clock::now() - m.login_start);
        ++logged_in;
        if (poll_at_login) {
          Poll(m);  // polls while the others log in, as a monitor does
          return;
        }
        m.stage = Monitor::kWaiting;  // its first Poll comes with the others
        return;
      case Monitor::kFetching:
        m.payload_after_200 = false;
        Poll(m);
        return;
      case Monitor::kWaiting:
      case Monitor::kPolling:
        break;
      default:
        return;
    }
    m.idle = false;
    switch (r.code) {
      case monitor::kReplyOk:
        m.stage = Monitor::kWaiting;
        m.idle = true;
        return;
      case monitor::kReplyAlarm:
      case monitor::kReplyOwnAlarm:
        if (alarm_raised.load() && m.alerted_ms < 0) {
          m.alerted_ms = Ms(Clock::now() - alarm_at);
          m.arrived_ms = Ms(Arrival(m) - alarm_sys);
          ++alerted;
        }
        return;  // stays alerted: no further Polls needed
      case monitor::kReplySettingsChanged:
        m.stage = Monitor::kFetching;
        SendLine(m, monitor::kCommandGetSettings);
        return;
      case monitor::kReplyBackgroundChanged:
        m.stage = Monitor::kFetching;
        m.payload_after_200 = true;
        SendLine(m, monitor::kCommandGetBackground);
        return;
      case monitor::kReplyServerDisconnect:
        SendLine(m, monitor::kCommandQuit);
        return;
      case monitor::kReplyNewEvent:
        if (alarm_raised.load() && m.woken_ms < 0) m.woken_ms = Ms(Arrival(m) - alarm_sys);
        Poll(m);
        return;
      case monitor::kReplyObjectStatus:
        ++statuses;
        Poll(m);
        return;
      default:  // kReplyMessage
        Poll(m);
    }
  }

  // When the kernel received what was last read; now when it gave no time.
  static std::chrono::system_clock::time_point Arrival(const Monitor& m) {
    return m.arrival == std::chrono::system_clock::time_point{} ? std::chrono::system_clock::now() : m.arrival;
  }

  void Poll(Monitor& m) {
    m.stage = Monitor::kPolling;
    m.idle = false;
    SendLine(m, monitor::kCommandPoll);
  }

  void Fail(Monitor& m, const Reply& r) {
    if (failures++ < 5) std::fprintf(stderr, "panic_load: login of %s refused: %d %s\n", m.id.c_str(), r.code, r.text.c_str());
    m.stage = Monitor::kClosed;
    poller_.Remove(m.socket.Fd());
  }

  // A monitor that keeps sending and stops reading.
  void Flood(Monitor& m) {
    if (m.stage != Monitor::kStuck) {
      m.stage = Monitor::kStuck;
      poller_.Remove(m.socket.Fd());
    }
    static const std::string burst = [] {
      std::string s;
      for (int i = 0; i < 256; ++i) s += std::string(monitor::kCommandGetSettings) + "\r\n";
      return s;
    }();
    try {
      for (int i = 0; i < 64; ++i)
        if (m.socket.SendSome(burst.data(), burst.size()) == 0) break;
    } catch (const plat::NetError&) {
      // Closed by the service: what it does with a monitor that stops reading.
    }
  }

  size_t begin, end;
  bool poll_at_login = false;
  size_t logged_in = 0, alerted = 0, closed = 0, failures = 0, retries = 0, statuses = 0;
  Clock::time_point settled_at{};  // its monitors all waited from then on
  std::atomic<bool> alarm_raised{false};
  Clock::time_point alarm_at;  // written before alarm_raised
  std::chrono::system_clock::time_point alarm_sys;  // the same moment on the kernel's time line

 private:
  uint16_t port_;
  std::vector<Monitor>& ms_;
  plat::Poller poller_;
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p * (sorted.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  int monitors = 200, stuck = 0, window = 200, threads = 4, deadline_ms = 120000, hold_ms = 0;
  bool early_alarm = false, poll_at_login = false;
  std::string mode = "dynamic", service_exe;
  for (int i = 1; i < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--early-alarm" || a == "--poll-at-login") {
      (a == "--early-alarm" ? early_alarm : poll_at_login) = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) break;
    if (a == "--service") service_exe = argv[i + 1];
    else if (a == "--monitors") monitors = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--mode") mode = argv[i + 1];
    else if (a == "--stuck") stuck = std::max(0, std::atoi(argv[i + 1]));
    else if (a == "--window") window = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--threads") threads = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--hold-ms") hold_ms = std::max(0, std::atoi(argv[i + 1]));
    else if (a == "--deadline-ms") deadline_ms = std::max(1000, std::atoi(argv[i + 1]));
  }
  if (mode != "dynamic" && mode != "static" && mode != "auto" && mode != "reference") {
    std::fprintf(stderr, "panic_load: --mode dynamic|static|auto|reference\n");
    return 2;
  }
  bool is_static = mode == "static";  // known stations
  bool is_auto = mode == "auto";      // Static mode, every login creates its station
  int total = monitors + stuck;
  // Both ends in this process only for the in-process reference server.
  uint64_t files_wanted = static_cast<uint64_t>(total) * (mode == "reference" && total <= 1000 ? 2 : 1) + 256;
  uint64_t files = plat::RaiseFileLimit(files_wanted);
  if (files < files_wanted) {
    std::fprintf(stderr, "panic_load: open files limited to %llu, %llu needed (ulimit -n)\n",
                 static_cast<unsigned long long>(files), static_cast<unsigned long long>(files_wanted));
    return 2;
  }

  std::unique_ptr<StandInProcess> core;
  std::unique_ptr<TServiceProcess> svc;
  std::unique_ptr<TReferenceServer> reference;
  uint16_t port = 0;
  // The reference server of a run with more monitors than one process has
  // descriptors for both ends runs in a child process; a byte on the pipe
  // raises its alarm.
  pid_t reference_pid = -1;
  int reference_pipe = -1;
  if (mode == "reference" && total > 1000) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return 2;
    reference_pid = ::fork();
    if (reference_pid == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      TReferenceServer child;
      uint16_t p = child.Port();
      (void)!::write(from_child[1], &p, sizeof p);
      char c;
      if (::read(to_child[0], &c, 1) == 1) child.RaiseAlarm("Load test alarm");
      (void)!::read(to_child[0], &c, 1);  // until the parent ends
      _exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    (void)!::read(from_child[0], &port, sizeof port);
    ::close(from_child[0]);
    reference_pipe = to_child[1];
  } else if (mode == "reference") {
    reference = std::make_unique<TReferenceServer>();
    port = reference->Port();
  } else {
    std::string db = TestEngine::Get().FreshDatabase("panic_load_" + std::to_string(getpid()));
    std::string fixture = TestEngine::Get().dir + "/panic-load-objects-" + std::to_string(getpid()) + ".txt";
    {
      TTestDatabase seed(db);
      seed.Exec("INSERT INTO USERS (ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (1, 'Load Operator', 1, '1000')");
      seed.Exec("SET GENERATOR GEN_SYS_OBJECTS_ID TO 200000");  // above every object of the fixture
      std::ofstream f(fixture);
      f << "object id=8 owner=8 type=Service name=\"Panic alarm service\"\n";
      if (is_static) {
        for (int from = 1; from <= total; from += 1000)  // recursion stops at 1024 rows
          seed.Exec("INSERT INTO PA_LIGHT_CLIENTS (ID, NAME, ENABLED, STATION_IDX) WITH RECURSIVE R(I) AS (SELECT " +
                    std::to_string(from) + " FROM RDB$DATABASE UNION ALL SELECT I + 1 FROM R WHERE I < " +
                    std::to_string(std::min(total, from + 999)) + ") SELECT 100000 + I, 'Desk ' || I, 1, I FROM R");
        for (int i = 1; i <= total; ++i)
          f << "object id=" << 100000 + i << " owner=8 type=LightClient name=\"Desk " << i
            << "\" custom=" << StationCustom(i) << "\n";
      }
    }
    core = std::make_unique<StandInProcess>(fixture, "load");
    TServiceProcess::TOptions o;
    o.CorePort = core->port;
    o.CorePassword = "load";
    o.Database = db;
    o.Dynamic = !is_static && !is_auto;
    o.Executable = service_exe;
    svc = std::make_unique<TServiceProcess>(o);
    if (!svc->Start()) {
      std::fprintf(stderr, "panic_load: the service did not start\n%s", svc->Console().c_str());
      return 2;
    }
    port = svc->ClientsPort;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms + hold_ms);

  std::vector<Monitor> ms(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) ms[i].id = is_static ? std::to_string(i + 1) : is_auto ? monitor::kStationIdByAddress : "1000";
  // The monitors are shared out among a few client threads, so that the
  // load tool is not what the figures measure.
  std::vector<std::unique_ptr<Load>> loads;
  for (int t = 0; t < threads; ++t)
    loads.push_back(std::make_unique<Load>(port, ms, static_cast<size_t>(total) * t / threads,
                                           static_cast<size_t>(total) * (t + 1) / threads));
  for (auto& l : loads) l->poll_at_login = poll_at_login;
  auto each = [&](const std::function<void(Load&)>& phase) {
    std::vector<std::thread> ts;
    for (auto& l : loads) ts.emplace_back([&phase, &l] { phase(*l); });
    for (auto& t : ts) t.join();
  };
  auto sum = [&](size_t Load::*field) {
    size_t n = 0;
    for (auto& l : loads) n += (*l).*field;
    return n;
  };
  auto measured = [&](const Load& l) {
    return std::min(l.end, static_cast<size_t>(monitors)) - std::min(l.begin, static_cast<size_t>(monitors));
  };

  pid_t server_pid = svc ? svc->Pid() : reference_pid > 0 ? reference_pid : getpid();
  std::optional<TThreadPeak> thread_peak(server_pid);

  // Logins: up to `window` dialogues in flight at once.
  auto login_start = Clock::now();
  each([&](Load& l) {
    size_t next = l.begin, in_flight = std::max<size_t>(1, static_cast<size_t>(window / threads));
    l.RunUntil(
        [&] {
          while (next < l.end && next - l.begin - l.logged_in - l.failures < in_flight) l.Connect(next++);
          // A connect lost in a full accept queue is tried again, as a monitor would.
          auto now = Clock::now();
          for (size_t i = l.begin; i < next; ++i)
            if (ms[i].stage == Monitor::kGreeting && now - ms[i].login_start > std::chrono::seconds(3)) l.Reconnect(i);
          return l.logged_in + l.failures >= l.end - l.begin;
        },
        deadline);
  });
  double login_ms = Ms(Clock::now() - login_start);
  if (sum(&Load::logged_in) < ms.size()) {
    int stages[Monitor::kClosed + 1] = {};
    for (const Monitor& m : ms) ++stages[m.stage];
    std::fprintf(stderr, "panic_load: %zu of %d logged in, %zu refused; stuck waiting for greeting %d, name prompt %d, "
                 "welcome %d\n", sum(&Load::logged_in), total, sum(&Load::failures), stages[Monitor::kGreeting],
                 stages[Monitor::kSendName], stages[Monitor::kWelcome]);
    return 2;
  }
  std::vector<double> login_times;
  for (const Monitor& m : ms) login_times.push_back(m.login_ms);
  std::sort(login_times.begin(), login_times.end());

  // Everyone polls until it has taken what was queued for it and waits.
  auto polls_start = Clock::now();
  bool settled = early_alarm;
  if (!early_alarm) {
    // A thread whose monitors have settled goes on serving them (a 208 at
    // the end of a long wait wants its Poll) until every thread's have.
    std::atomic<size_t> settled_threads{0};
    each([&](Load& l) {
      for (size_t i = l.begin; i < l.end; ++i)
        if (ms[i].stage == Monitor::kWaiting && !ms[i].idle) l.Poll(ms[i]);  // not polling yet
      Clock::time_point quiet_since{};
      l.RunUntil(
          [&] {
            if (l.settled_at == Clock::time_point{}) {
              bool idle =
                  std::all_of(ms.begin() + l.begin, ms.begin() + l.end, [](const Monitor& m) { return m.idle; });
              if (!idle) {
                quiet_since = Clock::time_point{};
                return false;
              }
              if (quiet_since == Clock::time_point{}) quiet_since = Clock::now();
              if (Clock::now() - quiet_since <= std::chrono::milliseconds(300)) return false;
              l.settled_at = quiet_since;
              ++settled_threads;
            }
            return settled_threads.load() == loads.size();
          },
          deadline);
    });
    settled = std::all_of(loads.begin(), loads.end(), [](auto& l) { return l->settled_at != Clock::time_point{}; });
  }
  Clock::time_point settled_at = polls_start;
  for (auto& l : loads) settled_at = std::max(settled_at, l->settled_at);
  size_t storm_statuses = sum(&Load::statuses);
  if (hold_ms > 0) {
    // Long-polling for a while: every 60 s a 208, then the next Poll.
    auto until = Clock::now() + std::chrono::milliseconds(hold_ms);
    each([&](Load& l) { l.RunUntil([&] { return Clock::now() >= until; }, until + std::chrono::seconds(1)); });
    std::printf("held %d ms long-polling: %zu closed by the service\n", hold_ms, sum(&Load::closed));
  }
  std::string before = ProcStatus(server_pid);

  double relay_ms = 0;  // the core's answer to AlarmTrigger
  std::string relay_answer = "OK";
  auto alarm_at = Clock::now();
  std::thread trigger([&] {
    // The monitors that stop reading have filled their buffers by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(stuck > 0 ? 1000 : 50));
    alarm_at = Clock::now();
    auto alarm_sys = std::chrono::system_clock::now();
    for (auto& l : loads) l->alarm_at = alarm_at, l->alarm_sys = alarm_sys;
    for (auto& l : loads) l->alarm_raised = true;
    if (reference_pipe >= 0) {
      (void)!::write(reference_pipe, "A", 1);
      return;
    }
    if (reference) {
      reference->RaiseAlarm("Load test alarm");
      return;
    }
    TBufferProtocol params(32);
    params.WriteInteger(-1);
    params.WriteString("Load test alarm");
    relay_answer = core->Control("RELAY 8 0 AlarmTrigger " +
                                 ToHex(params.Memory(), static_cast<size_t>(params.GetSize())) + " 10000");
    relay_ms = Ms(Clock::now() - alarm_at);
  });
  if (early_alarm) {
    // The first Polls go out with the alarm: every monitor still has the
    // statuses of the logins to take.
    each([&](Load& l) {
      for (size_t i = l.begin; i < std::min(l.end, static_cast<size_t>(monitors)); ++i)
        if (ms[i].stage == Monitor::kWaiting && !ms[i].idle) l.Poll(ms[i]);
    });
  }
  each([&](Load& l) {
    size_t mine = measured(l);
    l.RunUntil(
        [&] {
          for (size_t i = std::max(l.begin, static_cast<size_t>(monitors)); i < l.end; ++i) l.Flood(ms[i]);
          return l.alarm_raised.load() && l.alerted >= mine;
        },
        deadline);
  });
  trigger.join();
  std::string after = ProcStatus(server_pid);
  long peak_kb = ProcNumber(server_pid, "VmHWM");
  long peak_threads = thread_peak->Peak();
  thread_peak.reset();
  if (relay_answer.rfind("OK", 0) != 0) {
    std::fprintf(stderr, "panic_load: AlarmTrigger: %s\n", relay_answer.c_str());
    return 2;
  }

  std::vector<double> times, arrivals, wakes;
  for (int i = 0; i < monitors; ++i) {
    if (ms[i].alerted_ms >= 0) times.push_back(ms[i].alerted_ms), arrivals.push_back(ms[i].arrived_ms);
    if (ms[i].woken_ms >= 0) wakes.push_back(ms[i].woken_ms);
  }
  std::sort(times.begin(), times.end());
  std::sort(arrivals.begin(), arrivals.end());
  std::sort(wakes.begin(), wakes.end());
  std::printf("mode %s, monitors %d (+%d that stop reading), alerted %zu, closed by the server %zu\n", mode.c_str(),
              monitors, stuck, times.size(), sum(&Load::closed));
  std::printf("logins: %.0f per second (%d in %.0f ms, %d at once, %zu connects tried again); one login p50 %.2f ms, "
              "p99 %.2f ms\n",
              total * 1000.0 / std::max(login_ms, 1.0), total, login_ms, window, sum(&Load::retries),
              Percentile(login_times, 0.5), Percentile(login_times, 0.99));
  if (early_alarm)
    std::printf("alarm raised right after the logins, before the first Polls\n");
  else if (settled)
    std::printf("settled: every monitor waiting %.0f ms after the first login (%.0f ms after the last), %zu statuses "
                "taken\n",
                Ms(settled_at - login_start), Ms(settled_at - polls_start), storm_statuses);
  else
    std::printf("not settled by the deadline: %zu statuses taken in %.0f ms\n", storm_statuses,
                Ms(Clock::now() - polls_start));
  std::printf("alarm to 201: min %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms (AlarmTrigger answered after %.2f ms)\n",
              times.empty() ? 0.0 : times.front(), Percentile(times, 0.5), Percentile(times, 0.99),
              times.empty() ? 0.0 : times.back(), relay_ms);
  // The same at the moment the kernel received each 201, before the load
  // tool's threads got round to it.
  std::printf("alarm to 201 received: min %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              arrivals.empty() ? 0.0 : arrivals.front(), Percentile(arrivals, 0.5), Percentile(arrivals, 0.99),
              arrivals.empty() ? 0.0 : arrivals.back());
  // The service's fan-out alone: when each waiting Poll's 208 arrived.
  std::printf("alarm to 208 received: min %.2f ms, p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu monitors)\n",
              wakes.empty() ? 0.0 : wakes.front(), Percentile(wakes, 0.5), Percentile(wakes, 0.99),
              wakes.empty() ? 0.0 : wakes.back(), wakes.size());
  const char* who = svc ? "service" : reference_pid > 0 ? "reference server" : "load tool (with the reference server)";
  std::printf("%s before the alarm:%s\n%s after:%s\n", who, before.c_str(), who, after.c_str());
  std::printf("%s peak: %.1f MB resident, %ld threads\n", who, peak_kb / 1024.0, peak_threads);
  if (svc && sum(&Load::closed) > 0) {
    // Why the service closed them: its first few diagnostics that say so.
    std::istringstream console(svc->Console());
    int shown = 0;
    for (std::string line; shown < 8 && std::getline(console, line);)
      if (line.find("Exception") != std::string::npos || line.find("kick") != std::string::npos ||
          line.find("Kick") != std::string::npos)
        std::printf("  service: %s\n", line.c_str()), ++shown;
  }
  ms.clear();
  if (reference_pid > 0) {
    ::close(reference_pipe);
    ::waitpid(reference_pid, nullptr, 0);
  }
  return static_cast<int>(times.size()) == monitors ? 0 : 1;
}
