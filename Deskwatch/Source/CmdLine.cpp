#include "CmdLine.h"

#include <vector>

#include "Utils.h"

namespace {

std::vector<std::string>& Args() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void InitCmdLine(int argc, char** argv) {
  std::vector<std::string>& args = Args();
  args.clear();
  args.push_back(ExecutablePath());
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
}

std::string GetCmdLineArg(int index) {
  const std::vector<std::string>& args = Args();
  if (args.empty() && index == 0) return ExecutablePath();
  if (index < 0 || static_cast<size_t>(index) >= args.size()) return "";
  return args[static_cast<size_t>(index)];
}
