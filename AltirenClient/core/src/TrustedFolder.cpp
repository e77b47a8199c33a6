#include "AltirenClient/TrustedFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Refuse(std::string* why, const std::string& text) {
    if (why)
        *why = text;
    return false;
}

bool TrustedOwner(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Opens `path` (canonical, absolute) component by component without following a link and
// checks each folder; the last one's descriptor is returned open (-1 on a refusal).
int OpenTrustedChain(const std::string& path, std::string* why) {
    int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        Refuse(why, std::string("/: ") + std::strerror(errno));
        return -1;
    }
    std::string walked;
    size_t pos = 0;
    while (true) {
        struct stat st;
        const bool last = path.find_first_not_of('/', pos) == std::string::npos;
        if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !TrustedOwner(st) ||
            ((st.st_mode & 022) != 0 && (last || (st.st_mode & S_ISVTX) == 0))) {
            ::close(dir);
            Refuse(why, (walked.empty() ? "/" : walked) +
                            " belongs to another user or others may write it");
            return -1;
        }
        if (last)
            return dir;
        pos = path.find_first_not_of('/', pos);
        const size_t end = std::min(path.find('/', pos), path.size());
        const std::string name = path.substr(pos, end - pos);
        walked += "/" + name;
        pos = end;
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0) {
            Refuse(why, walked + ": " + std::strerror(errno));
            return -1;
        }
        dir = next;
    }
}

bool Canonical(const std::string& path, std::string& out, std::string* why) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return Refuse(why, path + ": " + std::strerror(errno));
    out = real;
    std::free(real);
    return true;
}

} // namespace

bool IsTrustedFolder(const std::string& folder, std::string* why) {
    if (folder.empty())
        return Refuse(why, "no folder");
    std::string real;
    if (!Canonical(folder, real, why))
        return false;
    const int dir = OpenTrustedChain(real, why);
    if (dir < 0)
        return false;
    ::close(dir);
    return true;
}

bool IsTrustedFile(const std::string& file, std::string* why) {
    std::string real;
    if (!Canonical(file, real, why))
        return false;
    const size_t slash = real.find_last_of('/');
    const int dir = OpenTrustedChain(real.substr(0, slash), why);
    if (dir < 0)
        return false;
    const int fd = ::openat(dir, real.c_str() + slash + 1, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    struct stat st;
    const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TrustedOwner(st) &&
                    (st.st_mode & 022) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok || Refuse(why, real + " is not a file of root's that only root may change");
}
