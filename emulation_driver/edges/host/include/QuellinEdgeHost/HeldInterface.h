// A lower interface taken from the station's stack. Its record is saved first; then it is
// moved into a named network namespace of the daemon's own (which outlives the daemon, so
// a SIGKILL loses neither the interface nor the way back) and brought up there with IPv6
// off. What it was configured with goes to the station's TAP before it moves, so that the
// station is never without the addresses and routes of the one or the other. Giving it back moves
// it home and puts every setting back; a daemon that was killed does so on its next start from the
// records it finds.
#pragma once

#include "QuellinDaemonBase/LogSink.h"
#include "QuellinEdgeHost/GiveBack.h"
#include "QuellinEdgeHost/Links.h"
#include "QuellinEdgeHost/RestoreRecords.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quellin::edge_host {

class HeldInterface {
public:
    // Takes `lower`, an interface of the calling thread's namespace: prepare() and
    // move_in(). nullptr with a reason (nothing changed) when it cannot be taken.
    static std::unique_ptr<HeldInterface> take(const RestoreRecords& records,
                                               const std::string& lower,
                                               const daemon_base::LogSink& log, std::string& error);
    // The record saved and the namespace made; `lower` still serves the station. With
    // `carried` (what the station had on an earlier interface of the name, which went away),
    // the record keeps the station's part of it and takes only the link's own settings
    // (MTU, offload features) from `lower`. nullptr with a reason when it cannot be taken.
    static std::unique_ptr<HeldInterface> prepare(const RestoreRecords& records,
                                                  const std::string& lower,
                                                  const daemon_base::LogSink& log,
                                                  std::string& error,
                                                  const InterfaceSettings* carried = nullptr);
    // Moves the prepared interface into the namespace and brings it up there. False with
    // a reason when it cannot: the namespace and the record go with the object then.
    bool move_in(const daemon_base::LogSink& log, std::string& error);
    ~HeldInterface();
    HeldInterface(const HeldInterface&) = delete;
    HeldInterface& operator=(const HeldInterface&) = delete;

    const std::string& name() const { return m_record.settings.name; }
    const std::string& namespace_name() const { return m_record.namespaceName; }
    const InterfaceSettings& settings() const { return m_record.settings; }

    // The interface in the daemon's namespace; nullopt when it is not there.
    std::optional<LinkState> query() const;
    // Runs `open` in the interface's namespace, where the sockets it makes stay; throws
    // std::system_error when the namespace cannot be entered.
    void inside(const std::function<void()>& open) const;
    // A monitor of the links there; throws std::system_error.
    std::unique_ptr<LinkMonitor> open_monitor() const;

    // Gives the station's TAP (in the calling thread's namespace) what the interface had.
    bool give_to_station(const std::string& tap, int tapIndex,
                         const daemon_base::LogSink& log) const;
    // Moves the interface home and gives back every setting (give_back_record); then the
    // namespace and the record go. False (the record kept for a later try) when it cannot be
    // moved home.
    bool give_back(const daemon_base::LogSink& log);
    // The interface went away: the namespace and the record go.
    void forget(const daemon_base::LogSink& log);
    // Whether it went home (give_back or forget).
    bool given_back() const { return m_done; }

private:
    HeldInterface(const RestoreRecords& records, RestoreRecord record, int netns);

    const RestoreRecords& m_records;
    RestoreRecord m_record;
    int m_netns = -1;
    int m_linkIndex = 0; // in the station's namespace, until it moves
    bool m_moved = false;
    bool m_done = false;
};

} // namespace quellin::edge_host
