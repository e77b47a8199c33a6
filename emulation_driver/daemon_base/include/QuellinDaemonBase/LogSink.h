// Where every layer of the daemon says what happens to it: severities 1 information,
// 2 warning, 3 error. The daemon routes it to its trace log; the default writes to stderr.
#pragma once

#include <functional>
#include <string>

namespace quellin::daemon_base {

using LogSink = std::function<void(int severity, const std::string& message)>;

inline constexpr int kLogInfo = 1;
inline constexpr int kLogWarning = 2;
inline constexpr int kLogError = 3;

LogSink stderr_log();

} // namespace quellin::daemon_base
