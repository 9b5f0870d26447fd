#pragma once
// Administrator rights: installing and removing services needs root.

namespace plat {

// True when the process runs with effective user id 0.
bool HasAdminRights();

}  // namespace plat
