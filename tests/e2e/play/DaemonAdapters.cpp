#include "DaemonAdapters.h"

#include "altiren_api_adapters/DriverAdapters.h"
#include "altiren_control_channel/DevicePath.h"
#include "platform/AccessGroup.h"
#include "platform/Adapters.h"

#include <cerrno>
#include <cstring>

namespace altiren_play {

std::optional<std::vector<DaemonAdapter>> daemon_adapters(std::string& error) {
    const std::string path = altiren::control_channel::device_path();
    int why = 0;
    auto listed = altiren_api::adapters::driver_adapters(path, &why);
    if (why) {
        error = "the daemon cannot be reached on " + path + ": " + std::strerror(why);
        if (why == EACCES || why == EPERM)
            error += ": the control socket is for " + platform::access_group_advice();
        return std::nullopt;
    }
    if (!listed) {
        error = "the daemon did not tell its adapters";
        return std::nullopt;
    }
    std::vector<DaemonAdapter> out;
    for (const auto& e : *listed) {
        DaemonAdapter a;
        a.number = e.number;
        a.name = e.id;
        if (auto here = platform::adapters::query_adapter(a.name)) {
            a.present = true;
            a.ipv4 = here->hasIpv4 ? here->ipv4 : 0;
        }
        out.push_back(a);
    }
    return out;
}

} // namespace altiren_play
