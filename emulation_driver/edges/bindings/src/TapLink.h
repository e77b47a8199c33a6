// A TAP's link as the namespace that holds it sees it: the station's namespace once the
// TAP was moved there, where the daemon's own has no such link.
#pragma once

#include "QuellinEdgeHost/Links.h"

#include <optional>

namespace quellin::edge_bindings {

// The link of the TAP open on `tapFd`, under its name of now; nothing when it cannot be
// asked for.
std::optional<edge_host::LinkState> query_tap_link(int tapFd);

} // namespace quellin::edge_bindings
