// The program's permission catalog: the permission definitions and default groups of the
// shell's built-in plugins, the umbrella manifest "core" and the three added plugins.
#pragma once

#include "platform/acl/permission_catalog.hpp"

namespace corv::context {

// The 13 manifests, from constants; the same catalog on every call.
acl::PermissionCatalog build_permission_catalog();

}  // namespace corv::context
