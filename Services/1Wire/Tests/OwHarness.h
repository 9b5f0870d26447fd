#pragma once
// A driver wired to the in-process simulator: adapter, bus and serial line
// on one simulated clock.

#include <memory>
#include <string>

#include "Ds2480bSim.h"
#include "OWNet.h"
#include "SimBus.h"
#include "SimDevices.h"
#include "SimLink.h"

struct TSimRig {
  owsim::TSimBus bus;
  owsim::TDs2480bSim adapter{bus};
  owsim::TSimLink link{adapter};
  TOWNet net{&link.Clock()};

  TSimRig() {
    net.OnRead = [this](uint8_t* b, int32_t n) { return link.Read(b, n); };
    net.OnWrite = [this](const uint8_t* b, int32_t n) { return link.Write(b, n); };
    net.OnFlush = [this] { link.Flush(); };
    net.OnBreak = [this] { link.Break(); };
  }

  template <class T>
  T& Add(uint8_t family, uint64_t serial) {
    return bus.Add(std::make_unique<T>(owsim::MakeRom(family, serial)));
  }
  // Detects the adapter and starts the trace after it.
  bool Ready() {
    bool ok = net.DS2480Detect();
    link.ClearTrace();
    return ok;
  }
};

inline TOWNet::TRom RomOf(const owsim::TSimDevice& device) { return device.Rom(); }
