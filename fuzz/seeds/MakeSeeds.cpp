// Writes the seed corpus of every fuzz target from the project's own test inputs: the
// scenario documents of the tests, recordings laid out by the tests' writer, hives the
// registry store writes, the frames, blocks and packets the driver's tests use, and
// packets and replies sealed as the proxy's tests seal them.
//
//   fuzz_make_seeds <fuzz/corpus folder>
//
// Each seed is written in the form its target reads (see the targets' sources).
#include "AltirenClient/AltirenProxy.h"
#include "WstWriter.h"
#include "altiren_control_channel/Frame.h"
#include "altiren_crypto/DhPacket.h"
#include "altiren_crypto/KeySets.h"
#include "altiren_crypto/MessageCoder.h"
#include "common/EngineHarness.h"
#include "quellin_wire/ControlMessage.h"
#include "quellin_wire/IoControl.h"

#include <platform/Registry.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path g_root;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(g_root / target);
    std::ofstream out(g_root / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Appends numbers in the order a fuzz::Input takes them.
struct Script {
    Bytes bytes;
    Script& u8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Script& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Script& u32(uint32_t v) {
        return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
    }
    Script& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// ----------------------------------------------------------------- documents

// Every element of that tag in the documents, as its own text.
std::vector<std::string> Elements(const std::vector<std::string>& docs, const std::string& tag) {
    std::vector<std::string> found;
    for (const std::string& doc : docs)
        for (size_t at = doc.find("<" + tag); at != std::string::npos;
             at = doc.find("<" + tag, at + 1)) {
            const size_t end = doc.find("</" + tag + ">", at);
            if (end != std::string::npos)
                found.push_back(doc.substr(at, end + tag.size() + 3 - at));
        }
    return found;
}

void Documents() {
    std::vector<std::string> docs;
    for (const char* folder : {FENDREL_TEST_DATA_DIR, SCENARIO_TEST_DATA_DIR})
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().stem().string();
            if (name.rfind("statistics", 0) == 0)
                continue;
            const std::string text = ReadFile(entry.path());
            docs.push_back(text);
            Write("topovel_document", name + ".xml", FromText(text));
            Write("topovel_document", name + ".validated", FromText("\x01" + text));
        }
    int n = 0;
    for (const std::string& block : Elements(docs, "DATA_BLOCK")) {
        Write("data_block", "block" + std::to_string(n) + ".xml", FromText(block));
        Write("data_block", "block" + std::to_string(n++) + ".validated", FromText("\x01" + block));
    }
    n = 0;
    for (const std::string& wan : Elements(docs, "WAN_NUVEX"))
        Write("wan_nuvex", "wan" + std::to_string(n++) + ".xml", FromText(wan));
}

// ----------------------------------------------------------------- frame surgery

// Ethernet, IPv4 or IPv6, then TCP (20 bytes) or UDP with `payload` bytes of payload.
Bytes IpFrame(bool v6, bool tcp, size_t payload) {
    const size_t ip = v6 ? 40 : 20, transport = tcp ? 20 : 8;
    Bytes f(14 + ip + transport + payload, 0x5A);
    for (size_t i = 0; i < 12; ++i)
        f[i] = static_cast<uint8_t>(2 + i);
    f[12] = v6 ? 0x86 : 0x08;
    f[13] = v6 ? 0xDD : 0x00;
    uint8_t* h = f.data() + 14;
    std::fill(h, h + ip + transport, 0);
    const size_t length = ip + transport + payload;
    if (v6) {
        h[0] = 0x60;
        h[4] = static_cast<uint8_t>((length - 40) >> 8);
        h[5] = static_cast<uint8_t>(length - 40);
        h[6] = tcp ? 6 : 17;
        h[7] = 64;
        h[8] = h[24] = 0x20;
        h[9] = h[25] = 0x01;
        h[11] = h[27] = 2;
        h[23] = 1;
        h[39] = 2;
    } else {
        h[0] = 0x45;
        h[2] = static_cast<uint8_t>(length >> 8);
        h[3] = static_cast<uint8_t>(length);
        h[6] = 0x40;
        h[8] = 64;
        h[9] = tcp ? 6 : 17;
        const uint8_t addresses[8] = {198, 18, 0, 1, 198, 18, 0, 2};
        std::copy(addresses, addresses + 8, h + 12);
    }
    uint8_t* t = h + ip;
    t[0] = 0x9C;
    t[1] = 0x40;
    t[2] = 0x13;
    t[3] = 0x89;
    if (tcp) {
        t[12] = 0x50;
        t[13] = 0x18; // ACK, PSH
        t[14] = 0x02;
    } else {
        t[4] = static_cast<uint8_t>((8 + payload) >> 8);
        t[5] = static_cast<uint8_t>(8 + payload);
    }
    return f;
}

// A frame with its offload header in the form cut_hostile() reads.
void Offloaded(const std::string& name, uint8_t flags, uint8_t gso, uint16_t gsoSize,
               uint16_t start, uint16_t offset, uint16_t mtu, const Bytes& frame) {
    Script s;
    s.u8(1).u8(flags).u8(gso).u16(static_cast<uint16_t>(start + (gso == 5 ? 8 : 20)));
    s.u16(gsoSize).u16(start).u16(offset).u16(mtu).u16(static_cast<uint16_t>(frame.size()));
    Write("frame_surgery", name, s.raw(frame).bytes);
}

// A run of one flow's segments in the form join_and_cut() reads: `how` per segment (see
// there), full segments of `mss` bytes.
void Run(const std::string& name, bool v6, bool vlan, uint8_t options, uint16_t mss,
         std::optional<uint16_t> mtu, const std::vector<uint8_t>& hows) {
    Script s;
    s.u8(0).u8(v6).u8(vlan).u8(1).u8(options).u32(0x10000000).u16(77);
    s.u16(static_cast<uint16_t>(mss - 1));
    if (mtu)
        s.u8(0).u16(static_cast<uint16_t>(*mtu - 200));
    else
        s.u8(1);
    uint8_t fill = 0;
    for (uint8_t how : hows) {
        s.u8(how);
        size_t size = mss;
        if (how & 0x01) {
            size = mss / 3;
            s.u16(static_cast<uint16_t>(size));
        }
        s.raw(Bytes(size, fill++));
        if ((how & 0x18) == 0x18)
            s.u16(60).u8(0x10);
        if (how & 0x20)
            s.u8(9);
        if (how & 0x40)
            s.u8(3);
    }
    Write("frame_surgery", name, s.bytes);
}

void Surgery() {
    Offloaded("tso-ipv4", 1, 1, 1448, 34, 16, 1500, IpFrame(false, true, 4000));
    Offloaded("tso-ipv6-ecn", 1, 0x84, 1000, 54, 16, 1280, IpFrame(true, true, 3000));
    Offloaded("uso-ipv4", 1, 5, 1200, 34, 6, 1500, IpFrame(false, false, 3000));
    Offloaded("partial-checksum", 1, 0, 0, 34, 16, 1500, IpFrame(false, true, 300));
    Offloaded("whole", 0, 0, 0, 0, 0, 1500, IpFrame(true, false, 100));
    Run("run-ipv4", false, false, 0, 100, std::nullopt, {0, 0, 0, 0, 0, 0x03});
    Run("run-ipv6-vlan-options", true, true, 3, 600, 1000, {0, 0, 0x02, 0, 0, 0x01});
    Run("run-gaps-and-damage", false, false, 1, 200, std::nullopt,
        {0, 0x18, 0, 0x20, 0, 0x40, 0, 0x04});
}

// ----------------------------------------------------------------- restore records

// Netlink messages of interface 2 as a capture holds them: their family header, then
// attributes.
Bytes Attribute(uint16_t type, const Bytes& data) {
    Bytes a = {static_cast<uint8_t>(4 + data.size()), 0, static_cast<uint8_t>(type), 0};
    a.insert(a.end(), data.begin(), data.end());
    while (a.size() % 4)
        a.push_back(0);
    return a;
}
Bytes Joined(Bytes head, const std::vector<Bytes>& attributes) {
    for (const Bytes& a : attributes)
        head.insert(head.end(), a.begin(), a.end());
    return head;
}
const Bytes kV4 = {198, 18, 0, 1};
Bytes AddressBody(uint8_t index) {
    return Joined({2, 24, 0, 0, index, 0, 0, 0}, {Attribute(1, kV4), Attribute(2, kV4)});
}
Bytes RouteBody(uint8_t oif) {
    return Joined({2, 24, 0, 0, 254, 3, 253, 1, 0, 0, 0, 0},
                  {Attribute(1, {198, 18, 0, 0}), Attribute(4, {oif, 0, 0, 0})});
}
Bytes NeighbourBody(uint8_t index) {
    return Joined({2, 0, 0, 0, index, 0, 0, 0, 0x80, 0, 0, 1},
                  {Attribute(1, {198, 18, 0, 2}), Attribute(2, {2, 0, 0, 0, 0, 7})});
}
// A message as a record line holds it: its netlink header, then the body, in hex.
std::string MessageHex(uint16_t type, const Bytes& body) {
    const size_t length = 16 + body.size();
    Bytes m = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 0,
               static_cast<uint8_t>(type),   static_cast<uint8_t>(type >> 8)};
    m.resize(16, 0);
    m.insert(m.end(), body.begin(), body.end());
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : m) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Record lines in the form stored_lines() reads, for eth0.
void Stored(const std::string& name, const std::vector<std::string>& lines) {
    Script s;
    s.u8(1).u8(0);
    for (size_t i = 0; i < lines.size(); ++i)
        s.raw(FromText(lines[i] + (i + 1 < lines.size() ? "\n" : "")));
    Write("restore_records", name, s.bytes);
}

