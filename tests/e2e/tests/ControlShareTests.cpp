// The daemon's control socket shared with a member of the access group who misuses it:
// a flood of status requests on eight connections beside real packets, and more idle
// connections than the socket takes. The member is a real user of a group made for the
// test (TestSupport/ThrowAwayGroup.h); its connections are made as that user.
#include "DaemonLab.h"

#include "TestSupport/PeerConnections.h"
#include "TestSupport/ThrowAwayGroup.h"
#include "altiren_control_channel/Frame.h"
#include "quellin_wire/IoControl.h"

#include <atomic>
#include <sys/stat.h>

using namespace e2e;
using namespace altiren::control_channel;

namespace {

class ControlShare : public DaemonLab {
protected:
    void SetUp() override {
        std::string why;
        if (!ids.make(dir.str(), why))
            GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0); // the member reaches the socket
        DaemonLab::SetUp();
    }
    void TearDown() override {
        for (int fd : held)
            ::close(fd);
        DaemonLab::TearDown();
    }

    std::vector<int> member_connections(size_t count) {
        std::string why;
        std::vector<int> fds = testsupport::connect_as(ids.member, device, count, why);
        EXPECT_EQ(fds.size(), count) << why;
        held.insert(held.end(), fds.begin(), fds.end());
        return fds;
    }

    testsupport::ThrowAwayGroup ids;
    std::vector<int> held;
};

// Sends status requests without waiting for their replies, as fast as the socket takes
// them, and reads the replies on a second thread, until stopped.
class StatusFlood {
public:
    explicit StatusFlood(const std::vector<int>& fds) {
        RequestFrame frame;
        frame.code = quellin::wire::kIoctlStatus;
        frame.output_capacity = 4096;
        for (uint32_t id = 1; id <= 256; ++id) {
            frame.id = id;
            const Bytes one = encode_request(frame);
            m_burst.insert(m_burst.end(), one.begin(), one.end());
        }
        for (int fd : fds) {
            m_threads.emplace_back([this, fd] {
                while (!m_stop && ::send(fd, m_burst.data(), m_burst.size(), MSG_NOSIGNAL) > 0) {
                }
            });
            m_threads.emplace_back([this, fd] {
                Bytes in;
                uint8_t chunk[65536];
                for (;;) {
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0)
                        return;
                    in.insert(in.end(), chunk, chunk + n);
                    size_t at = 0, used = 0;
                    ReplyFrame reply;
                    while (decode_reply(std::span<const uint8_t>(in).subspan(at), reply, used) ==
                           Decode::Ok) {
                        at += used;
                        ++m_replies;
                    }
                    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
                }
            });
        }
        m_fds = fds;
    }
    ~StatusFlood() { stop(); }
    void stop() {
        m_stop = true;
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }
    uint64_t replies() const { return m_replies.load(); }

private:
    Bytes m_burst;
    std::vector<int> m_fds;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_replies{0};
    std::vector<std::thread> m_threads;
};

} // namespace

TEST_F(ControlShare, AMembersFloodOfStatusRequestsLeavesThePacketsTheirPace) {
    const PingResult quiet = ping(lab().station(), kNetworkV4, 40, 20);
    ASSERT_EQ(quiet.received, 40) << log_text();

    StatusFlood flood(member_connections(8));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t before = flood.replies();
    const PingResult flooded = ping(lab().station(), kNetworkV4, 40, 20);
    const uint64_t served = flood.replies() - before;
    flood.stop();

    // Unbounded, none came back; on a loaded test machine one or two may be lost to the
    // machine itself.
    EXPECT_GE(flooded.received, 38);
    // Unbounded, the daemon's thread served the flood for hundreds of milliseconds at a
    // time while the pings waited.
    EXPECT_LT(flooded.rtt_avg_ms, quiet.rtt_avg_ms + 10.0)
        << "quiet " << quiet.rtt_avg_ms << " ms, flooded " << flooded.rtt_avg_ms << " ms (max "
        << flooded.rtt_max_ms << " ms), " << served << " status replies meanwhile";
    // The member is served all the same.
    EXPECT_GT(served, 1000u);
}

TEST_F(ControlShare, RootResetsWhileAMemberHoldsMoreConnectionsThanFitAndTheMemberGetsIn) {
    // Idle connections of the member, more than the socket takes at once.
    member_connections(40);
    const RunResult reset = netnslab::run(
        lab().station(), {ALTIREN_PLAY_PROGRAM, "--reset", "--delay-ms", "5", "--", "true"});
    EXPECT_EQ(reset.status, 0) << reset.out << reset.err;
    EXPECT_NE(reset.err.find("playing for 198.18.0.1"), std::string::npos) << reset.err;
    // The member's next client gets in once its idle connections have waited a while:
    // its own longest idle one makes room.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const int next = member_connections(1).front();
    RequestFrame frame;
    frame.id = 1;
    frame.code = quellin::wire::kIoctlIsEmulating;
    frame.output_capacity = 4;
    const Bytes bytes = encode_request(frame);
    ASSERT_EQ(::send(next, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    timeval tv{10, 0};
    ::setsockopt(next, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    uint8_t reply[64];
    EXPECT_GT(::recv(next, reply, sizeof reply, 0), 0) << "the member's new connection was closed";
}
