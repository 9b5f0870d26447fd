// Load tool for the panic alarm service on loopback: starts ZelCoreStandIn
// and ZelMonSvc (Dynamic clients mode) on a fresh embedded database, logs N
// monitors in and leaves each waiting in Poll, raises one global alarm
// through the stand-in core's "AlarmTrigger", and measures the time until
// every monitor has read its 201 (p50, p99, max), the login rate, and the
// service's threads and memory. Bounded in time; exits 1 when a monitor
// missed its alarm.
//
//   panic_load [--monitors N] [--deadline-ms MS]

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BufferProtocol.h"
#include "Hex.h"
#include "NetError.h"
#include "ServiceProcess.h"
#include "StandInProcess.h"
#include "TestLineClient.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// "Threads" and "VmRSS" of a process.
std::string ProcStatus(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, out;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0 || line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0)
      out += " " + line;
  return out;
}

struct Monitor {
  std::unique_ptr<TTestLineClient> client;
  std::string pending;  // bytes read but not yet a line
  int stage = 0;        // 0 waiting for 208, 1 waiting for 201, 2 done
  double alerted_ms = 0;
};

// Reads what is there; returns complete lines.
std::vector<std::string> TakeLines(Monitor& m) {
  char buf[4096];
  std::vector<std::string> lines;
  try {
    for (;;) {
      size_t n = m.client->socket().ReadAvailable(buf, sizeof buf);
      if (n == 0) break;
      m.pending.append(buf, n);
    }
  } catch (const plat::NetError&) {
    // The service closed the connection: what came before it still counts.
  }
  size_t at;
  while ((at = m.pending.find('\n')) != std::string::npos) {
    std::string line = m.pending.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    m.pending.erase(0, at + 1);
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  int monitors = 200;
  int deadline_ms = 60000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--monitors") == 0) monitors = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--deadline-ms") == 0) deadline_ms = std::max(1000, std::atoi(argv[i + 1]));
  }
  // Every monitor is a socket here and a socket and a thread in the service.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  std::string db = TestEngine::Get().FreshDatabase("panic_load_" + std::to_string(getpid()));
  {
    TTestDatabase seed(db);
    seed.Exec("INSERT INTO USERS (ID, FULLNAME, VALID, EMPLOYEE_NUMBER) VALUES (1, 'Load Operator', 1, '1000')");
  }
  std::string fixture = TestEngine::Get().dir + "/panic-load-objects.txt";
  {
    std::ofstream f(fixture);
    f << "object id=8 owner=8 type=Service name=\"Panic alarm service\"\n";
  }
  StandInProcess core(fixture, "load");
  TServiceProcess::TOptions o;
  o.CorePort = core.port;
  o.CorePassword = "load";
  o.Database = db;
  o.Dynamic = true;
  TServiceProcess svc(o);
  if (!svc.Start()) {
    std::fprintf(stderr, "panic_load: the service did not start\n%s", svc.Console().c_str());
    return 2;
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(deadline_ms);

  std::vector<Monitor> ms(static_cast<size_t>(monitors));
  auto login_start = Clock::now();
  for (Monitor& m : ms) {
    m.client = std::make_unique<TTestLineClient>(svc.ClientsPort);
    TReply r = m.client->Login("1000", "load");
    if (r.code != 200) {
      std::fprintf(stderr, "panic_load: login refused: %d %s\n", r.code, r.Text().c_str());
      return 2;
    }
  }
  double login_ms = Ms(Clock::now() - login_start);
  for (Monitor& m : ms) {
    m.client->Send("Poll");
    TReply r = m.client->ReadReply();
    if (r.code != 200) {
      std::fprintf(stderr, "panic_load: Poll answered %d\n", r.code);
      return 2;
    }
  }
  std::string before = ProcStatus(svc.Pid());

  TBufferProtocol params(32);
  params.WriteInteger(-1);
  params.WriteString("Load test alarm");
  auto t0 = Clock::now();
  std::string answer = core.Control("RELAY 8 0 AlarmTrigger " + ToHex(params.Memory(), static_cast<size_t>(params.GetSize())) + " 10000");
  if (answer.rfind("OK", 0) != 0) {
    std::fprintf(stderr, "panic_load: AlarmTrigger: %s\n", answer.c_str());
    return 2;
  }

  std::vector<pollfd> fds(ms.size());
  int done = 0;
  while (done < monitors && Clock::now() < deadline) {
    for (size_t i = 0; i < ms.size(); ++i) fds[i] = pollfd{ms[i].client->socket().Fd(), static_cast<short>(ms[i].stage < 2 ? POLLIN : 0), 0};
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (size_t i = 0; i < ms.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      Monitor& m = ms[i];
      for (const std::string& line : TakeLines(m)) {
        if (m.stage == 0 && line.rfind("208", 0) == 0) {
          m.client->Send("Poll");
          m.stage = 1;
        } else if (m.stage == 1 && line.rfind("201", 0) == 0) {
          m.alerted_ms = Ms(Clock::now() - t0);
          m.stage = 2;
          ++done;
        }
      }
    }
  }
  std::string after = ProcStatus(svc.Pid());

  std::vector<double> times;
  for (const Monitor& m : ms)
    if (m.stage == 2) times.push_back(m.alerted_ms);
  std::sort(times.begin(), times.end());
  auto pct = [&](double p) {
    return times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<size_t>(p * (times.size() - 1) + 0.5))];
  };
  std::printf("monitors %d, alerted %zu\n", monitors, times.size());
  std::printf("logins: %.0f per second (%d in %.0f ms)\n", monitors * 1000.0 / std::max(login_ms, 1.0), monitors,
              login_ms);
  std::printf("alarm to 201: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", pct(0.5), pct(0.99),
              times.empty() ? 0.0 : times.back());
  std::printf("service before the alarm:%s\nservice after:%s\n", before.c_str(), after.c_str());
  for (Monitor& m : ms) m.client->Send("Quit");
  return static_cast<int>(times.size()) == monitors ? 0 : 1;
}
