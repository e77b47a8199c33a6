#include "QuellinEdgeHost/Handover.h"

#include "QuellinEdgeHost/Netlink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/if_addr.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace quellin::edge_host {

bool copy_neighbours(int from, int to) {
    constexpr uint16_t kResolved = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE;
    try {
        nl::Socket socket;
        ndmsg query{};
        query.ndm_family = AF_UNSPEC;
        std::vector<nl::Message> all;
        if (socket.dump(nl::Builder(RTM_GETNEIGH, 0, query).message(), all) != 0)
            return false;
        for (const auto& m : all) {
            ndmsg n;
            if (m.type != RTM_NEWNEIGH || m.body.size() < sizeof n)
                continue;
            std::memcpy(&n, m.body.data(), sizeof n);
            if (n.ndm_ifindex != from || !(n.ndm_state & kResolved))
                continue;
            const auto attrs = nl::attributes(m, sizeof n);
            const auto dst = nl::find(attrs, NDA_DST);
            const auto lladdr = nl::find(attrs, NDA_LLADDR);
            if (!dst || !lladdr)
                continue;
            ndmsg entry{};
            entry.ndm_family = n.ndm_family;
            entry.ndm_ifindex = to;
            entry.ndm_state = NUD_STALE;
            entry.ndm_flags = static_cast<uint8_t>(n.ndm_flags & NTF_ROUTER);
            nl::Builder request(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE, entry);
            request.put(*dst).put(*lladdr);
            socket.request(request.message()); // one refused entry is learnt again
        }
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool withdraw_routes(const std::string& name, int index) {
    bool ok = false;
    const std::string path = "/proc/sys/net/ipv6/conf/" + name + "/disable_ipv6";
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC); fd >= 0) {
        ok = ::write(fd, "1\n", 2) == 2;
        ::close(fd);
    }
    try {
        nl::Socket socket;
        ifaddrmsg query{};
        query.ifa_family = AF_INET;
        std::vector<nl::Message> all;
        if (socket.dump(nl::Builder(RTM_GETADDR, 0, query).message(), all) != 0)
            return false;
        // Secondary addresses before their primaries, which would promote them.
        std::reverse(all.begin(), all.end());
        for (const auto& m : all) {
            ifaddrmsg a;
            if (m.type != RTM_NEWADDR || m.body.size() < sizeof a)
                continue;
            std::memcpy(&a, m.body.data(), sizeof a);
            if (static_cast<int>(a.ifa_index) != index)
                continue;
            nl::Builder request(RTM_DELADDR, 0, a);
            for (const auto& attr : nl::attributes(m, sizeof a))
                if (attr.type == IFA_LOCAL || attr.type == IFA_ADDRESS)
                    request.put(attr);
            const int rc = socket.request(request.message());
            ok = ok && (rc == 0 || rc == -EADDRNOTAVAIL); // gone with its primary
        }
    } catch (const std::system_error&) {
        return false;
    }
    return ok;
}

} // namespace quellin::edge_host
