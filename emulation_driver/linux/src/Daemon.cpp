#include "QuellinLinux/Daemon.h"

#include "QuellinDaemonBase/ThreadPolicy.h"
#include "QuellinLinux/EnginePriority.h"

#include "QuellinEdgeHost/GiveBack.h"
#include "QuellinEdgeHost/Namespaces.h"
#include "QuellinLinux/DevicePathCheck.h"
#include "quellin_engine/Engine.h"
#include "quellin_rte/PacketLayer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quellin::os {

namespace {
uint32_t seed_from_clock() {
    return static_cast<uint32_t>(monotonic_us() ^ (static_cast<uint64_t>(::getpid()) << 16));
}
// Frame buffers hold the largest frame of any lower interface there at start-up: its MTU
// and a link header with a VLAN tag (22 bytes).
constexpr uint32_t kLinkHeaderRoom = 22;
uint32_t frame_capacity(const std::vector<edge_bindings::Binding>& bindings) {
    uint32_t capacity = RteConfig{}.frameCapacity;
    for (const auto& b : bindings)
        if (auto link = edge_host::query_link(b.lower))
            capacity = std::max<uint32_t>(capacity, link->mtu + kLinkHeaderRoom);
    return capacity;
}

// True when a daemon answers on the control socket at `path`.
bool device_served(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool live = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return live;
}

// The first interface a binding needs that is not there.
std::optional<std::string> missing_interface(const edge_bindings::Binding& b) {
    if (!edge_host::query_link(b.lower))
        return b.lower;
    if (b.kind == edge_bindings::StationKind::Interface && !edge_host::query_link(b.station))
        return b.station;
    return std::nullopt;
}

// Why an interface is not there, and what brings it: another daemon may hold it.
std::string missing_interface_text(const std::string& name) {
    if (const auto held = edge_host::holding_namespace(name))
        return name + " is held by the daemon with process id " + std::to_string(held->pid) +
               " (in its network namespace " + held->name +
               "): stop that daemon first; with --wait this one takes " + name +
               " when that one gives it back";
    return "there is no interface " + name + " (--wait waits for it to appear)";
}
} // namespace

Daemon::Daemon(DaemonOptions options, DriverConfiguration config,
               std::vector<edge_bindings::Binding> bindings, daemon_base::LogSink log,
               DaemonHarness* harness)
    : m_options(std::move(options)), m_config(config), m_bindings(std::move(bindings)),
      m_log(log ? std::move(log) : daemon_base::stderr_log()), m_edges(m_loop, m_records, m_log),
      m_harness(harness), m_binding(m_log) {
    // The timers fire after the edges' batches of a wake-up, and what they sent leaves
    // with those batches' frames at its end.
    for (int fd : m_timers.fds())
        m_loop.run_last(fd);
    m_loop.after_each_wake([this] { m_edges.flush(); });
    // A handler serves one batch (of frames, of due timers, of a control request): the
    // engine's clock is read once for it.
    m_loop.around_each_dispatch([this] { m_clock.hold(); }, [this] { m_clock.release(); });
    m_seed = m_options.seed ? *m_options.seed : seed_from_clock();
    m_random = std::make_unique<rte::SeededRandom>(m_seed);
}

Daemon::~Daemon() {
    shutdown();
}

bool Daemon::start(std::string& error) {
    if (m_running) {
        error = "already started";
        return false;
    }
    set_fine_timer_slack();
    if (device_served(m_options.device)) {
        error = "another daemon serves the control device " + m_options.device;
        return false;
    }
    if (auto problem = device_path_problem(m_options.device)) {
        error = *problem;
        return false;
    }
    edge_host::give_back_leftovers(m_records, m_log);
    if (m_options.foreground && !m_options.wait)
        for (const auto& b : m_bindings)
            if (auto name = missing_interface(b)) {
                error = edge_bindings::format_binding(b) + ": " + missing_interface_text(*name);
                return false;
            }

    // Configuration, then the context reset: pools, the engine's context, the adapter.
    RteConfig rte;
    rte.packetPoolSize = m_config.packetPoolSize;
    rte.frameCapacity = frame_capacity(m_bindings);
    rte::TransmitSink& sink = m_harness ? m_harness->sink(m_edges) : m_edges;
    if (!rte_init(rte, RteSeams{&m_clock, m_random.get(), &m_timers, &sink})) {
        error = "cannot set up the packet layer";
        return false;
    }
    if (!du_init(&m_models, &m_binding.device())) {
        rte_shutdown();
        error = "cannot set up the engine";
        return false;
    }
    if (m_harness)
        m_harness->bind_adapters();
    m_edges.limit_station_mtu(rte.frameCapacity - kLinkHeaderRoom);
    if (!m_edges.start(m_bindings)) {
        du_shutdown();
        rte_shutdown();
        error = "cannot follow the network interfaces";
        return false;
    }
    m_binding.device().set_receive_free_source([this] { return m_edges.last_receive_free(); });
    std::vector<std::string> lowers;
    for (const auto& b : m_bindings)
        if (b.kind == edge_bindings::StationKind::Tap)
            lowers.push_back(b.lower);
    m_holders.follow(lowers);
    m_binding.set_losses_source([this] { return m_edges.losses(); });

    // The control device last: requests only arrive once everything behind it is ready.
    if (!m_server.listen(m_options.device, &error)) {
        m_holders.stop();
        m_edges.stop();
        du_shutdown();
        rte_shutdown();
        return false;
    }
    m_binding.attach(&m_server);
    m_reports.start(1000, &Daemon::on_report, this);
    m_running = true;
    return true;
}

void Daemon::on_report(void* self) {
    static_cast<Daemon*>(self)->m_edges.report_losses();
}

void Daemon::run() {
    // With nothing to do the threads sleep in the kernel: a spinning thread would hold a
    // processor the station's programs, or the virtual machine's host, could use, and
    // gains nothing once it has lost that processor.
    if (m_running)
        m_loop.run_shared(engine_waiters(daemon_base::allowed_processors()));
    shutdown();
}

void Daemon::request_stop() {
    m_loop.stop();
}

void Daemon::shutdown() {
    if (!m_running)
        return;
    m_running = false;
    m_reports.stop();
    m_binding.device().shutdown();
    m_server.close(); // pending requests are discarded, the socket removed
    m_binding.attach(nullptr);
    m_holders.stop();
    m_edges.stop(); // after the queued packets went out
    du_shutdown();
    rte_shutdown();
}

} // namespace quellin::os
