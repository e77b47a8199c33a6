// The control socket shared by users: connections made by members (real user ids other
// than root, by SO_PEERCRED) against root and against each other. One member's idle
// connections, or its flood of requests, never keep root or another member out, and
// never hold the loop's thread.
#include "ControlSocket/ControlServer.h"
#include "TestLoop.h"
#include "altiren_control_channel/ControlClient.h"

#include "TestSupport/PeerConnections.h"
#include "TestSupport/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace quellin::ctlsock;
using quellin::ctlsock::testing::TestLoop;

namespace {

constexpr uint32_t kEcho = 0x220100; // answers at once
constexpr uint32_t kPend = 0x220104; // stays pending
constexpr uid_t kMemberA = 61701, kMemberB = 61702, kMemberC = 61703;

// Answers echoes at once and keeps the others pending; counts the requests of each turn
// of the loop. Lives on the loop thread.
class TurnCountingHandler final : public RequestHandler {
public:
    explicit TurnCountingHandler(TestLoop& loop) : m_loop(loop) {}
    std::optional<Completion> on_request(const Request& request) override {
        ++per_turn[m_loop.turns()];
        if (request.code == kPend)
            return std::nullopt;
        Completion c;
        c.output = request.input;
        c.information = static_cast<uint32_t>(request.input.size());
        return c;
    }
    void on_discarded(RequestToken) override {}

    std::map<uint64_t, size_t> per_turn;

private:
    TestLoop& m_loop;
};

class ControlSocketFairness : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: connections are made as other users";
        ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0); // the members reach the socket
    }
    void TearDown() override {
        for (int fd : held)
            ::close(fd);
        loop.run([&] {
            server.reset();
            return 0;
        });
    }

    void start(ServerLimits limits) {
        std::string error;
        ASSERT_TRUE(loop.run([&] {
            server = std::make_unique<ControlServer>(loop, handler, limits);
            return server->listen(path, &error);
        })) << error;
    }
    // `count` connections of the member `uid`, kept open until the test ends.
    std::vector<int> member(uid_t uid, size_t count) {
        std::string why;
        std::vector<int> fds = testsupport::connect_as(uid, path, count, why);
        EXPECT_EQ(fds.size(), count) << why;
        held.insert(held.end(), fds.begin(), fds.end());
        return fds;
    }
    size_t of_peer(uid_t uid) {
        return loop.run([&] { return server->peer_connections(uid); });
    }
    template <typename F>
    bool eventually(F condition) {
        return quellin::ctlsock::testing::eventually(loop, condition);
    }
    // Whether the server answers an echo on the raw connection `fd` (false: it closed it).
    static bool answers(int fd) {
        RequestFrame frame;
        frame.id = 1;
        frame.code = kEcho;
        frame.input = {7};
        frame.output_capacity = 1;
        const Bytes bytes = encode_request(frame);
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            return false;
        return read_reply(fd);
    }
    static bool read_reply(int fd) {
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        Bytes in;
        uint8_t chunk[256];
        for (;;) {
            ReplyFrame reply;
            size_t used = 0;
            if (decode_reply(in, reply, used) == Decode::Ok)
                return reply.status == kStatusSuccess;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            in.insert(in.end(), chunk, chunk + n);
        }
    }
    // Whether root gets in and is answered.
    bool root_served() {
        ControlClient root;
        return root.open(path) && root.call(kEcho, Bytes{1}, 1, 5000).ok();
    }

    testsupport::TempDir dir{"ctlsock-fair"};
    std::string path = (dir / "run" / "QL").string();
    TestLoop loop;
    TurnCountingHandler handler{loop};
    std::unique_ptr<ControlServer> server;
    std::vector<int> held;
};

} // namespace

