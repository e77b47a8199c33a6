#include "QuellinLinux/DevicePathCheck.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quellin::os {

std::optional<std::string> device_path_problem(const std::string& path) {
    const std::filesystem::path p(path);
    if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path) || !p.has_filename())
        return "no socket can be made at '" + path + "' (at most " +
               std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
               " characters, ending in a name)";
    // The deepest folder of the path that exists: the socket is made there, or the missing
    // folders are.
    std::filesystem::path folder = p.parent_path().empty() ? "." : p.parent_path();
    bool missing = false;
    struct stat st;
    while (::stat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return "no socket can be made at " + path + ": " + folder.string() + ": " +
                   std::strerror(errno);
        missing = true;
        if (!folder.has_relative_path())
            break;
        folder = folder.parent_path().empty() ? "." : folder.parent_path();
    }
    if (!S_ISDIR(st.st_mode))
        return "no socket can be made at " + path + ": " + folder.string() + " is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "no socket can be made at " + path + ": " +
               (missing ? "no folder can be made in " : "nothing can be made in ") +
               folder.string() + ": " + std::strerror(errno);
    if (!missing && ::lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
        return path + " is in use by something else than a socket";
    return std::nullopt;
}

} // namespace quellin::os
