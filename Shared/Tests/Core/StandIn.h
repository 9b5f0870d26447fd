#pragma once
// The stand-in core server with the fixture objects and the password "secret".

#include <string>

#include "StandInProcess.h"

#ifndef ZK_CORE_FIXTURES
#error "ZK_CORE_FIXTURES must name the fixture folder"
#endif

class StandIn : public StandInProcess {
 public:
  StandIn() : StandInProcess(std::string(ZK_CORE_FIXTURES) + "/objects.txt", "secret") {}
};
