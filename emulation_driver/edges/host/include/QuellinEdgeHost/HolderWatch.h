// Daemons that hold a lower interface this one waits for. When one ends without giving it
// back (killed), what it left is given back as a start after a crash does, and the edges
// are told to take what came home.
#pragma once

#include "QuellinDaemonBase/FdWatcher.h"
#include "QuellinDaemonBase/LogSink.h"
#include "QuellinEdgeHost/RestoreRecords.h"

#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quellin::edge_host {

class HolderWatch {
public:
    HolderWatch(daemon_base::FdWatcher& watch, const RestoreRecords& records,
                daemon_base::LogSink log, std::function<void()> givenBack);
    ~HolderWatch();
    HolderWatch(const HolderWatch&) = delete;
    HolderWatch& operator=(const HolderWatch&) = delete;

    // Follows the running daemons other than this one whose records hold one of
    // `interfaces` (taken from the calling thread's namespace). One that has ended already
    // is given back at once.
    void follow(const std::vector<std::string>& interfaces);
    void stop();
    size_t followed() const { return m_holders.size(); }

private:
    void on_end(int pidfd);
    void give_back_left();

    daemon_base::FdWatcher& m_watch;
    const RestoreRecords& m_records;
    daemon_base::LogSink m_log;
    std::function<void()> m_givenBack;
    std::map<int, pid_t> m_holders; // pidfd -> process id
};

} // namespace quellin::edge_host
