#pragma once
// What the setup and setup menu tests share: a setup like the panic alarm
// service's (General, Database and Other with a check box, an integer and a
// list), its settings folder, and key sequences. Key sequences: plain characters stand
// for themselves; {Name} is a named key and {Name*N} repeats it N times.
//   {Up} {Down} {PgUp} {PgDn} {Home} {End} {Left} {Right} {Del}  extended keys
//   {Enter} {Esc} {Tab} {BS} {^C} {^V} {^BS}                     characters

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Console.h"
#include "ConsoleMenu.h"
#include "CustomSetup.h"
#include "DDService.h"

struct TestKey {
  int code;
  bool extended;
};

inline std::vector<TestKey> ParseKeys(const std::string& text) {
  static const std::map<std::string, TestKey> named = {
      {"Up", {plat::kScanUp, true}},     {"Down", {plat::kScanDown, true}}, {"PgUp", {plat::kScanPgUp, true}},
      {"PgDn", {plat::kScanPgDn, true}}, {"Home", {plat::kScanHome, true}}, {"End", {plat::kScanEnd, true}},
      {"Left", {plat::kScanLeft, true}}, {"Right", {plat::kScanRight, true}}, {"Del", {plat::kScanDel, true}},
      {"Enter", {13, false}},            {"Esc", {27, false}},              {"Tab", {9, false}},
      {"BS", {8, false}},                {"^C", {3, false}},                {"^V", {22, false}},
      {"^BS", {127, false}},
  };
  std::vector<TestKey> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') {
      keys.push_back({static_cast<unsigned char>(text[i]), false});
      continue;
    }
    size_t close = text.find('}', i);
    std::string name = text.substr(i + 1, close - i - 1);
    int count = 1;
    if (size_t star = name.find('*'); star != std::string::npos) {
      count = std::stoi(name.substr(star + 1));
      name.resize(star);
    }
    auto it = named.find(name);
    if (it == named.end()) ADD_FAILURE() << "unknown key {" << name << "}";
    else keys.insert(keys.end(), static_cast<size_t>(count), it->second);
    i = close;
  }
  return keys;
}

inline void TypeKeys(TConsoleMenu& menu, const std::string& text) {
  for (const TestKey& k : ParseKeys(text)) menu.HandleKey(k.code, k.extended);
}

class TestSetup : public TCustomSetup {
 public:
  TestSetup() : TCustomSetup(true, true, "Zelkor Test service settings") {
    service.ServiceName = "ZelTest";
    TCMenuCategory* other = Menu().AddCategory("Other");
    other->AddBoolean(DebugModeSetting, "Debug mode", false);
    other->AddInteger(ClientsPort, "Clients port", 4704, 1, 65535);
    other->AddList(ClientsMode, "Clients mode", {"Static", "Dynamic"}, 0);
  }
  TDDService* GetService() const override { return &service; }
  std::string GetRegistryKey() const override { return "Software\\Zelkor\\PanicAlarm"; }

  int32_t ClientsMode = 0;
  bool DebugModeSetting = false;
  int32_t ClientsPort = 0;
  mutable TDDService service;
};

// A private settings folder for one test, named by ZELKOR_CONFIG_DIR.
class SettingsFolder {
 public:
  SettingsFolder() {
    char tmpl[] = "/tmp/zk-setup-XXXXXX";
    if (!::mkdtemp(tmpl)) ADD_FAILURE() << "mkdtemp";
    path = tmpl;
    ::setenv("ZELKOR_CONFIG_DIR", path.c_str(), 1);
  }
  ~SettingsFolder() {
    ::unsetenv("ZELKOR_CONFIG_DIR");
    std::filesystem::remove_all(path);
  }
  std::string File() const { return path + "/PanicAlarm.conf"; }
  void Write(const std::string& text) const { std::ofstream(File()) << text; }
  std::string Read() const {
    std::ifstream in(File());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists() const { return std::filesystem::exists(File()); }

  std::string path;
};
