// What the edges lost that no emulation asked for: counted per adapter and direction as it
// happens, logged once a second by report_losses(), summed by packets_lost().
#include "EdgesPort.h"

#include "QuellinEdges/Netlink.h"
#include "QuellinEdges/TapLink.h"

#include "quellin_engine/Edge.h"

#include <string>

namespace quellin::edges {

uint64_t Edges::refused_receives(uint16_t adapterNumber) const {
    if (adapterNumber == 0 || adapterNumber > kRteMaxAdapters)
        return 0;
    const Port* p = m_byNumber[adapterNumber - 1];
    if (!p)
        return 0;
    return rte_refused(p->adapter, 1) + p->counters.kernelDrops;
}

uint64_t Edges::packets_lost() const {
    uint64_t n = m_lostBefore;
    for (const auto& p : m_ports)
        for (int d = 0; d < 2; ++d)
            n += p->counters.refused[d] + p->counters.poolFloorDrops[d] + p->counters.unread[d] +
                 p->counters.lostWrites[d];
    return n;
}

void Edges::count_tap_drops(Port& p) {
    // What the station's kernel dropped on the TAP, the daemon not reading it in time.
    if (!p.tap)
        return;
    if (const auto tap = query_tap_link(p.tap->fd())) {
        const uint64_t dropped =
            tap->txDropped >= p.tapDroppedBase ? tap->txDropped - p.tapDroppedBase : 0;
        if (dropped > p.tapDroppedSeen) {
            p.counters.unread[0] += dropped - p.tapDroppedSeen;
            p.tapDroppedSeen = dropped;
        }
    }
}

std::vector<AdapterLosses> Edges::losses() {
    std::vector<AdapterLosses> out;
    for (auto& p : m_ports) {
        count_tap_drops(*p);
        AdapterLosses l;
        l.binding = format_binding(p->binding);
        l.poolFloor = p->counters.poolFloorDrops;
        l.refused = p->counters.refused;
        l.unread = p->counters.unread;
        l.notTaken = p->counters.lostWrites;
        out.push_back(l);
    }
    return out;
}

void Edges::report_losses() {
    static const char* const kFrom[2] = {"from the station", "from the network"};
    for (auto& p : m_ports) {
        count_tap_drops(*p);
        for (int d = 0; d < 2; ++d) {
            const auto& c = p->counters;
            const uint64_t drops = c.poolFloorDrops[d] - p->reportedDrops[d];
            const uint64_t refused = c.refused[d] - p->reportedRefused[d];
            const uint64_t unread = c.unread[d] - p->reportedUnread[d];
            const uint64_t notTaken = c.lostWrites[d] - p->reportedNotTaken[d];
            if (drops == 0 && refused == 0 && unread == 0 && notTaken == 0)
                continue;
            p->reportedDrops[d] = c.poolFloorDrops[d];
            p->reportedRefused[d] = c.refused[d];
            p->reportedUnread[d] = c.unread[d];
            p->reportedNotTaken[d] = c.lostWrites[d];
            std::string text = format_binding(p->binding) + ": packets " + kFrom[d] + " lost";
            if (drops)
                text += ", " + std::to_string(drops) +
                        " dropped with the packet pool at its floor of " +
                        std::to_string(kReservedDescriptors) + " free descriptors";
            if (refused)
                text += ", " + std::to_string(refused) +
                        " refused (no free descriptor, or larger than a frame buffer)";
            if (unread)
                text += ", " + std::to_string(unread) +
                        " dropped by the kernel before the daemon read them (the daemon fell "
                        "behind)";
            if (notTaken)
                text +=
                    ", " + std::to_string(notTaken) + " not taken by " +
                    (d == 0 ? p->binding.lower : p->binding.station) +
                    " (it was down or had no carrier, its send queue or the daemon's transmit ring "
                    "was full)";
            text += "; in all " + std::to_string(c.poolFloorDrops[d]) + " dropped, " +
                    std::to_string(c.refused[d]) + " refused, " + std::to_string(c.unread[d]) +
                    " unread and " + std::to_string(c.lostWrites[d]) + " not taken";
            if (drops || refused)
                text += ". The pool holds " + std::to_string(rte_pool_size()) +
                        " packets per direction: raise PacketPoolSize for more in flight";
            m_log(kLogWarning, text);
        }
    }
}

} // namespace quellin::edges
