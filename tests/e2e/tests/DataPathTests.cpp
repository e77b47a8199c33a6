// The daemon's data path as a station that does other work sees it: it runs real-time, an
// idle daemon takes no processor time, and the stop of a play says what the daemon lost of
// its packets.
#include "DaemonLab.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sched.h>

using namespace e2e;

namespace {

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The daemon serving `device`: the process whose command line names it (not the wrapper
// that started it).
pid_t daemon_serving(const std::string& device) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = file_text(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find("--device " + device + " ") != std::string::npos &&
            line.find("quellin-wire") == std::string::npos)
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// Nanoseconds of processor time all of a process's threads have run.
uint64_t run_ns(pid_t pid) {
    uint64_t total = 0;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        total += std::stoull("0" + file_text(task.path() / "schedstat"));
    return total;
}

} // namespace

TEST_F(DaemonLab, AnIdleDaemonSleepsAndAPlaysStopSaysWhatTheDaemonLost) {
    const pid_t pid = daemon_serving(device);
    ASSERT_GT(pid, 0);
    // Woken by a frame, it runs before the station's ordinary work.
    if (log_text().find("real-time scheduling refused") == std::string::npos) {
        EXPECT_EQ(::sched_getscheduler(pid) & ~SCHED_RESET_ON_FORK, SCHED_FIFO) << log_text();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const uint64_t before = run_ns(pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Under 1 % of a processor while nothing passes: no thread of it looks for work.
    EXPECT_LT(run_ns(pid) - before, 30'000'000u);

    ASSERT_EQ(play(), 0);
    const UdpResult r = run_udp(udp(2000, 1000));
    EXPECT_EQ(r.recv.count("received"), 2000u);
    ASSERT_EQ(stop(), 0);
    const std::string said =
        "stops the emulation; packets the daemon lost during the play that no emulation asked "
        "for: none";
    for (int i = 0; i < 100 && log_text().find(said) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(log_text().find(said), std::string::npos) << log_text();
}
