// The edges' frame surgery: a station's frames with their offload header (hostile bytes
// behind any header), cut and finished as a card would; and runs of TCP segments, some
// pushed, cut short or damaged, joined towards a station and cut again.
// Checks: a refused frame emits nothing; cut segments verify (IPv4 header and transport
// checksums), fit the MTU and carry the frame's payload in order; a joined frame cut
// again gives the payload of the segments that went into it, and a lone frame leaves as
// it came.
#include "common/FuzzInput.h"

#include "QuellinEdgeSurgery/Coalescing.h"
#include "QuellinEdgeSurgery/VnetHeader.h"
#include "quellin_wire/ByteOrder.h"
#include "quellin_wire/Checksum.h"

#include <cstring>
#include <vector>

using namespace quellin;
using namespace quellin::edge_surgery;

namespace {

using Frame = std::vector<uint8_t>;

// The payload of a TCP or UDP frame, behind its headers; empty when it has none.
Frame payload_of(const uint8_t* f, size_t n) {
    const auto l = ip_layout(f, n);
    if (!l || l->fragment || (l->protocol != 6 && l->protocol != 17))
        return {};
    const size_t header = l->protocol == 6 ? static_cast<size_t>(f[l->transport + 12] >> 4) * 4 : 8;
    if (l->transport + header > l->end)
        return {};
    return Frame(f + l->transport + header, f + l->end);
}

// A segment a cut made: it verifies and fits `mtu` (0: any length); its payload is added.
void check_segment(const uint8_t* f, size_t n, uint32_t mtu, bool tcp, Frame& payload) {
    const auto l = ip_layout(f, n);
    if (!l || l->fragment)
        fuzz::Fail("a cut segment is no IP packet");
    if (l->version == 4 && !wire::ipv4_header_checksum_ok(f + l->ip, l->end - l->ip))
        fuzz::Fail("a cut segment's IPv4 header checksum does not verify");
    if (!transport_checksum_ok(f, *l))
        fuzz::Fail("a cut segment's checksum does not verify");
    if (tcp && mtu && l->end - l->ip > mtu)
        fuzz::Fail("a cut TCP segment is longer than the MTU");
    const Frame part = payload_of(f, n);
    payload.insert(payload.end(), part.begin(), part.end());
}

// Hostile: an offload header and any frame.
void cut_hostile(fuzz::Input& in) {
    uint8_t raw[VnetHeader::kSize];
    for (uint8_t& b : raw)
        b = in.u8();
    const VnetHeader header = VnetHeader::decode(raw);
    const uint32_t mtu = in.u16() % 9217;
    const auto bytes = in.bytes(in.u16() % 4096);
    Frame frame(bytes.begin(), bytes.end());
    const Frame original = frame;
    std::vector<uint8_t> scratch;
    std::vector<Frame> out;
    const OffloadResult r =
        finish_offloads(header, frame.data(), frame.size(), mtu, scratch,
                        [&](const uint8_t* f, size_t n) { out.emplace_back(f, f + n); });
    switch (r) {
    case OffloadResult::Refused:
        if (!out.empty())
            fuzz::Fail("a refused frame emitted something");
        return;
    case OffloadResult::Whole:
        if (out.size() != 1 || out[0] != original)
            fuzz::Fail("a frame with nothing to finish did not leave as it came");
        return;
    case OffloadResult::Checksum:
    case OffloadResult::Segmented:
        if (out.empty())
            fuzz::Fail("a finished frame emitted nothing");
        break;
    }
    const uint8_t type = header.gsoType & static_cast<uint8_t>(~VnetHeader::kGsoEcn);
    if (type == VnetHeader::kGsoNone)
        return; // a partial checksum where the header says: no more is promised
    const bool tcp = type != VnetHeader::kGsoUdpL4;
    Frame payload;
    for (const Frame& s : out)
        check_segment(s.data(), s.size(), mtu, tcp, payload);
    if (payload != payload_of(original.data(), original.size()))
        fuzz::Fail("the segments do not carry the frame's payload");
}

// A TCP segment of a flow: Ethernet (maybe with a VLAN tag), IPv4 or IPv6, TCP with
// `options` words of options, checksums complete.
struct Flow {
    bool v6 = false;
    bool vlan = false;
    bool dontFragment = true;
    uint8_t options = 0;
    uint32_t sequence = 0;
    uint16_t id = 0;
};

Frame tcp_segment(const Flow& flow, const uint8_t* data, size_t size, uint8_t flags) {
    const size_t link = flow.vlan ? 18 : 14;
    const size_t ipHeader = flow.v6 ? 40 : 20;
    const size_t tcpHeader = 20 + size_t{flow.options} * 4;
    Frame f(link + ipHeader + tcpHeader + size, 0);
    for (size_t i = 0; i < 12; ++i)
        f[i] = static_cast<uint8_t>(0x02 + i);
    if (flow.vlan) {
        wire::put_be16(f.data(), 12, 0x8100);
        wire::put_be16(f.data(), 14, 7);
    }
    wire::put_be16(f.data(), link - 2, flow.v6 ? 0x86DD : 0x0800);
    uint8_t* ip = f.data() + link;
    if (flow.v6) {
        ip[0] = 0x60;
        wire::put_be16(ip, 4, static_cast<uint16_t>(tcpHeader + size));
        ip[6] = 6;
        ip[7] = 64;
        const uint8_t source[16] = {0x20, 0x01, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        std::memcpy(ip + 8, source, 16);
        std::memcpy(ip + 24, source, 16);
        ip[39] = 2;
    } else {
        ip[0] = 0x45;
        wire::put_be16(ip, 2, static_cast<uint16_t>(ipHeader + tcpHeader + size));
        wire::put_be16(ip, 4, flow.id);
        ip[6] = flow.dontFragment ? 0x40 : 0;
        ip[8] = 64;
        ip[9] = 6;
        const uint8_t addresses[8] = {198, 18, 0, 1, 198, 18, 0, 2};
        std::memcpy(ip + 12, addresses, 8);
        wire::put_be16(ip, 10, wire::internet_checksum(ip, 20));
    }
    uint8_t* tcp = ip + ipHeader;
    wire::put_be16(tcp, 0, 40000);
    wire::put_be16(tcp, 2, 5001);
    wire::put_be32(tcp, 4, flow.sequence);
    wire::put_be32(tcp, 8, 0x01020304);
    tcp[12] = static_cast<uint8_t>((5 + flow.options) << 4);
    tcp[13] = flags;
    wire::put_be16(tcp, 14, 512);
    std::memset(tcp + 20, 1, size_t{flow.options} * 4); // NOPs
    if (size)
        std::memcpy(tcp + tcpHeader, data, size);
    complete_checksum(f.data(), f.size());
    return f;
}

// Structured: runs of one flow's segments through the joining, each written frame cut
// again.
void join_and_cut(fuzz::Input& in) {
    Flow flow;
    flow.v6 = in.flag();
    flow.vlan = in.flag();
    flow.dontFragment = in.flag();
    flow.options = in.u8() % 4;
    flow.sequence = in.u32();
    flow.id = in.u16();
    const size_t mss = 1 + in.u16() % 1460;
    const uint32_t mtu = in.flag() ? 0 : static_cast<uint32_t>(200 + in.u16() % 9000);

    std::vector<Frame> sent;
    Coalescer joiner;
    struct Written {
        VnetHeader header;
        Frame frame;
        size_t segments;
    };
    std::vector<Written> written;
    const Coalescer::Writer write = [&](const VnetHeader& h, const uint8_t* f, size_t n,
                                        size_t segments) {
        written.push_back({h, Frame(f, f + n), segments});
    };
    for (unsigned i = 0; i < 64 && !in.empty(); ++i) {
        const uint8_t how = in.u8();
        size_t size = mss;
        if (how & 0x01)
            size = in.u16() % (mss + 1); // short: ends the run
        const uint8_t flags = static_cast<uint8_t>(0x10 | ((how & 0x02) ? 0x08 : 0) |
                                                   ((how & 0x04) ? 0x01 : 0)); // PSH, FIN
        const auto data = in.bytes(size);
        Frame f = tcp_segment(flow, data.data(), data.size(), flags);
        if ((how & 0x18) == 0x18 && !f.empty()) // damaged on the way
            f[in.u16() % f.size()] ^= static_cast<uint8_t>(1 | in.u8());
        if (how & 0x20) // a gap in the sequence
            flow.sequence += 1 + in.u8();
        flow.sequence += static_cast<uint32_t>(data.size());
        flow.id = static_cast<uint16_t>(flow.id + 1 + ((how & 0x40) ? in.u8() : 0));
        sent.push_back(f);
        joiner.add(f.data(), f.size(), write);
    }
    joiner.flush(write);

    // The written frames take the segments in order.
    size_t next = 0;
    std::vector<uint8_t> scratch;
    for (Written& w : written) {
        if (w.segments == 0 || next + w.segments > sent.size())
            fuzz::Fail("the joined frames count other segments than were sent");
        if (w.segments == 1) {
            const Frame& s = sent[next];
            if (w.header.offloaded() || w.frame.size() > s.size() ||
                !std::equal(w.frame.begin(), w.frame.end(), s.begin()))
                fuzz::Fail("a segment joined to nothing did not leave as it came");
            ++next;
            continue;
        }
        Frame expected;
        for (size_t k = 0; k < w.segments; ++k) {
            const Frame part = payload_of(sent[next + k].data(), sent[next + k].size());
            expected.insert(expected.end(), part.begin(), part.end());
        }
        next += w.segments;
        std::vector<Frame> cut;
        const OffloadResult r =
            finish_offloads(w.header, w.frame.data(), w.frame.size(), mtu, scratch,
                            [&](const uint8_t* f, size_t n) { cut.emplace_back(f, f + n); });
        if (r != OffloadResult::Segmented)
            fuzz::Fail("a joined frame is not cut again");
        if (mtu == 0 && cut.size() != w.segments)
            fuzz::Fail("a joined frame cut again gives another number of segments");
        Frame payload;
        for (const Frame& s : cut)
            check_segment(s.data(), s.size(), mtu, true, payload);
        if (payload != expected)
            fuzz::Fail("a joined frame cut again gives another payload");
    }
    if (next != sent.size())
        fuzz::Fail("segments were held back after the flush");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.u8() & 1)
        cut_hostile(in);
    else
        join_and_cut(in);
    return 0;
}