TEST_F(ControlSocketFairness, OneMemberHoldsItsShareAndRootAndOtherMembersStillGetIn) {
    start(ServerLimits{});
    // 40 idle connections of one member: it keeps its share, the rest are closed.
    std::vector<int> a = member(kMemberA, 40);
    EXPECT_TRUE(root_served());
    ASSERT_TRUE(eventually([&] { return server->connection_count() == 8; }));
    EXPECT_EQ(of_peer(kMemberA), 8u);
    for (int fd : member(kMemberB, 8))
        EXPECT_TRUE(answers(fd));
    EXPECT_EQ(of_peer(kMemberB), 8u);
    // A member's own share serves it: its first connections still answer.
    EXPECT_TRUE(answers(a.front()));
}

TEST_F(ControlSocketFairness, AFullTableMakesRoomFromTheIdleConnectionsOfThePeerHoldingMost) {
    ServerLimits limits;
    limits.max_connections = 8;
    limits.max_per_peer = 5;
    limits.idle_ms = 300;
    start(limits);
    std::vector<int> a = member(kMemberA, 5);
    std::vector<int> b = member(kMemberB, 2);
    ASSERT_TRUE(eventually([&] { return server->connection_count() == 7; }));
    // B's connections are busy: a pending request each.
    for (int fd : b) {
        RequestFrame pend;
        pend.id = 9;
        pend.code = kPend;
        const Bytes bytes = encode_request(pend);
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_TRUE(eventually([&] { return server->pending_count() == 2; }));

    // The last place is root's: a member finds the table full, and nothing idle yet.
    std::vector<int> c = member(kMemberC, 1);
    EXPECT_FALSE(answers(c.front()));
    EXPECT_TRUE(root_served());
    ASSERT_TRUE(eventually([&] { return server->connection_count() == 7; }));

    // Once A's connections are idle, one of them gives way to C, another to root's second.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ControlClient root, again;
    ASSERT_TRUE(root.open(path));
    ASSERT_TRUE(root.call(kEcho, Bytes{1}, 1, 5000).ok());
    c = member(kMemberC, 1);
    EXPECT_TRUE(answers(c.front()));
    EXPECT_EQ(of_peer(kMemberA), 4u);
    ASSERT_TRUE(again.open(path));
    EXPECT_TRUE(again.call(kEcho, Bytes{1}, 1, 5000).ok());
    EXPECT_EQ(of_peer(kMemberA), 3u);
    EXPECT_EQ(of_peer(kMemberB), 2u); // busy connections are never closed for another
    EXPECT_EQ(of_peer(kMemberC), 1u);
    EXPECT_EQ(of_peer(0), 2u);
}

TEST_F(ControlSocketFairness, AFloodOfRequestsIsServedAFewATurnAndOthersAreAnsweredMeanwhile) {
    ServerLimits limits;
    start(limits);
    // Eight connections of a member, each with 3,000 requests sent at once.
    constexpr size_t kEach = 3000;
    std::vector<int> flood = member(kMemberA, 8);
    RequestFrame frame;
    frame.code = kEcho;
    Bytes burst;
    for (size_t i = 0; i < kEach; ++i) {
        frame.id = static_cast<uint32_t>(i + 1);
        const Bytes one = encode_request(frame);
        burst.insert(burst.end(), one.begin(), one.end());
    }
    for (int fd : flood)
        ASSERT_EQ(::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(burst.size()));
    // Root is answered while the flood is served.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(root_served());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));

    // Every request is answered, never more than two turns' worth in one turn.
    std::vector<std::thread> readers;
    std::atomic<size_t> replies{0};
    for (int fd : flood)
        readers.emplace_back([fd, &replies] {
            timeval tv{20, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            Bytes in;
            uint8_t chunk[65536];
            size_t got = 0;
            while (got < kEach) {
                ReplyFrame reply;
                size_t used = 0;
                if (decode_reply(in, reply, used) == Decode::Ok) {
                    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
                    ++got;
                    continue;
                }
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                in.insert(in.end(), chunk, chunk + n);
            }
            replies += got;
        });
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(replies.load(), 8 * kEach);
    const size_t most = loop.run([&] {
        size_t m = 0;
        for (const auto& [turn, count] : handler.per_turn)
            m = std::max(m, count);
        return m;
    });
    EXPECT_LE(most, 2 * limits.requests_per_turn);
}
