#pragma once
// The class of a service's own service object: the configuration block its
// owner put in is never cleared.

#include "SysService.h"

class TDefaultSysService : public TSysService {
  ZK_SYS_OBJECT_CLASS(TDefaultSysService, "Service")

 public:
  void ClearConfig() override {}

 protected:
  TDefaultSysService() = default;
};
