// Where the IP and transport headers of a frame lie, and its checksums: verified, and
// finished as a network card would finish a TCP or UDP checksum a sender left to its
// interface (a packet socket marks such frames TP_STATUS_CSUMNOTREADY). Frames are
// Ethernet II, with up to two VLAN tags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quellin::edge_surgery {

struct IpLayout {
    static constexpr uint8_t kTcp = 6; // protocol numbers
    static constexpr uint8_t kUdp = 17;

    uint8_t version = 0;  // 4 or 6
    size_t ip = 0;        // offset of the IP header
    size_t transport = 0; // offset of the transport header, behind IPv6 extension headers
    uint8_t protocol = 0; // of the transport header (44 for an IPv6 fragment)
    bool fragment = false;
    size_t end = 0; // the IP packet's end, by its length field (padding excluded)
    // IPv6: the destination the pseudo header takes, the final one (the last address of a
    // routing header with segments left, else the header's own).
    size_t destination = 0;
};

// Where the parts of an IP frame lie; nullopt for other frames, for lengths that do not
// fit the frame and for an IPv6 routing header whose final destination cannot be read.
// Every read is bounded by `length`.
std::optional<IpLayout> ip_layout(const uint8_t* frame, size_t length);

// The sum of the pseudo header of the transport segment from `l.transport` to `l.end`.
uint32_t pseudo_header_sum(const uint8_t* frame, const IpLayout& l);
// Whether the segment's checksum verifies over its pseudo header.
bool transport_checksum_ok(const uint8_t* frame, const IpLayout& l);

// Computes the TCP or UDP checksum anew, over the pseudo header and the whole segment.
// False (and nothing changed) for any other frame or a fragment.
bool complete_checksum(uint8_t* frame, size_t length);

// The transport checksum at `field` of the transport header, over the pseudo header and the
// segment up to `l.end`; and the IPv4 header's checksum.
void set_transport_checksum(uint8_t* frame, const IpLayout& l, size_t field);
void set_ipv4_header_checksum(uint8_t* frame, const IpLayout& l);

} // namespace quellin::edge_surgery
