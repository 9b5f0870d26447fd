#include "AdminRights.h"

#include <unistd.h>

namespace plat {

bool HasAdminRights() { return geteuid() == 0; }

}  // namespace plat
