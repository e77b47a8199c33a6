// The daemon: the engine on its thread's event loop, the Linux seams under the packet
// layer, the edges that bind the adapters, and the control device on its socket.
#pragma once

#include "ControlSocket/ControlServer.h"
#include "QuellinEdgeBindings/Edges.h"
#include "QuellinEdgeHost/HolderWatch.h"
#include "QuellinLinux/Clocks.h"
#include "QuellinLinux/ControlBinding.h"
#include "QuellinLinux/DaemonOptions.h"
#include "QuellinLinux/EventLoop.h"
#include "QuellinLinux/OneShotTimers.h"
#include "QuellinLinux/PeriodicTimer.h"
#include "quellin_models/EngineHooks.h"
#include "quellin_rte/Configuration.h"

#include "platform/Registry.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace quellin::os {

// What a harness adds to the daemon (tests only): adapters without devices, bound before
// the bindings' adapters, and the sink the packet layer sends to.
class DaemonHarness {
public:
    virtual ~DaemonHarness() = default;
    // Before the packet layer starts: its sink, given the edges', which takes every frame
    // the harness does not.
    virtual rte::TransmitSink& sink(rte::TransmitSink& edges) = 0;
    // Once the engine is set up, before the bindings' adapters.
    virtual void bind_adapters() = 0;
};

class Daemon {
public:
    explicit Daemon(DaemonOptions options, DriverConfiguration config = {},
                    std::vector<edge_bindings::Binding> bindings = {},
                    daemon_base::LogSink log = {}, DaemonHarness* harness = nullptr);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Start-up in the driver's order: configuration, context reset, the adapters' bindings,
    // control device. Before any interface is touched: no other daemon may serve the
    // control device, a socket must be possible at its path, and what a daemon that ended
    // without giving back left is given back; what another daemon holds is taken when that
    // one ends.
    // In the foreground (without DaemonOptions::wait) a binding whose interfaces are missing
    // fails the start.
    bool start(std::string& error);
    // Runs the engine thread's loop until a stop request, then shuts down.
    void run();
    // Any thread: ends run() after a clean shut-down.
    void request_stop();
    // On the loop thread (or before run): stops the emulation, sends on every queued
    // packet, closes the control socket and removes it, releases the engine.
    void shutdown();

    EventLoop& loop() { return m_loop; }
    ControlDevice& device() { return m_binding.device(); }
    ctlsock::ControlServer& server() { return m_server; }
    edge_bindings::Edges& edges() { return m_edges; }
    uint32_t seed() const { return m_seed; }
    // Packets lost for want of descriptors since start (the edges' count).
    uint64_t packets_lost() const { return m_edges.packets_lost(); }

private:
    static void on_report(void* self);

    DaemonOptions m_options;
    DriverConfiguration m_config;
    uint32_t m_seed = 1;
    EventLoop m_loop;
    EngineClock m_clock;
    OneShotTimers m_timers{m_loop, &m_clock};
    std::unique_ptr<rte::SeededRandom> m_random;
    models::ModelHooks m_models;
    std::vector<edge_bindings::Binding> m_bindings;
    daemon_base::LogSink m_log;
    platform::registry::Registry m_registry{platform::registry::project_root_only_policy()};
    edge_host::RestoreRecords m_records{m_registry};
    edge_bindings::Edges m_edges;
    // Daemons that hold an interface of the bindings: what one that ends left is taken.
    edge_host::HolderWatch m_holders{m_loop, m_records, m_log, [this] { m_edges.resync(); }};
    DaemonHarness* m_harness = nullptr;
    PeriodicTimer m_reports{m_loop};
    ControlBinding m_binding;
    ctlsock::ControlServer m_server{m_loop, m_binding};
    bool m_running = false;
};

} // namespace quellin::os
