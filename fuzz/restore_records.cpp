// The restore records the daemon acts on as root, with their netlink parts: records made
// from any settings (messages of any bytes) saved into a registry store and loaded again,
// and any lines stored where a record belongs (as damage or another hand may leave them),
// loaded, checked and turned into the requests a give-back sends.
// Checks: a saved record loads back the same; a loaded record saves and loads back the
// same; what passes the checks makes requests for its own interface only (addresses,
// routes with every next hop, neighbours on it; sysctls of its own folders), and what a
// damaged record keeps of its settings passes the checks.
#include "common/FuzzInput.h"

#include "QuellinEdgeHost/InterfaceSettings.h"
#include "QuellinEdgeHost/Links.h"
#include "QuellinEdgeHost/RecordCheck.h"
#include "QuellinEdgeHost/RestoreRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <linux/if_addr.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <string>
#include <unistd.h>

using namespace quellin::edge_host;
namespace reg = platform::registry;

namespace {

std::string g_root;

// Text as a capture gives it: printable, on one line.
std::string line_text(fuzz::Input& in, size_t most) {
    std::string s;
    const size_t n = in.u8() % (most + 1);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = in.u8();
        s.push_back(static_cast<char>(b >= 0x20 && b < 0x7F ? b : ' ' + b % 95));
    }
    return s;
}

// One of a few names, some no interface can have: the keys of the store stay few.
std::string interface_name(fuzz::Input& in) {
    static const char* const names[] = {"eth0", "ens3",     "wlp2s0",           "br-lan.7_x",
                                        ".",    "bad:name", "sixteen-chars-xx", "x"};
    return names[in.u8() % 8];
}

std::vector<nl::Message> messages(fuzz::Input& in) {
    std::vector<nl::Message> out(in.u8() % 4);
    for (auto& m : out) {
        const uint16_t types[] = {RTM_NEWADDR, RTM_NEWROUTE, RTM_NEWNEIGH, RTM_NEWLINK};
        m.type = types[in.u8() % 4];
        m.flags = in.u16();
        const auto body = in.bytes(in.u8() % 64); // the store's text grows twelvefold
        m.body.assign(body.begin(), body.end());
    }
    return out;
}

bool same_messages(const std::vector<nl::Message>& a, const std::vector<nl::Message>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].type != b[i].type || a[i].flags != b[i].flags || a[i].body != b[i].body)
            return false;
    return true;
}

bool same_record(const RestoreRecord& a, const RestoreRecord& b) {
    const InterfaceSettings &s = a.settings, &t = b.settings;
    return a.kind == b.kind && a.namespaceName == b.namespaceName &&
           a.stationNamespace == b.stationNamespace && a.owner == b.owner && a.bootId == b.bootId &&
           s.name == t.name && s.index == t.index && s.flags == t.flags && s.mtu == t.mtu &&
           s.features == t.features && s.sysctls == t.sysctls && s.capturedAt == t.capturedAt &&
           same_messages(s.addresses, t.addresses) && same_messages(s.routes, t.routes) &&
           same_messages(s.neighbours, t.neighbours);
}

// Saves the record and loads it again: the same comes back.
void round_trip(const RestoreRecords& records, const RestoreRecord& r) {
    if (records.save(r) != reg::kSuccess)
        fuzz::Fail("a record cannot be saved");
    std::string why;
    const auto back = records.load(r.settings.name, why, r.stationNamespace);
    if (!back)
        fuzz::Fail("a saved record does not load");
    if (!same_record(*back, r))
        fuzz::Fail("a saved record loads back other settings");
}

template <class T>
T header_of(const nl::Message& m) {
    T h{};
    if (m.body.size() >= sizeof h)
        std::memcpy(&h, m.body.data(), sizeof h);
    return h;
}

// The requests a give-back makes of a record that passed the checks, onto `index`: every
// one acts on that interface only.
void check_requests(const InterfaceSettings& s, int index, const std::string& name) {
    for (const auto& entry : s.sysctls)
        if (!valid_sysctl_key(entry.first))
            fuzz::Fail("a checked record writes a sysctl outside its interface's folders");
    for (const auto& m : s.addresses)
        if (auto r = address_request(m, index, name, s.name, 1)) {
            if (r->type != RTM_NEWADDR ||
                static_cast<int>(header_of<ifaddrmsg>(*r).ifa_index) != index)
                fuzz::Fail("a checked record puts an address on another interface");
        }
    for (const auto& m : s.routes)
        if (auto r = route_request(m, s.index, index, 1)) {
            if (r->type != RTM_NEWROUTE || !route_uses(*r, index))
                fuzz::Fail("a checked record makes a route that does not use its interface");
            for (const auto& a : nl::attributes(*r, sizeof(rtmsg))) {
                if (a.type == RTA_OIF && static_cast<int>(a.u32()) != index)
                    fuzz::Fail("a checked record routes through another interface");
                if (a.type != RTA_MULTIPATH)
                    continue;
                for (size_t off = 0; off + sizeof(rtnexthop) <= a.size;) {
                    rtnexthop hop;
                    std::memcpy(&hop, a.data + off, sizeof hop);
                    if (hop.rtnh_ifindex != index)
                        fuzz::Fail("a checked record routes a next hop through another interface");
                    if (hop.rtnh_len < sizeof hop)
                        break;
                    off += RTNH_ALIGN(hop.rtnh_len);
                }
            }
        }
    for (const auto& m : s.neighbours)
        if (auto r = neighbour_request(m, index)) {
            if (r->type != RTM_NEWNEIGH || header_of<ndmsg>(*r).ndm_ifindex != index)
                fuzz::Fail("a checked record puts a neighbour on another interface");
        }
}

