#include "QuellinEdges/TapLink.h"

#include "QuellinEdges/Namespaces.h"

#include <cstring>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quellin::edges {

std::optional<LinkState> query_tap_link(int tapFd) {
    ifreq ifr{};
    if (::ioctl(tapFd, TUNGETIFF, &ifr) < 0)
        return std::nullopt;
    const std::string name(ifr.ifr_name, strnlen(ifr.ifr_name, IFNAMSIZ));
    const int netns = ::ioctl(tapFd, TUNGETDEVNETNS);
    if (netns < 0)
        return query_link(name); // an older kernel: seen only where the daemon is
    std::optional<LinkState> link;
    {
        NetnsScope in(netns);
        if (in.entered())
            link = query_link(name);
    }
    ::close(netns);
    return link;
}

} // namespace quellin::edges
