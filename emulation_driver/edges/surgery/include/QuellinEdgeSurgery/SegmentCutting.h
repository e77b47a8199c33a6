// TCP and UDP packets larger than the link carries, cut into segments as a network card
// cuts what a sender left to its segmentation offload.
#pragma once

#include "QuellinEdgeSurgery/IpLayout.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace quellin::edge_surgery {

using FrameSink = std::function<void(const uint8_t*, size_t)>;

// Cuts a TCP packet whose IP packet is longer than `mtu` into segments that fit, each with
// its headers copied and its lengths, IPv4 identification, sequence number, flags and
// checksums set, and hands each frame to `emit` (the bytes live in `scratch`). False, with
// nothing emitted, when the frame needs no cutting or is no TCP packet that can be cut.
bool segment_tcp(const uint8_t* frame, size_t length, uint32_t mtu, std::vector<uint8_t>& scratch,
                 const FrameSink& emit);

// The same with at most `mss` payload bytes a segment, whatever the packet's length: a
// packet that fits comes out as one segment with its checksums finished. PSH and FIN stay
// on the last segment only, CWR on the first only.
bool segment_tcp_by_size(const uint8_t* frame, size_t length, size_t mss,
                         std::vector<uint8_t>& scratch, const FrameSink& emit);

// Cuts a UDP packet's payload into datagrams of at most `size` bytes, each with its own UDP
// header, length and checksum (and IPv4 identification, counting up). False, with nothing
// emitted, for a frame that is no whole UDP packet.
bool segment_udp(const uint8_t* frame, size_t length, size_t size, std::vector<uint8_t>& scratch,
                 const FrameSink& emit);

} // namespace quellin::edge_surgery