// Settings in the form made_record() reads: a held eth0 with one of each message.
void Made(const std::string& name, uint8_t oif) {
    Script s;
    s.u8(0).u8(1).u8(0).u8(1).u16(41).u8(0).u16(41).u32(123456);
    s.u8(4).raw(FromText("b0b1"));
    s.u32(2).u32(0x1043).u32(1500).u32(777).u32(0);
    s.u8(1).u32(0xDEADBEEF);
    s.u8(1).u8(19).raw(FromText("ipv4/conf/rp_filter")).u8(1).raw(FromText("2"));
    const std::vector<std::pair<uint8_t, Bytes>> lists = {
        {0, AddressBody(2)}, {1, RouteBody(oif)}, {2, NeighbourBody(2)}};
    for (const auto& [type, body] : lists)
        s.u8(1).u8(type).u16(0).u8(static_cast<uint8_t>(body.size())).raw(body);
    s.u8(9);
    Write("restore_records", name, s.bytes);
}

void Records() {
    const std::vector<std::string> held = {"kind=held",
                                           "namespace=quellin-42-eth0",
                                           "station-namespace=2",
                                           "owner=42 12345",
                                           "boot-id=b0",
                                           "index=2",
                                           "flags=4163",
                                           "mtu=1500",
                                           "captured-at=777",
                                           "features=efbeadde01000000",
                                           "sysctl ipv4/conf/rp_filter=2",
                                           "address " + MessageHex(20, AddressBody(2)),
                                           "route " + MessageHex(24, RouteBody(2)),
                                           "neighbour " + MessageHex(28, NeighbourBody(2))};
    Stored("held", held);
    std::vector<std::string> foreign = held;
    foreign[12] = "route " + MessageHex(24, RouteBody(3));
    Stored("route-through-another", foreign);
    std::vector<std::string> damaged = held;
    damaged.push_back("address zz");
    damaged.push_back("sysctl ../../kernel/core_pattern=|/tmp/x");
    Stored("damaged", damaged);
    Made("made-held", 2);
    Made("made-foreign-route", 3);
}

