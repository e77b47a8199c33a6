// quellin_test: the quellin program for tests, never installed. --test-adapter (anywhere on
// the command line) binds the test adapter "test0" beside the bindings' adapters.
#include "QuellinLinux/DaemonProgram.h"
#include "TestAdapter.h"

#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    std::vector<char*> args;
    bool testAdapter = false;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--test-adapter") == 0)
            testAdapter = true;
        else
            args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    quellin::os::TestAdapter adapter;
    return quellin::os::run_daemon_program(static_cast<int>(args.size() - 1), args.data(),
                                           testAdapter ? &adapter : nullptr);
}
