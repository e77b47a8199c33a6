// What one interface of the station hands to another that takes its place (the lower
// interface to the TAP, and back): the neighbours it has learnt, so that the other reaches
// them at once, and the station's traffic, which leaves an interface once its routes go.
#pragma once

#include <string>

namespace quellin::edge_host {

// Copies the resolved neighbour entries (reachable, stale, delay, probe) of interface
// `from` onto interface `to` of the calling thread's namespace, as stale ones (the kernel
// confirms them on their next use). Permanent entries stay with the settings. False when
// the neighbour table cannot be read.
bool copy_neighbours(int from, int to);

// Takes every route of the calling thread's namespace off interface `name` (index
// `index`) without taking it down: its IPv6 is switched off and its IPv4 addresses are
// deleted, and the routes through it go with them. The interface keeps its carrier and
// what waits in its queues. False when any of it was refused.
bool withdraw_routes(const std::string& name, int index);

} // namespace quellin::edge_host
