// What a stop says of the packets the daemon lost during the play.
#include "QuellinLinux/PlayLosses.h"

#include <gtest/gtest.h>

using quellin::edge_bindings::AdapterLosses;
using quellin::os::PlayLosses;

namespace {
AdapterLosses adapter(const std::string& binding) {
    AdapterLosses a;
    a.binding = binding;
    return a;
}
} // namespace

TEST(PlayLosses, OnlyWhatWasLostSinceThePlayIsSaidPerAdapterAndDirection) {
    auto a = adapter("tap:st0=eth0");
    auto b = adapter("tap:st1=eth1");
    a.notTaken = {5, 0};
    a.unread = {0, 7};
    PlayLosses losses;
    losses.play({a, b});
    EXPECT_EQ(losses.since_play({a, b}), "none");
    a.notTaken[0] += 3;
    a.poolFloor[1] += 2;
    a.unread[1] += 1;
    b.refused[0] += 4;
    // An adapter bound during the play: everything it counted is the play's.
    auto c = adapter("if:st2=eth2");
    c.unread[0] = 6;
    EXPECT_EQ(losses.since_play({a, b, c}),
              "16 (tap:st0=eth0 from the station: 3 not taken; tap:st0=eth0 from the network: 2 "
              "dropped at the pool floor, 1 unread; tap:st1=eth1 from the station: 4 refused; "
              "if:st2=eth2 from the station: 6 unread)");
    // The next play counts from its own start.
    losses.play({a, b, c});
    EXPECT_EQ(losses.since_play({a, b, c}), "none");
}
