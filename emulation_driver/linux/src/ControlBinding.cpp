#include "QuellinLinux/ControlBinding.h"

#include "quellin_wire/ByteOrder.h"
#include "quellin_wire/ControlMessage.h"
#include "quellin_wire/IoControl.h"

namespace quellin::os {

namespace {
ctlsock::Completion to_reply(IoCompletion&& c) {
    ctlsock::Completion reply;
    reply.status = c.status;
    reply.information = c.information;
    reply.output = std::move(c.output);
    reply.system_buffer = std::move(c.systemBuffer);
    return reply;
}
} // namespace

std::optional<ctlsock::Completion> ControlBinding::on_request(const ctlsock::Request& request) {
    std::optional<IoCompletion> done =
        m_device.dispatch({request.token, request.code, request.input, request.output_capacity});
    if (m_log && done && request.code == wire::kIoctlControl && done->output.size() >= 14) {
        if (auto m = wire::ControlMessage::decode(request.input.data(), request.input.size())) {
            // The block travels behind the message; only what the message counts is its.
            const size_t behind = request.input.size() - wire::kControlMessageSize;
            const size_t data = m->dataLength <= behind ? m->dataLength : 0;
            const uint16_t result = wire::get_u16(done->output.data(), 10);
            auto line = m_commands.on_command(
                request.client_pid, request.connection, m->command,
                data ? request.input.data() + wire::kControlMessageSize : nullptr, data, result);
            if (line && result == 0 && m_losses)
                note_losses(m->command, *line);
            if (line)
                m_log(daemon_base::kLogInfo, *line);
        }
    }
    if (!done)
        return std::nullopt;
    return to_reply(std::move(*done));
}

void ControlBinding::note_losses(uint16_t command, std::string& line) {
    if (command == static_cast<uint16_t>(wire::Command::Play))
        m_playLosses.play(m_losses());
    else if (command == static_cast<uint16_t>(wire::Command::Stop))
        line += "; packets the daemon lost during the play that no emulation asked for: " +
                m_playLosses.since_play(m_losses());
}

void ControlBinding::complete(IoRequestId id, IoCompletion completion) {
    if (m_server)
        m_server->complete(id, to_reply(std::move(completion)));
}

} // namespace quellin::os