std::string key_of(const std::string& name, uint64_t netns) {
    return std::string(kRestoreKey) + "\\" + std::to_string(netns) + "\\" + name;
}

// Removes the record's key alone (cheaper than RestoreRecords::remove, which also tidies
// the folders above it).
void forget(const reg::Registry& registry, const std::string& name, uint64_t netns) {
    registry.deleteTree(reg::Hive::LocalMachine, key_of(name, netns));
}

// A record of `name` with settings of any bytes.
RestoreRecord record_of(fuzz::Input& in, const std::string& name) {
    RestoreRecord r;
    r.kind = in.flag() ? RecordKind::Held : RecordKind::Settings;
    r.settings.name = name;
    r.namespaceName = in.flag() ? held_namespace_name(1 + in.u16(), name) : line_text(in, 40);
    r.stationNamespace = in.flag() ? UINT64_MAX : 1;
    r.owner = std::to_string(1 + in.u16()) + " " + std::to_string(in.u32());
    r.bootId = line_text(in, 40);
    r.settings.index = static_cast<int>(in.u32());
    r.settings.flags = in.u32();
    r.settings.mtu = in.u32();
    r.settings.capturedAt = in.u32() | (static_cast<uint64_t>(in.u32()) << 32);
    r.settings.features.resize(in.u8() % 4);
    for (uint32_t& w : r.settings.features)
        w = in.u32();
    for (unsigned n = in.u8() % 4; n > 0; --n) {
        std::string key = line_text(in, 30);
        for (char& c : key)
            if (c == '=')
                c = '_'; // a key never holds one: the line splits there
        r.settings.sysctls.emplace_back(key, line_text(in, 30));
    }
    r.settings.addresses = messages(in);
    r.settings.routes = messages(in);
    r.settings.neighbours = messages(in);
    return r;
}

// Settings of any bytes, saved and loaded. One name and two namespaces: each save replaces
// one of two records, and the store, which reads and writes the whole hive for every
// step, stays small.
void made_record(fuzz::Input& in, const RestoreRecords& records) {
    const RestoreRecord r = record_of(in, "eth0");
    round_trip(records, r);
    if (!record_problem(r))
        check_requests(r.settings, 1 + in.u8(), "ql0");
}

// Settings of any bytes checked without the store (each step of the store costs more
// than all of this): what passes acts on its own interface, what a damaged record would
// keep passes; and netlink messages of any bytes split, joined and split again keep
// their bytes.
void checked_settings(fuzz::Input& in) {
    const std::string name = interface_name(in);
    const RestoreRecord r = record_of(in, name);
    const int index = 1 + in.u8();
    if (!record_problem(r))
        check_requests(r.settings, index, "ql0");
    if (valid_interface_name(name)) {
        RestoreRecord kept;
        kept.settings = checked_part(r.settings);
        if (record_problem(kept))
            fuzz::Fail("what is kept of a damaged record does not pass the checks");
        check_requests(kept.settings, index, "ql0");
    }
    const auto rest = in.rest();
    const auto split = nl::split(rest.data(), rest.size());
    const auto joined = nl::join(split);
    if (!same_messages(nl::split(joined.data(), joined.size()), split))
        fuzz::Fail("netlink messages split, joined and split again change");
}

// Any lines where a record belongs.
void stored_lines(fuzz::Input& in, const reg::Registry& registry, const RestoreRecords& records) {
    const std::string name = interface_name(in);
    const uint64_t netns = 2; // its key goes again at the end
    std::vector<std::string> lines;
    const auto rest = in.rest();
    std::string line;
    for (uint8_t b : rest) {
        if (b == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (b != 0) {
            line.push_back(static_cast<char>(b));
        }
    }
    lines.push_back(line);
    const std::string key = key_of(name, netns);
    if (registry.createKey(reg::Hive::LocalMachine, key) != reg::kSuccess ||
        registry.setValue(reg::Hive::LocalMachine, key, "Record", reg::Value::MultiSz(lines)) !=
            reg::kSuccess) {
        forget(registry, name, netns); // lines the store does not hold
        return;
    }
    std::string why;
    RestoreRecords::Fault fault = RestoreRecords::Fault::None;
    RestoreRecord partial;
    const auto r = records.load(name, why, netns, &fault, &partial);
    if (r) {
        if (r->settings.name != name)
            fuzz::Fail("a record loads under another interface's name");
        RestoreRecord again = *r;
        again.stationNamespace = netns;
        round_trip(records, again);
        if (!record_problem(*r))
            check_requests(r->settings, 7, "ql0");
    } else if (fault == RestoreRecords::Fault::Damaged && valid_interface_name(name)) {
        if (partial.settings.name != name)
            fuzz::Fail("a damaged record reads under another interface's name");
        RestoreRecord kept = partial;
        kept.kind = RecordKind::Settings;
        kept.settings = checked_part(partial.settings);
        if (record_problem(kept))
            fuzz::Fail("what is kept of a damaged record does not pass the checks");
        check_requests(kept.settings, 7, "ql0");
    } else if (why.empty()) {
        fuzz::Fail("a record that does not load gives no reason");
    }
    forget(registry, name, netns);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A store of its own, in memory where there is one.
    char pattern[] = "/dev/shm/fuzz-records-XXXXXX";
    char fallback[] = "/tmp/fuzz-records-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        made = ::mkdtemp(fallback);
    if (!made) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_root = made;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
        std::filesystem::remove_all(g_root + "-system", ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const reg::Registry registry(g_root);
    static const RestoreRecords records(registry);
    fuzz::Input in(data, size);
    switch (in.u8() % 4) {
    case 0:
        made_record(in, records);
        break;
    case 1:
        stored_lines(in, registry, records);
        break;
    default:
        checked_settings(in);
        break;
    }
    return 0;
}
