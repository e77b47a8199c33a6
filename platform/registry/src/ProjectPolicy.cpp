#include "platform/Registry.h"

#include "altiren_store_keys/StoreKeys.h"

namespace platform::registry {

RootOnlyPolicy project_root_only_policy() {
    namespace keys = altiren::store_keys;
    return RootOnlyPolicy{keys::kServiceKey, keys::kClientInstallKey, keys::kRestoreSubkey};
}

} // namespace platform::registry
