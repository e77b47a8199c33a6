#include "QuellinLinux/PlayLosses.h"

namespace quellin::os {

namespace {
// `now` less what the same binding had at the play (an adapter bound since: all of it).
uint64_t grown(uint64_t now, uint64_t then) {
    return now >= then ? now - then : now;
}
} // namespace

std::string PlayLosses::since_play(const std::vector<edge_bindings::AdapterLosses>& now) const {
    static const char* const kFrom[2] = {"from the station", "from the network"};
    std::string text;
    uint64_t total = 0;
    for (const auto& a : now) {
        edge_bindings::AdapterLosses then;
        for (const auto& b : m_atPlay)
            if (b.binding == a.binding)
                then = b;
        for (int d = 0; d < 2; ++d) {
            const std::pair<const char*, uint64_t> kinds[] = {
                {"dropped at the pool floor", grown(a.poolFloor[d], then.poolFloor[d])},
                {"refused", grown(a.refused[d], then.refused[d])},
                {"unread", grown(a.unread[d], then.unread[d])},
                {"not taken", grown(a.notTaken[d], then.notTaken[d])},
            };
            std::string part;
            for (const auto& [what, count] : kinds) {
                if (count == 0)
                    continue;
                part += (part.empty() ? "" : ", ") + std::to_string(count) + " " + what;
                total += count;
            }
            if (!part.empty())
                text += (text.empty() ? "" : "; ") + a.binding + " " + kFrom[d] + ": " + part;
        }
    }
    if (total == 0)
        return "none";
    return std::to_string(total) + " (" + text + ")";
}

} // namespace quellin::os
