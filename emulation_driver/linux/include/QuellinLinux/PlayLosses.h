// What the daemon lost of a play's packets that no emulation asked for: the adapters'
// counts when the play began, and at its stop the difference in words, for the line that
// reports the stop.
#pragma once

#include "QuellinEdgeBindings/Edges.h"

#include <string>
#include <vector>

namespace quellin::os {

class PlayLosses {
public:
    // The play begins: counts from here on.
    void play(const std::vector<edge_bindings::AdapterLosses>& now) { m_atPlay = now; }
    // What was lost since play(), per adapter and direction; "none" when nothing was.
    std::string since_play(const std::vector<edge_bindings::AdapterLosses>& now) const;

private:
    std::vector<edge_bindings::AdapterLosses> m_atPlay;
};

} // namespace quellin::os
