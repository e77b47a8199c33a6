#include "TraceFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::morrane::trace_folder {

namespace {

constexpr int kMaxOtherNames = 100;

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path.empty() ? "." : path;
}

void make_missing(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
    ::mkdir(path.c_str(), 0700);
}

} // namespace

int open_own_folder(const std::string& given, std::string& refused, bool makeMissing) {
    refused.clear();
    // A trailing slash would follow a link in the last component.
    const std::string path = without_trailing_slashes(given);
    if (makeMissing)
        make_missing(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            refused = "the trace folder " + path + " is a link or no folder";
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        refused = "the trace folder " + path + " belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        refused = "others may write the trace folder " + path;
    if (!refused.empty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string default_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return without_trailing_slashes(home) + "/.local/state";
    return {};
}

int create_new_file(int folder, const std::string& leaf, std::string& made) {
    const std::string ending = ".txt";
    const bool hasEnding = leaf.size() > ending.size() &&
                           leaf.compare(leaf.size() - ending.size(), ending.size(), ending) == 0;
    const std::string stem = hasEnding ? leaf.substr(0, leaf.size() - ending.size()) : leaf;
    for (int n = 0; n <= kMaxOtherNames; ++n) {
        const std::string name =
            n == 0 ? leaf : stem + "_" + std::to_string(n) + (hasEnding ? ending : "");
        const int fd = ::openat(folder, name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            made = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace orvane::morrane::trace_folder
