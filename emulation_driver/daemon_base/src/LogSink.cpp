#include "QuellinDaemonBase/LogSink.h"

#include <cstdio>

namespace quellin::daemon_base {

LogSink stderr_log() {
    return [](int severity, const std::string& message) {
        const char tag = severity >= kLogError ? 'E' : severity == kLogWarning ? 'W' : 'I';
        std::fprintf(stderr, "quellin %c %s\n", tag, message.c_str());
    };
}

} // namespace quellin::daemon_base
