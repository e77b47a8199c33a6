#include "QuellinEdgeHost/HolderWatch.h"

#include "QuellinEdgeHost/GiveBack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace quellin::edge_host {

namespace {

int pidfd_of(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

} // namespace

HolderWatch::HolderWatch(daemon_base::FdWatcher& watch, const RestoreRecords& records,
                         daemon_base::LogSink log, std::function<void()> givenBack)
    : m_watch(watch), m_records(records), m_log(std::move(log)), m_givenBack(std::move(givenBack)) {
}

HolderWatch::~HolderWatch() {
    stop();
}

void HolderWatch::follow(const std::vector<std::string>& interfaces) {
    const std::string self = self_owner();
    bool ended = false;
    for (const auto& name : m_records.names()) {
        if (std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end())
            continue;
        std::string why;
        const auto r = m_records.load(name, why);
        if (!r || r->kind != RecordKind::Held || r->owner == self)
            continue;
        if (!owner_running(r->owner)) {
            ended = true;
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(r->owner.substr(0, r->owner.find(' '))));
        const int fd = pidfd_of(pid);
        if (fd < 0) {
            if (errno == ESRCH)
                ended = true;
            else
                m_log(daemon_base::kLogWarning, "cannot follow the daemon with process id " +
                                                    std::to_string(pid) + " that holds " + name +
                                                    ": " + std::strerror(errno) +
                                                    "; restart this one when it ends");
            continue;
        }
        // Its start time again, now that the process id cannot name another.
        if (!owner_running(r->owner)) {
            ::close(fd);
            ended = true;
            continue;
        }
        m_holders.emplace(fd, pid);
        m_watch.watch_readable(fd, [this, fd] { on_end(fd); });
        m_log(daemon_base::kLogInfo, name + " is taken when the daemon with process id " +
                                         std::to_string(pid) + " gives it back or ends");
    }
    if (ended)
        give_back_left();
}

void HolderWatch::stop() {
    for (const auto& [fd, pid] : m_holders) {
        m_watch.unwatch(fd);
        ::close(fd);
    }
    m_holders.clear();
}

void HolderWatch::on_end(int pidfd) {
    const auto it = m_holders.find(pidfd);
    if (it == m_holders.end())
        return;
    m_log(daemon_base::kLogInfo,
          "the daemon with process id " + std::to_string(it->second) + " has ended");
    m_watch.unwatch(pidfd);
    ::close(pidfd);
    m_holders.erase(it);
    give_back_left();
}

void HolderWatch::give_back_left() {
    give_back_leftovers(m_records, m_log);
    if (m_givenBack)
        m_givenBack();
}

} // namespace quellin::edge_host
