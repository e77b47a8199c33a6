#include "altiren_control_channel/DevicePath.h"

#include <cstdlib>

namespace altiren::control_channel {

std::string device_path() {
    const char* env = std::getenv(kDeviceEnvironment);
    return env && *env ? std::string(env) : std::string(kDefaultDevicePath);
}

} // namespace altiren::control_channel
