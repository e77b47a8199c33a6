// Connections to a Unix stream socket made by another user: a child process takes the
// user's id, with the socket's group as its only supplementary group (as a member of the
// access group has it), connects and hands the connected descriptors back. The server
// sees that user at the other end whoever writes afterwards: a socket keeps the
// credentials of its connect. Needs root.
#pragma once

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// One byte with room for one descriptor beside it.
struct FdMessage {
    FdMessage() {
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
    }
    FdMessage(const FdMessage&) = delete;
    FdMessage& operator=(const FdMessage&) = delete;

    char byte = 0;
    iovec iov{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
};

// `count` connections to `path` made as user `uid`; fewer (with the reason in `why`) when
// the child could not change user or connect. The caller closes them.
inline std::vector<int> connect_as(uid_t uid, const std::string& path, size_t count,
                                   std::string& why) {
    std::vector<int> fds;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        why = "path too long";
        return fds;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return fds;
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("socketpair: ") + std::strerror(errno);
        return fds;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pair[0]);
        const gid_t group = st.st_gid;
        if (::setgroups(1, &group) != 0 || ::setresgid(uid, uid, uid) != 0 ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(2);
        for (size_t i = 0; i < count; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
                ::_exit(3);
            FdMessage m;
            cmsghdr* cm = CMSG_FIRSTHDR(&m.msg);
            cm->cmsg_level = SOL_SOCKET;
            cm->cmsg_type = SCM_RIGHTS;
            cm->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
            if (::sendmsg(pair[1], &m.msg, MSG_NOSIGNAL) != 1)
                ::_exit(4);
            ::close(fd);
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    if (pid < 0) {
        ::close(pair[0]);
        why = std::string("fork: ") + std::strerror(errno);
        return fds;
    }
    while (fds.size() < count) {
        FdMessage m;
        if (::recvmsg(pair[0], &m.msg, MSG_CMSG_CLOEXEC) != 1)
            break;
        const cmsghdr* cm = CMSG_FIRSTHDR(&m.msg);
        if (!cm || cm->cmsg_type != SCM_RIGHTS)
            break;
        int fd;
        std::memcpy(&fd, CMSG_DATA(cm), sizeof fd);
        fds.push_back(fd);
    }
    ::close(pair[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (fds.size() < count)
        why = "the child as user " + std::to_string(uid) + " ended with status " +
              std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " after " +
              std::to_string(fds.size()) + " connection(s)";
    return fds;
}

} // namespace testsupport
