#include "FbError.h"

#include <algorithm>

#include <ibase.h>
#include <iberror.h>

namespace plat {

bool EFbError::HasCode(intptr_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool EFbError::IsConnectionLost() const {
  static const intptr_t kLost[] = {
      isc_network_error, isc_net_read_err,   isc_net_write_err, isc_lost_db_connection,
      isc_conn_lost,     isc_att_shutdown,   isc_shutdown,      isc_net_connect_err,
  };
  for (intptr_t code : kLost)
    if (HasCode(code)) return true;
  return false;
}

}  // namespace plat
