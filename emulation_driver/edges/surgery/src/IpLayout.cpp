#include "QuellinEdgeSurgery/IpLayout.h"

#include "quellin_wire/ByteOrder.h"
#include "quellin_wire/Checksum.h"

#include <cstring>

namespace quellin::edge_surgery {

namespace {

constexpr uint16_t kVlan = 0x8100;
constexpr uint16_t kQinQ = 0x88A8;
constexpr uint8_t kRouting = 43;

// The final destination a routing header at `at` names: types 0 and 2 list the addresses
// in order, a segment routing header (4) lists them from the last. Nullopt for another
// type while segments are left.
std::optional<size_t> final_destination(const uint8_t* frame, size_t at, size_t size,
                                        size_t current) {
    const uint8_t type = frame[at + 2];
    const uint8_t left = frame[at + 3];
    if (left == 0)
        return current;
    const size_t addresses = (size - 8) / 16;
    if (addresses == 0)
        return std::nullopt;
    if (type == 0 || type == 2)
        return at + 8 + 16 * (addresses - 1);
    if (type == 4)
        return at + 8;
    return std::nullopt;
}

} // namespace

// The checksum of a segment: the pseudo header's folded sum goes into the checksum field
// first, so one pass over the segment finishes it.
void set_transport_checksum(uint8_t* frame, const IpLayout& l, size_t field) {
    wire::put_be16(frame, l.transport + field, wire::internet_fold(pseudo_header_sum(frame, l)));
    wire::put_be16(frame, l.transport + field,
                   wire::internet_checksum(frame + l.transport, l.end - l.transport));
}

void set_ipv4_header_checksum(uint8_t* frame, const IpLayout& l) {
    const size_t header = static_cast<size_t>(frame[l.ip] & 0x0F) * 4;
    wire::put_be16(frame, l.ip + 10, 0);
    wire::put_be16(frame, l.ip + 10, wire::internet_checksum(frame + l.ip, header));
}

uint32_t pseudo_header_sum(const uint8_t* frame, const IpLayout& l) {
    const size_t segment = l.end - l.transport;
    if (l.version == 4)
        return wire::internet_sum(frame + l.ip + 12, 8) + l.protocol +
               static_cast<uint32_t>(segment);
    return wire::internet_sum(frame + l.ip + 8, 16) +
           wire::internet_sum(frame + l.destination, 16) + static_cast<uint32_t>(segment >> 16) +
           static_cast<uint32_t>(segment & 0xFFFF) + l.protocol;
}

bool transport_checksum_ok(const uint8_t* frame, const IpLayout& l) {
    return wire::internet_fold(wire::internet_sum(frame + l.transport, l.end - l.transport,
                                                  pseudo_header_sum(frame, l))) == 0xFFFF;
}

std::optional<IpLayout> ip_layout(const uint8_t* frame, size_t length) {
    if (!frame || length < 14)
        return std::nullopt;
    size_t off = 12;
    uint16_t type = wire::get_be16(frame, off);
    for (int tags = 0; (type == kVlan || type == kQinQ) && tags < 2; ++tags) {
        off += 4;
        if (off + 2 > length)
            return std::nullopt;
        type = wire::get_be16(frame, off);
    }
    IpLayout l;
    l.ip = off + 2;
    if (type == 0x0800) {
        if (l.ip + 20 > length || (frame[l.ip] >> 4) != 4)
            return std::nullopt;
        const size_t header = static_cast<size_t>(frame[l.ip] & 0x0F) * 4;
        const size_t total = wire::get_be16(frame, l.ip + 2);
        if (header < 20 || total < header || l.ip + total > length)
            return std::nullopt;
        l.version = 4;
        l.transport = l.ip + header;
        l.protocol = frame[l.ip + 9];
        l.fragment = (wire::get_be16(frame, l.ip + 6) & 0x3FFF) != 0;
        l.end = l.ip + total;
        return l;
    }
    if (type == 0x86DD) {
        if (l.ip + 40 > length || (frame[l.ip] >> 4) != 6)
            return std::nullopt;
        const size_t payload = wire::get_be16(frame, l.ip + 4);
        if (payload == 0 || l.ip + 40 + payload > length)
            return std::nullopt; // a jumbogram, or cut
        l.version = 6;
        l.end = l.ip + 40 + payload;
        l.destination = l.ip + 24;
        uint8_t next = frame[l.ip + 6];
        size_t at = l.ip + 40;
        // Hop-by-hop, routing and destination options headers lie before the transport.
        while ((next == 0 || next == kRouting || next == 60) && at + 8 <= l.end) {
            const size_t size = (static_cast<size_t>(frame[at + 1]) + 1) * 8;
            if (at + size > l.end)
                return std::nullopt;
            if (next == kRouting) {
                const auto final = final_destination(frame, at, size, l.destination);
                if (!final)
                    return std::nullopt;
                l.destination = *final;
            }
            next = frame[at];
            at += size;
        }
        if (next == 0 || next == kRouting || next == 60)
            return std::nullopt;
        l.transport = at;
        l.protocol = next;
        l.fragment = next == 44;
        return l;
    }
    return std::nullopt;
}

bool complete_checksum(uint8_t* frame, size_t length) {
    const auto l = ip_layout(frame, length);
    if (!l || l->fragment)
        return false;
    if (l->protocol == IpLayout::kTcp && l->transport + 20 <= l->end) {
        set_transport_checksum(frame, *l, 16);
        return true;
    }
    if (l->protocol == IpLayout::kUdp && l->transport + 8 <= l->end) {
        set_transport_checksum(frame, *l, 6);
        return true;
    }
    return false;
}

} // namespace quellin::edge_surgery
