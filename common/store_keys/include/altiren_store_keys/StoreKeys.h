// The keys of the registry store that several parts name: the driver's service keys and the
// client's installation key, all of the local machine. The store's root-only policy of the
// project (platform::registry::project_root_only_policy) is made of them.
#pragma once

namespace altiren::store_keys {

// The driver's service key: root's alone, with everything below it.
inline constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QL";
inline constexpr const char* kParametersKey = "SYSTEM\\CurrentControlSet\\Services\\QL\\Parameters";
// Below the service key: the interfaces' restore records, which an earlier layout of the
// store kept in its shared part.
inline constexpr const char* kRestoreSubkey = "Restore";
inline constexpr const char* kRestoreKey = "SYSTEM\\CurrentControlSet\\Services\\QL\\Restore";
// The driver's device node.
inline constexpr const char* kEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\Root\\SH_QUELLIN";

// The client's installation key: its values (the installer's) are root's alone, its subkeys
// shared.
inline constexpr const char* kClientInstallKey = "Software\\Orvane\\AltirenClient";
inline constexpr const char* kClientSettingsKey = "Software\\Orvane\\AltirenClient\\Settings";

} // namespace altiren::store_keys
