#include "altiren_api_adapters/DriverAdapters.h"

#include "altiren_control_channel/ControlClient.h"
#include "quellin_wire/ByteOrder.h"
#include "quellin_wire/IoControl.h"
#include "quellin_wire/Records.h"

#include <algorithm>
#include <cerrno>

namespace altiren_api::adapters {

namespace wire = quellin::wire;
using altiren::control_channel::ControlClient;
using altiren::control_channel::Reply;

namespace {

constexpr int kTimeoutMs = 5000;

bool open_device(ControlClient& device, const std::string& path, int* openError) {
    const bool opened = path.empty() ? device.open() : device.open(path);
    if (openError)
        *openError = opened ? 0 : errno;
    return opened;
}

// The count comes back in the system buffer (a buffered request).
std::optional<uint16_t> ask_count(ControlClient& device) {
    Reply count = device.call(wire::kIoctlAdapterCount, {}, 2, kTimeoutMs);
    if (!count.ok() || count.system_buffer.size() < 2)
        return std::nullopt;
    return wire::get_u16(count.system_buffer.data(), 0);
}

} // namespace

std::string adapter_id(const std::string& name) {
    const size_t brace = name.find('{');
    return brace == std::string::npos ? name : name.substr(brace);
}

std::optional<uint16_t> driver_adapter_count(const std::string& devicePath, int* openError) {
    ControlClient device;
    if (!open_device(device, devicePath, openError))
        return std::nullopt;
    return ask_count(device);
}

std::optional<std::vector<DriverAdapter>> driver_adapters(const std::string& devicePath,
                                                          int* openError) {
    ControlClient device;
    if (!open_device(device, devicePath, openError))
        return std::nullopt;
    const std::optional<uint16_t> count = ask_count(device);
    if (!count)
        return std::nullopt;
    std::vector<DriverAdapter> adapters;
    if (*count == 0)
        return adapters;
    Reply list = device.call(wire::kIoctlAdapterList, {},
                             static_cast<uint32_t>(wire::adapter_list_size(*count)), kTimeoutMs);
    if (!list.ok())
        return std::nullopt;
    // No more than the byte count says and the frame carries.
    const size_t length = std::min<size_t>(list.information, list.output.size());
    auto entries = wire::decode_adapter_list(list.output.data(), length);
    if (!entries)
        return std::nullopt;
    for (const wire::AdapterListEntry& entry : *entries)
        adapters.push_back(DriverAdapter{entry.number, adapter_id(entry.name)});
    return adapters;
}

} // namespace altiren_api::adapters