// ----------------------------------------------------------------- registry

void Hives() {
    using namespace platform::registry;
    const fs::path folder = fs::temp_directory_path() / "altiren-seeds-registry";
    fs::remove_all(folder);
    Registry registry(folder.string());
    fs::remove_all(registry.systemFolder());
    const char* key = "SYSTEM\\CurrentControlSet\\Services\\QL\\Parameters";
    registry.createKey(Hive::LocalMachine, key);
    registry.setValue(Hive::LocalMachine, key, "PacketPoolSize", Value::Dword(510));
    registry.setValue(Hive::LocalMachine, key, "Bindings", Value::MultiSz({"tap:ql0=eth0"}));
    registry.setValue(Hive::LocalMachine, key, "", Value::Sz("default"));
    registry.createKey(Hive::LocalMachine, "SOFTWARE\\Orvane\\Pramitone\\Settings");
    registry.setValue(Hive::LocalMachine, "SOFTWARE\\Orvane\\Pramitone\\Settings", "Quoted",
                      Value::Sz("a \"b\" \\c"));
    registry.setValue(Hive::LocalMachine, "SOFTWARE\\Orvane\\Pramitone\\Settings", "Control",
                      Value::Sz("tab\there\x01"));
    registry.setValue(Hive::LocalMachine, "SOFTWARE\\Orvane\\Pramitone\\Settings", "Blob",
                      Value::Binary({0, 1, 2, 0xFE, 0xFF}));
    Write("registry_hive", "machine.reg", FromText(ReadFile(folder / "HKEY_LOCAL_MACHINE.reg")));
    Write("registry_hive", "service.reg",
          FromText(ReadFile(fs::path(registry.systemFolder()) / "HKEY_LOCAL_MACHINE.reg")));
    registry.createKey(Hive::CurrentUser, "Software\\Orvane");
    registry.setValue(Hive::CurrentUser, "Software\\Orvane", "UserName", Value::Sz("ann"));
    Write("registry_hive", "user.reg",
          FromText("\x01" + ReadFile(folder / "HKEY_CURRENT_USER.reg")));
    fs::remove_all(folder);
    fs::remove_all(registry.systemFolder());
    // As a person may write one: parents after children, comments, a continued list.
    Write("registry_hive", "by-hand.reg",
          FromText("Windows Registry Editor Version 5.00\r\n\r\n; edited\r\n"
                   "[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"b\"=hex(7):61,00,\\\r\n  62,00,00\r\n"
                   "[HKEY_LOCAL_MACHINE\\A]\r\n@=dword:00000001\r\n"));
}

