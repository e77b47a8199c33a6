#include "TapLink.h"

#include "QuellinEdgeHost/Namespaces.h"

#include <cstring>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quellin::edge_bindings {

std::optional<edge_host::LinkState> query_tap_link(int tapFd) {
    ifreq ifr{};
    if (::ioctl(tapFd, TUNGETIFF, &ifr) < 0)
        return std::nullopt;
    const std::string name(ifr.ifr_name, strnlen(ifr.ifr_name, IFNAMSIZ));
    const int netns = ::ioctl(tapFd, TUNGETDEVNETNS);
    if (netns < 0)
        return edge_host::query_link(name); // an older kernel: seen only where the daemon is
    std::optional<edge_host::LinkState> link;
    {
        edge_host::NetnsScope in(netns);
        if (in.entered())
            link = edge_host::query_link(name);
    }
    ::close(netns);
    return link;
}

} // namespace quellin::edge_bindings
