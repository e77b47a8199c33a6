// Joins the control device to the control socket: socket requests become I/O requests,
// completions become reply frames, a dropped connection's requests are forgotten. The
// control commands are logged with the client's process id; a stop with what the daemon
// lost of the play's packets that no emulation asked for.
#pragma once

#include "ControlSocket/ControlServer.h"
#include "QuellinDaemonBase/LogSink.h"
#include "QuellinLinux/ControlLog.h"
#include "QuellinLinux/PlayLosses.h"

#include "quellin_control/ControlDevice.h"
#include <functional>

namespace quellin::os {

class ControlBinding final : public ctlsock::RequestHandler, public IoCompleter {
public:
    explicit ControlBinding(daemon_base::LogSink log = {})
        : m_device(*this), m_log(std::move(log)) {}

    ControlDevice& device() { return m_device; }
    // Completions go to this server from now on.
    void attach(ctlsock::ControlServer* server) { m_server = server; }

    std::optional<ctlsock::Completion> on_request(const ctlsock::Request& request) override;
    // Where the adapters' losses are read at each play and stop.
    void set_losses_source(std::function<std::vector<edge_bindings::AdapterLosses>()> source) {
        m_losses = std::move(source);
    }

    void on_discarded(ctlsock::RequestToken token) override { m_device.discard(token); }
    void complete(IoRequestId id, IoCompletion completion) override;

private:
    void note_losses(uint16_t command, std::string& line);

    ControlDevice m_device;
    ctlsock::ControlServer* m_server = nullptr;
    daemon_base::LogSink m_log;
    ControlLog m_commands;
    std::function<std::vector<edge_bindings::AdapterLosses>()> m_losses;
    PlayLosses m_playLosses;
};

} // namespace quellin::os
