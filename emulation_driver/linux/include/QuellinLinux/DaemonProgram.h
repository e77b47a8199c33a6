// The quellin program: its command line, --install and --uninstall, and the daemon's run
// until a stop signal.
#pragma once

#include "QuellinLinux/Daemon.h"

namespace quellin::os {

// What main() of quellin does; a harness (tests only) adds its adapters to the daemon.
int run_daemon_program(int argc, char** argv, DaemonHarness* harness = nullptr);

} // namespace quellin::os
