// quellin: the emulation driver as a daemon.
#include "QuellinLinux/DaemonProgram.h"

int main(int argc, char** argv) {
    return quellin::os::run_daemon_program(argc, argv);
}