// ----------------------------------------------------------------- driver

Bytes Message(uint16_t command, const Bytes& data) {
    quellin::wire::ControlMessage m;
    m.command = command;
    m.dataLength = static_cast<uint32_t>(data.size());
    m.checksum = quellin::wire::internet_checksum(data.data(), data.size());
    const auto head = m.encode();
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes BlockBytes(const quellin::wire::DriverPlayBlock& block) {
    return Bytes(block.data(), block.data() + block.size());
}

void Frames() {
    using namespace quellin;
    auto request = [](uint32_t id, uint32_t code, uint32_t capacity, const Bytes& input) {
        altiren::control_channel::RequestFrame f;
        f.id = id;
        f.code = code;
        f.output_capacity = capacity;
        f.input = input;
        return altiren::control_channel::encode_request(f);
    };
    Bytes stream = {0};
    for (const Bytes& b : {request(1, wire::kIoctlControl, 14, Message(1, {})),
                           request(2, wire::kIoctlStatus, 84, {}),
                           request(3, wire::kIoctlCapturedPackets, 380004, {})})
        stream.insert(stream.end(), b.begin(), b.end());
    Write("control_frames", "requests", stream);
    Bytes load = {0};
    const Bytes l = request(4, wire::kIoctlControl, 14, Message(3, BlockBytes(fuzz::OpenBlock())));
    load.insert(load.end(), l.begin(), l.end());
    Write("control_frames", "load", load);
    altiren::control_channel::ReplyFrame r;
    r.id = 1;
    r.status = wire::kStatusSuccess;
    r.information = 14;
    r.output = Bytes(14, 0x42);
    Bytes replies = {1};
    const Bytes a = altiren::control_channel::encode_reply(r);
    r.id = 2;
    r.system_buffer = {3, 0};
    r.output.clear();
    r.information = 2;
    const Bytes b = altiren::control_channel::encode_reply(r);
    replies.insert(replies.end(), a.begin(), a.end());
    replies.insert(replies.end(), b.begin(), b.end());
    Write("control_frames", "replies", replies);
}

// The frames of the driver's tests in the shapes of fuzz::BuildFrame.
Script& Frame(Script& s, uint8_t shape, uint16_t ipLength, uint8_t fill = 0) {
    s.u8(shape).u16(ipLength);
    for (uint16_t i = 0; i < ipLength; ++i)
        s.u8(fill);
    return s;
}
// A UDP packet with a header of its own; `outbound` from the station.
Script& Udp(Script& s, bool outbound, uint16_t ipLength) {
    return Frame(s, static_cast<uint8_t>(0x7C | (outbound ? 0 : 1)), ipLength);
}
// An IPv6 packet behind Ethernet: the header's first bytes, then zeros.
Script& Ipv6(Script& s, bool outbound, uint16_t length, uint8_t next = 17) {
    s.u8(static_cast<uint8_t>(0x74 | (outbound ? 0 : 1))).u16(length);
    Bytes header(length, 0);
    header[0] = 0x60;
    header[6] = next;
    header[7] = 64;
    if (next == 44 && length > 48) // a fragment header, then UDP
        header[40] = 17;
    return s.raw(header);
}
// A fragment: the IPv4 header written by hand behind Ethernet, "more fragments" set.
Script& Fragment(Script& s, bool outbound) {
    s.u8(static_cast<uint8_t>(0x72 | (outbound ? 0 : 1))).u16(100);
    Bytes ip(100, 0);
    ip[0] = 0x46; // one option word
    ip[6] = 0x20;
    ip[8] = 64;
    ip[9] = 17;
    ip[20] = 0x01; // no-operation options
    ip[21] = 0x01;
    return s.raw(ip);
}

// (offset, value) writes of fuzz::WriteBlockFields for the block the tests play.
struct Field {
    size_t offset;
    uint16_t value;
};
Script& Fields(Script& s, const std::vector<Field>& fields) {
    namespace pb = quellin::wire::pb;
    s.u8(static_cast<uint8_t>(fields.size()));
    for (const Field& f : fields) {
        const size_t word =
            f.offset < pb::kFilterEntries
                ? f.offset / 2
                : pb::kFilterEntries / 2 + (f.offset - pb::kCongestionTimeChance) / 2;
        s.u16(static_cast<uint16_t>(word)).u16(f.value);
    }
    return s;
}

void Engine() {
    namespace pb = quellin::wire::pb;
    const std::vector<std::pair<std::string, std::vector<Field>>> blocks = {
        {"delay-loss", {{pb::kMinDelay, 20}, {pb::kLossType, 1}, {pb::kLossEvery, 2}}},
        {"duplicate",
         {{pb::kDuplicationChance, 99},
          {pb::kDuplicationMinBurst, 2},
          {pb::kDuplicationMaxBurst, 3}}},
        {"fragment", {{pb::kFragmentationChance, 50}, {pb::kMaxTransmitionUnit, 68}}},
        {"bit-errors",
         {{pb::kBitErrorChance, 5000}, {pb::kBitErrorMinBurst, 1}, {pb::kBitErrorMaxBurst, 4}}},
        {"reorder",
         {{pb::kOutOfOrderChance, 50}, {pb::kOutOfOrderMinRange, 1}, {pb::kOutOfOrderMaxRange, 3}}},
        {"bucket", {{pb::kEastBucketSize, 2}, {pb::kEastOut, 10000}, {pb::kEastOut + 2, 0}}},
        {"disconnect",
         {{pb::kDisconnectTimeChance, 99},
          {pb::kDisconnectMinTime, 10},
          {pb::kDisconnectMaxTime, 20}}},
    };
    for (const auto& [name, fields] : blocks) {
        Script s;
        s.u32(7).u8(0);
        Fields(s, fields);
        for (int round = 0; round < 3; ++round) {
            Udp(s.u8(0), true, 100);
            Udp(s.u8(1), false, 1400);
            Ipv6(s.u8(2), true, 120);
            Ipv6(s.u8(3), false, 120, 44);
            Fragment(s.u8(4), true);
            s.u8(5).u16(1500);
        }
        s.u8(7);
        Udp(s.u8(0), true, 576);
        Write("engine", name, s.bytes);
    }
    // A recorded delay series in the tail.
    Script rec;
    rec.u32(3).u8(4);
    Fields(rec, {{pb::kDelayType, 3}, {pb::kSampleInterval, 10}});
    for (uint16_t d : {10, 20, 30, 40})
        rec.u16(d).u16(0);
    Udp(rec.u8(0), true, 100);
    rec.u8(5).u16(50);
    Write("engine", "recorded", rec.bytes);
}

void PlayBlocks() {
    namespace pb = quellin::wire::pb;
    auto write = [](const std::string& name, const quellin::wire::DriverPlayBlock& block,
                    uint8_t mode) {
        Script s;
        s.u8(mode).u16(0).u32(5).raw(BlockBytes(block));
        Write("play_block", name, s.bytes);
    };
    auto open = fuzz::OpenBlock();
    write("open", open, 1);
    write("open-bad-checksum", open, 0);
    auto busy = fuzz::OpenBlock(4);
    busy.setMinDelay(5);
    busy.setMaxDelay(50);
    busy.setDelayType(2);
    busy.setLossType(2);
    busy.setLossRandomly(500);
    busy.setDuplicationChance(20);
    busy.setDuplicationMinBurst(1);
    busy.setDuplicationMaxBurst(2);
    busy.setFragmentationChance(30);
    busy.setMaxTransmitionUnit(576);
    write("busy", busy, 3);
}

void Commands() {
    using namespace quellin;
    namespace pb = wire::pb;
    // Code picks of control_commands: index into its table of codes.
    const uint8_t kControl = 2, kCaptured = 0, kList0 = 3, kCounters = 7, kStatus = 1,
                  kPlayBlock = 12;
    auto control = [](Script& s, uint8_t command, bool withBlock,
                      const std::vector<Field>& fields = {}) {
        // request, code, output "usual" 14, a message built by the target
        s.u8(0).u8(kControl).u8(1).u8(0).u8(1);
        const uint8_t shape = withBlock ? 1 : 0;
        s.u8(shape);
        if (withBlock) {
            s.u8(0);
            Fields(s, fields);
        } else {
            s.u16(0);
        }
        static const uint8_t kCommandIndex[] = {0, 0, 1, 2, 0, 3, 4};
        s.u8(kCommandIndex[command]);
    };
    auto pend = [](Script& s, uint8_t code, uint8_t usual) {
        s.u8(0).u8(code).u8(1).u8(usual).u16(0);
    };
    Script s;
    s.u32(11);
    control(s, 1, false);
    control(s, 3, true, {{pb::kMinDelay, 10}, {pb::kLossType, 1}, {pb::kLossEvery, 3}});
    control(s, 6, false);
    pend(s, kCaptured, 4);
    for (uint8_t list = 0; list < 4; ++list)
        pend(s, static_cast<uint8_t>(kList0 + list), 5);
    pend(s, kCounters, 3);
    Udp(s.u8(3), true, 100);
    Udp(s.u8(3), false, 200);
    s.u8(4).u16(1000);
    s.u8(4).u16(1000);
    pend(s, kStatus, 7);
    pend(s, kPlayBlock, 6);
    s.u8(5).u8(0);
    s.u8(6);
    control(s, 5, false);
    Write("control_commands", "session", s.bytes);
}

// ----------------------------------------------------------------- packets

Bytes Ipv4Packet(uint8_t protocol, const Bytes& upper, uint8_t ihl = 5, uint16_t fragment = 0) {
    Bytes p(68, 0);
    p[0] = static_cast<uint8_t>(0x40 | ihl);
    p[2] = 0x05;
    p[3] = 0xDC;
    p[6] = static_cast<uint8_t>(fragment >> 8);
    p[7] = static_cast<uint8_t>(fragment);
    p[8] = 64;
    p[9] = protocol;
    quellin::wire::put_be32(p.data(), 12, fuzz::kStation);
    quellin::wire::put_be32(p.data(), 16, fuzz::kPeer);
    quellin::models::ipv4_set_header_checksum(p, size_t{ihl} * 4);
    std::copy(upper.begin(), upper.end(), p.begin() + ihl * 4);
    return p;
}

Bytes Ipv6Packet(const Bytes& chain) {
    Bytes p(68, 0);
    p[0] = 0x60;
    p[5] = 100;
    p[6] = chain.empty() ? 59 : chain[0];
    p[7] = 64;
    std::copy(fuzz::kStation6.begin(), fuzz::kStation6.end(), p.begin() + 8);
    std::copy(fuzz::kPeer6.begin(), fuzz::kPeer6.end(), p.begin() + 24);
    if (chain.size() > 1)
        std::copy(chain.begin() + 1, chain.end(), p.begin() + 40);
    return p;
}

void Packets() {
    const Bytes tcp = {0x04, 0x00, 0x00, 0x50, 0, 0, 0, 1, 0, 0, 0, 0, 0x50, 0x12};
    const Bytes udp = {0x13, 0x88, 0x00, 0x35, 0, 8, 0, 0};
    Write("packet_text", "ipv4-tcp", Ipv4Packet(6, tcp));
    Write("packet_text", "ipv4-udp-options", Ipv4Packet(17, udp, 6));
    Write("packet_text", "ipv4-icmp", Ipv4Packet(1, {8, 0, 0, 0}));
    Write("packet_text", "ipv4-fragment", Ipv4Packet(17, udp, 5, 0x00B9));
    Write("packet_text", "ipv6-udp", Ipv6Packet({17, 0x13, 0x88, 0, 0x35}));
    // hop-by-hop, then a fragment header, then TCP
    Write("packet_text", "ipv6-chain",
          Ipv6Packet({0, 44, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0x50}));
    Write("packet_text", "ipv6-icmp", Ipv6Packet({58, 128, 0, 0, 0}));
}

// ----------------------------------------------------------------- client

void Recordings() {
    Write("wst_reader", "settings", wst_test::WriteWst(CWSTScenario(), wst_test::kSettingsFile));
    Write("wst_reader", "recorded",
          wst_test::WriteWst(wst_test::RecordedScenario(16, 20, false), wst_test::kRecordedFile));
    auto gaps = wst_test::RecordedScenario(12, 30, true);
    gaps.m_delaySamples[3] = -1;
    gaps.m_delaySamples[4] = -1;
    Write("wst_reader", "recorded-loss-gaps", wst_test::WriteWst(gaps, wst_test::kRecordedFile));
    CWSTScenario uniform;
    uniform.m_latency.kindCode = wst::kLatencyUniform;
    uniform.m_latency.uniformMin = 20;
    uniform.m_latency.uniformMax = 60;
    uniform.m_loss.kindCode = wst::kLossRandom;
    uniform.m_loss.random = 250;
    Write("wst_reader", "uniform", wst_test::WriteWst(uniform, wst_test::kSettingsFile));
}

void Sealed() {
    using namespace altiren::crypto;
    MessageCoder coder;
    const auto& secret = GetKeySetSecrets(KeySetId::A).second;
    std::string error;
    std::string sealed;
    SealText("<ALTIREN_REPLY USER='ann' PASSWORD='Secret1' PERMISSION='OK'/>", 0x1234, secret,
             sealed, error);
    Write("message_coder", "reply-text", FromText(std::string(1, '\0') + sealed));
    Bytes packet(kPacketOverhead + 32);
    size_t length = 0;
    const std::string plain = "<ALTIREN_REPLY PERMISSION='OK'/>";
    BuildDhPacket(reinterpret_cast<const uint8_t*>(plain.c_str()), plain.size() + 1, 7, secret,
                  packet.data(), packet.size(), length, error);
    packet.resize(length);
    Bytes raw = {0};
    raw.insert(raw.end(), packet.begin(), packet.end());
    Write("message_coder", "reply-packet", raw);

    const std::pair<uint8_t, std::string> replies[] = {
        {CLIENT_LAUNCH, "<ALTIREN_REPLY USER='ann' PASSWORD='Secret1' PERMISSION='OK'/>"},
        {CLIENT_UPGRADE, "<ALTIREN_REPLY USER='ann' PASSWORD='SECRET1' UPGRADE_PREORITY='NOT' "
                         "ADDITIONAL_INFO='session=&apos;4&apos; &amp; &lt;more&gt;'/>"},
        {GET_PRESET_VALUES, "<ALTIREN_REPLY><PRESET_VALUES TYPE='LATENCY'><PV VALUE='7'/>"
                            "</PRESET_VALUES></ALTIREN_REPLY>"},
        {CREATE_USER, "<?xml version='1.0'?><!DOCTYPE R [<!ENTITY e 'OK'>]>"
                      "<R USER='ann' PASSWORD='Secret1' PERMISSION='&e;'/>"},
    };
    int n = 0;
    for (const auto& [event, text] : replies) {
        Bytes seed = {static_cast<uint8_t>(event - 1)};
        seed.insert(seed.end(), text.begin(), text.end());
        Write("proxy_reply", "reply" + std::to_string(n++), seed);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    Documents();
    Hives();
    Frames();
    Engine();
    PlayBlocks();
    Commands();
    Packets();
    Recordings();
    Sealed();
    Surgery();
    Records();
    return 0;
}
