// The driver's bound adapters as its control device tells them: the adapter count, then a
// list of that many. The one place that asks; the session's adapter choice, the client's
// adapter table and the tools all come here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace altiren_api::adapters {

// One adapter the driver serves.
struct DriverAdapter {
    uint16_t number = 0;
    std::string id; // its identifier: see adapter_id
};

// The identifier in an adapter's name: a device name carries it from its first "{" on; an
// interface name is its own identifier.
std::string adapter_id(const std::string& name);

// Both ask over a connection of their own to the device at `devicePath` (empty: the
// default path). Nullopt when the device cannot be opened (`openError`, when given, gets
// the errno; else 0) or does not answer.
std::optional<uint16_t> driver_adapter_count(const std::string& devicePath = {},
                                             int* openError = nullptr);
// The adapters in the driver's order.
std::optional<std::vector<DriverAdapter>> driver_adapters(const std::string& devicePath = {},
                                                          int* openError = nullptr);

} // namespace altiren_api::adapters
