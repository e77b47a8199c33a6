#include "platform/Registry.h"

#include "HiveFile.h"

#include "platform/AccessGroup.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

using detail::equal_nocase;
using detail::KeyRecord;
using detail::NamedValue;
using detail::split_path;

namespace detail {
// The caller's root-only keys as paths; an empty path names nothing.
struct RootOnlyPaths {
    explicit RootOnlyPaths(const RootOnlyPolicy& policy)
        : tree(split_path(policy.key)), values(split_path(policy.valuesKey)),
          handedOver(policy.key.empty() || policy.handedOver.empty()
                         ? std::vector<std::string>{}
                         : split_path(policy.key + "\\" + policy.handedOver)) {}
    std::vector<std::string> tree, values, handedOver;
};
} // namespace detail
using detail::RootOnlyPaths;

Value Value::Sz(std::string s) {
    Value v;
    v.type = ValueType::Sz;
    v.text = std::move(s);
    return v;
}

Value Value::Dword(uint32_t d) {
    Value v;
    v.type = ValueType::Dword;
    v.dword = d;
    return v;
}

Value Value::MultiSz(std::vector<std::string> list) {
    Value v;
    v.type = ValueType::MultiSz;
    v.strings = std::move(list);
    return v;
}

Value Value::Binary(std::vector<uint8_t> data) {
    Value v;
    v.type = ValueType::Binary;
    v.bytes = std::move(data);
    return v;
}

bool Value::operator==(const Value& other) const {
    if (type != other.type)
        return false;
    switch (type) {
    case ValueType::Sz:
        return text == other.text;
    case ValueType::Dword:
        return dword == other.dword;
    case ValueType::MultiSz:
        return strings == other.strings;
    case ValueType::Binary:
        return bytes == other.bytes;
    }
    return false;
}

std::optional<Hive> parse_hive(const std::string& name) {
    if (equal_nocase(name, "HKEY_LOCAL_MACHINE") || equal_nocase(name, "HKLM"))
        return Hive::LocalMachine;
    if (equal_nocase(name, "HKEY_CURRENT_USER") || equal_nocase(name, "HKCU"))
        return Hive::CurrentUser;
    return std::nullopt;
}

const char* hive_name(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

namespace {

// The store is shared by root and the access group alone: its folder is setgid and group
// writable, so that every file made in it belongs to the group, and its files are group
// writable whatever the umask; others neither read nor search it.
constexpr mode_t kStoreFolderMode = 02770;
constexpr mode_t kStoreFileMode = 0660;
// The root-only part: readable by everyone, written by root alone; its lock is root's.
constexpr mode_t kSystemFolderMode = 0755;
constexpr mode_t kSystemFileMode = 0644;
constexpr mode_t kSystemLockMode = 0600;

// Where one part of the store lies and how its files are made.
struct Part {
    std::string folder;
    bool rootOnly = false;
    mode_t fileMode() const { return rootOnly ? kSystemFileMode : kStoreFileMode; }
    mode_t lockMode() const { return rootOnly ? kSystemLockMode : kStoreFileMode; }
};

Part shared_part(const std::string& root) {
    return Part{root, false};
}

Part system_part(const std::string& root) {
    return Part{system_folder_of(root), true};
}

// Root's, or this process's own: what no one else has made.
bool trusted_owner(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

bool root_alone(const struct stat& st) {
    return trusted_owner(st) && (st.st_mode & 022) == 0;
}

// The root-only folder open as `dir` can be trusted: root's alone, and where no one else
// can put another in its place (its parent is root's alone, or sticky).
bool trusted_folder(int dir, const std::string& path) {
    struct stat st;
    if (::fstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || !root_alone(st))
        return false;
    const auto slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat up;
    return ::stat(parent.c_str(), &up) == 0 && trusted_owner(up) &&
           ((up.st_mode & 022) == 0 || (up.st_mode & S_ISVTX) != 0);
}

// Gives a file this process owns the mode of its part.
void own_file_mode(int fd, mode_t mode) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode)
        ::fchmod(fd, mode);
}

// How every store file is opened: never through a link, never waiting (a FIFO put in a
// file's place must not block root).
constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The result for a failed call's errno.
long result_of(int error) {
    if (error == ENOSPC || error == EDQUOT)
        return kDiskFull;
    if (error == ELOOP)
        return kNotRegularFile;
    return kAccessDenied;
}

// Whether the open `fd` is a regular file; closes it otherwise.
bool regular_or_close(int& fd) {
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        return false;
    }
    return true;
}

// Makes the store's folder and the missing folders above it, whatever the umask: those
// above searchable by everyone (0755), the store's own with `mode` (given the access group
// when `group`).
bool make_dirs(const std::string& path, mode_t mode, bool group) {
    std::string prefix;
    for (size_t pos = 0; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            prefix = path.substr(0, pos);
            if (prefix.empty())
                continue;
            if (::mkdir(prefix.c_str(), 0755) != 0) {
                if (errno != EEXIST)
                    return false;
                continue;
            }
            const bool store = path.find_first_not_of('/', pos) == std::string::npos;
            const int dir = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dir < 0)
                return false;
            if (store && group)
                if (const auto id = platform::access_group_id())
                    (void)::fchown(dir, static_cast<uid_t>(-1), *id);
            const bool ok = ::fchmod(dir, store ? mode : 0755) == 0;
            ::close(dir);
            if (!ok)
                return false;
        }
    }
    return true;
}

bool make_part(const Part& part) {
    return part.rootOnly ? make_dirs(part.folder, kSystemFolderMode, false)
                         : make_dirs(part.folder, kStoreFolderMode, true);
}

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// An exclusive or shared flock on a lock file in a part's folder, open as `dir`.
class FileLock {
public:
    FileLock() = default;
    FileLock(int dir, const std::string& name, mode_t mode, bool exclusive) {
        if (dir < 0)
            return;
        m_fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | kFileFlags, mode);
        if (m_fd < 0 && !exclusive && (errno == EACCES || errno == EROFS))
            m_fd = ::openat(dir, name.c_str(), O_RDONLY | kFileFlags);
        if (m_fd < 0) {
            m_error = result_of(errno);
            return;
        }
        if (!regular_or_close(m_fd)) {
            m_error = kNotRegularFile;
            return;
        }
        own_file_mode(m_fd, mode);
        int rc;
        while ((rc = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH)) == -1 && errno == EINTR) {
        }
        m_locked = rc == 0;
    }
    FileLock(FileLock&& other) noexcept { *this = std::move(other); }
    FileLock& operator=(FileLock&& other) noexcept {
        std::swap(m_fd, other.m_fd);
        std::swap(m_locked, other.m_locked);
        std::swap(m_error, other.m_error);
        return *this;
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool locked() const { return m_locked; }
    // Why the lock file could not be opened: kNotRegularFile for something else in its place.
    long error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_locked = false;
    long m_error = kAccessDenied;
};

// One operation on one part of one hive: load (under the lock), let the caller look or
// change, and for changes write the whole file back atomically. Every file is reached
// through the folder's descriptor, so that a folder renamed meanwhile changes nothing.
class HiveSession {
public:
    HiveSession(const Part& part, Hive hive, bool exclusive)
        : m_part(part), m_name(hive_name(hive)), m_file(std::string(m_name) + ".reg") {
        if (exclusive)
            make_part(m_part);
        m_dir = ::open(m_part.folder.c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC | (m_part.rootOnly ? O_NOFOLLOW : 0));
        m_missing = m_dir < 0 && errno == ENOENT;
        if (m_dir >= 0 && m_part.rootOnly && !trusted_folder(m_dir, m_part.folder)) {
            m_untrusted = true;
            return;
        }
        m_lock = FileLock(m_dir, m_file + ".lock", m_part.lockMode(), exclusive);
    }
    ~HiveSession() {
        if (m_dir >= 0)
            ::close(m_dir);
    }
    HiveSession(const HiveSession&) = delete;
    HiveSession& operator=(const HiveSession&) = delete;

    // Whether the hive's file is there.
    bool exists() const {
        struct stat st;
        return m_dir >= 0 && ::fstatat(m_dir, m_file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }

    long load() {
        if (m_untrusted)
            return kAccessDenied;
        if (m_dir < 0)
            return m_missing ? kSuccess : kAccessDenied; // no folder: an empty hive
        if (!m_lock.locked() && m_lock.error() == kNotRegularFile)
            return kNotRegularFile;
        int fd = ::openat(m_dir, m_file.c_str(), O_RDONLY | kFileFlags);
        if (fd < 0)
            return errno == ENOENT ? kSuccess : result_of(errno); // missing: an empty hive
        if (!regular_or_close(fd))
            return kNotRegularFile;
        struct stat st;
        if (m_part.rootOnly && (::fstat(fd, &st) != 0 || !root_alone(st))) {
            ::close(fd);
            return kAccessDenied; // made or changed by someone else
        }
        std::string text;
        char buffer[8192];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ::close(fd);
                return kAccessDenied;
            }
            text.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        std::string error;
        if (!detail::parse_hive_text(m_name, text, hive, error))
            return kInvalidData;
        return kSuccess;
    }

    long save() {
        if (m_untrusted)
            return kAccessDenied;
        if (!m_lock.locked())
            return m_lock.error();
        // Only what reads back as this very hive is written: a text the reader would
        // take otherwise (or not at all) leaves the file as it was.
        const std::string text = detail::format_hive(m_name, hive);
        detail::HiveData back;
        std::string error;
        if (!detail::parse_hive_text(m_name, text, back, error) || !detail::same_hive(back, hive))
            return kInvalidData;
        remove_stale_temporaries();
        std::random_device random;
        const std::string temp =
            temp_prefix() + std::to_string(::getpid()) + "." + std::to_string(random());
        const mode_t mode = m_part.fileMode();
        int fd = ::openat(m_dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kFileFlags, mode);
        if (fd < 0)
            return result_of(errno);
        ::fchmod(fd, mode);
        bool ok = write_all(fd, text) && ::fsync(fd) == 0;
        int failure = ok ? 0 : errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            failure = errno;
        }
        if (ok && ::renameat(m_dir, temp.c_str(), m_dir, m_file.c_str()) != 0) {
            ok = false;
            failure = errno;
        }
        if (!ok) {
            ::unlinkat(m_dir, temp.c_str(), 0);
            return result_of(failure);
        }
        ::fsync(m_dir);
        return kSuccess;
    }

    detail::HiveData hive;

private:
    std::string temp_prefix() const { return m_file + ".tmp."; }

    // A writer killed between creating its temporary file and renaming it leaves the file
    // behind. Every writer makes its temporary file under the exclusive lock, which this
    // session holds: any such file now is one a dead writer left.
    void remove_stale_temporaries() const {
        const int copy = ::dup(m_dir);
        DIR* dir = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!dir) {
            if (copy >= 0)
                ::close(copy);
            return;
        }
        const std::string prefix = temp_prefix();
        while (const dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                ::unlinkat(m_dir, entry->d_name, 0);
        ::closedir(dir);
    }

    Part m_part;
    const char* m_name;
    std::string m_file;
    int m_dir = -1;
    bool m_missing = false;
    bool m_untrusted = false;
    FileLock m_lock;
};

const KeyRecord* find_key(const detail::HiveData& hive, const std::vector<std::string>& path) {
    return hive.find(path);
}

bool key_exists(const detail::HiveData& hive, const std::vector<std::string>& path) {
    return path.empty() || find_key(hive, path) != nullptr;
}

// A line break in a key or value name would split its line of the hive file and
// leave the whole hive unreadable.
bool storable_name(const std::string& name) {
    return name.find_first_of("\r\n") == std::string::npos;
}

// Loads the hive and checks that the key exists.
long load_existing(HiveSession& session, const std::vector<std::string>& parts) {
    if (long rc = session.load())
        return rc;
    return key_exists(session.hive, parts) ? kSuccess : kFileNotFound;
}

// Whether `parts` starts with `prefix`, names compared without case.
bool starts_with(const std::vector<std::string>& parts, const std::vector<std::string>& prefix) {
    if (parts.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!equal_nocase(parts[i], prefix[i]))
            return false;
    return true;
}

bool same_path(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && starts_with(a, b);
}

// Where a key lives: the policy's root-only key with everything below it in the root-only
// part; every other key in the shared one.
bool is_root_only(const RootOnlyPaths& p, Hive hive, const std::vector<std::string>& parts) {
    return hive == Hive::LocalMachine && !p.tree.empty() && starts_with(parts, p.tree);
}

// Where a key's values live: the policy's values key keeps its own in the root-only part too.
bool values_root_only(const RootOnlyPaths& p, Hive hive, const std::vector<std::string>& parts) {
    return is_root_only(p, hive, parts) ||
           (hive == Hive::LocalMachine && !p.values.empty() && same_path(parts, p.values));
}

// The keys of the root-only part that the shared tree shows (when they are there) at or
// below `parts`: the root-only key below the keys above it, the values key at its own place
// too.
std::vector<const std::vector<std::string>*> shown_below(const RootOnlyPaths& p, Hive hive,
                                                         const std::vector<std::string>& parts) {
    std::vector<const std::vector<std::string>*> shown;
    if (hive != Hive::LocalMachine)
        return shown;
    if (!p.tree.empty() && parts.size() < p.tree.size() && starts_with(p.tree, parts))
        shown.push_back(&p.tree);
    if (!p.values.empty() && starts_with(p.values, parts))
        shown.push_back(&p.values);
    return shown;
}

// Removes the key `path` with everything below it from a hive, and the keys above it that
// hold nothing else.
void prune(detail::HiveData& hive, std::vector<std::string> path) {
    std::erase_if(hive.keys, [&](const KeyRecord& key) { return starts_with(key.path, path); });
    while (path.size() > 1) {
        path.pop_back();
        const KeyRecord* record = hive.find(path);
        if (!record || !record->values.empty() ||
            std::any_of(hive.keys.begin(), hive.keys.end(),
                        [&](const KeyRecord& key) { return detail::is_below(key.path, path); }))
            return;
        hive.keys.erase(hive.keys.begin() + (record - hive.keys.data()));
    }
}

// An earlier layout kept the root-only keys in the shared hive, where a member may have
// written them. The first process that can make the root-only part (root) takes over the
// policy's handed-over subkey alone, once (its reader checks it before use): the root-only
// file, even empty, marks the move as made. The rest stays unread in the shared hive until
// dropSharedRootOnly() removes it.
void move_handed_over(const RootOnlyPaths& p, const std::string& root) {
    if (p.handedOver.empty())
        return;
    const Part system = system_part(root);
    {
        HiveSession look(system, Hive::LocalMachine, false);
        if (look.exists() || ::access(root.c_str(), F_OK) != 0)
            return;
    }
    if (::geteuid() != 0) {
        // Only a process that may write the root-only part moves anything.
        const bool made = ::access(system.folder.c_str(), F_OK) == 0;
        const auto slash = system.folder.find_last_of('/');
        const std::string parent =
            slash == std::string::npos ? "." : system.folder.substr(0, slash);
        if (::access(made ? system.folder.c_str() : parent.c_str(), W_OK) != 0)
            return;
    }
    HiveSession target(system, Hive::LocalMachine, true);
    if (target.exists() || target.load() != kSuccess)
        return;
    HiveSession source(shared_part(root), Hive::LocalMachine, true);
    if (source.load() != kSuccess)
        return; // a damaged shared hive: tried again next time
    std::vector<KeyRecord> kept;
    for (KeyRecord& key : source.hive.keys) {
        if (starts_with(key.path, p.handedOver))
            target.hive.create(key.path).values = key.values; // with the keys above it
        else
            kept.push_back(key);
    }
    if (target.save() != kSuccess)
        return;
    if (kept.size() != source.hive.keys.size()) {
        source.hive.keys = std::move(kept);
        source.save();
    }
}

Part system_part_moved(const RootOnlyPaths& p, const std::string& root) {
    move_handed_over(p, root);
    return system_part(root);
}

// The part that holds the key `parts` itself.
Part key_part(const RootOnlyPaths& p, const std::string& root, Hive hive,
              const std::vector<std::string>& parts) {
    return is_root_only(p, hive, parts) ? system_part_moved(p, root) : shared_part(root);
}

// The part that holds the values of the key `parts`.
Part value_part(const RootOnlyPaths& p, const std::string& root, Hive hive,
                const std::vector<std::string>& parts) {
    return values_root_only(p, hive, parts) ? system_part_moved(p, root) : shared_part(root);
}

// Whether the root-only part holds the key `path`.
long system_holds(const RootOnlyPaths& p, const std::string& root,
                  const std::vector<std::string>& path) {
    HiveSession session(system_part_moved(p, root), Hive::LocalMachine, false);
    return load_existing(session, path);
}

// Whether the key whose values live in the root-only part exists: its own record there, or
// the key in the shared tree (the values key is made there, its values go here).
long value_key_exists(const RootOnlyPaths& p, const std::string& root, Hive hive,
                      const std::vector<std::string>& parts, const HiveSession& session) {
    if (key_exists(session.hive, parts))
        return kSuccess;
    if (is_root_only(p, hive, parts) || !values_root_only(p, hive, parts))
        return kFileNotFound;
    HiveSession shared(shared_part(root), hive, false);
    return load_existing(shared, parts);
}

} // namespace

std::string system_folder_of(const std::string& root) {
    std::string folder = root;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "-system";
}

std::string describe_result(long rc) {
    switch (rc) {
    case kSuccess:
        return "done";
    case kFileNotFound:
        return "not found";
    case kAccessDenied:
        return "access denied";
    case kInvalidData:
        return "the hive file is damaged";
    case kDiskFull:
        return "the disk is full";
    case kInvalidParameter:
        return "invalid value";
    case kKeyHasChildren:
        return "the key has subkeys";
    case kNotRegularFile:
        return "a file of the store is not a regular file (a link, FIFO or device in its "
               "place): refused";
    }
    return "failure " + std::to_string(rc);
}

namespace {
std::string default_root() {
    const char* env = std::getenv("ALTIREN_REGISTRY_ROOT");
    return env && *env ? env : "/var/lib/altiren/registry";
}
} // namespace

Registry::Registry(RootOnlyPolicy policy) : Registry(default_root(), std::move(policy)) {}

Registry::Registry(std::string root, RootOnlyPolicy policy)
    : m_root(std::move(root)), m_policy(std::move(policy)),
      m_paths(std::make_shared<const detail::RootOnlyPaths>(m_policy)) {}

std::string Registry::systemFolder() const {
    return system_folder_of(m_root);
}

long Registry::createKey(Hive hive, const std::string& path) const {
    if (!storable_name(path))
        return kInvalidParameter;
    auto parts = split_path(path);
    HiveSession session(key_part(*m_paths, m_root, hive, parts), hive, true);
    if (long rc = session.load())
        return rc;
    if (key_exists(session.hive, parts))
        return kSuccess;
    session.hive.create(parts);
    return session.save();
}

long Registry::openKey(Hive hive, const std::string& path) const {
    auto parts = split_path(path);
    {
        HiveSession session(key_part(*m_paths, m_root, hive, parts), hive, false);
        if (long rc = session.load())
            return rc;
        if (key_exists(session.hive, parts))
            return kSuccess;
    }
    for (const auto* shown : shown_below(*m_paths, hive, parts))
        if (system_holds(*m_paths, m_root, *shown) == kSuccess)
            return kSuccess;
    return kFileNotFound;
}

long Registry::deleteKey(Hive hive, const std::string& path) const {
    auto parts = split_path(path);
    if (parts.empty())
        return kAccessDenied;
    for (const auto* shown : shown_below(*m_paths, hive, parts))
        if (shown->size() > parts.size() && system_holds(*m_paths, m_root, *shown) == kSuccess)
            return kKeyHasChildren;
    bool inSystem = false;
    if (!is_root_only(*m_paths, hive, parts) && values_root_only(*m_paths, hive, parts)) {
        // The values key: its values go with it, once nothing is below it. One part
        // locked at a time, the root-only one first where both are (as the move does).
        {
            HiveSession look(shared_part(m_root), hive, false);
            if (long rc = look.load())
                return rc;
            for (const KeyRecord& key : look.hive.keys)
                if (detail::is_below(key.path, parts))
                    return kKeyHasChildren;
        }
        const long rc = system_holds(*m_paths, m_root, parts);
        if (rc != kSuccess && rc != kFileNotFound)
            return rc;
        if (rc == kSuccess) {
            HiveSession system(system_part_moved(*m_paths, m_root), hive, true);
            if (long load = system.load())
                return load;
            prune(system.hive, parts);
            if (long saved = system.save())
                return saved;
            inSystem = true;
        }
    }
    HiveSession session(key_part(*m_paths, m_root, hive, parts), hive, true);
    if (long rc = session.load())
        return rc;
    auto& keys = session.hive.keys;
    for (const KeyRecord& key : keys)
        if (detail::is_below(key.path, parts))
            return kKeyHasChildren;
    const KeyRecord* target = session.hive.find(parts);
    if (!target)
        return inSystem ? kSuccess : kFileNotFound;
    keys.erase(keys.begin() + (target - keys.data()));
    return session.save();
}

long Registry::deleteTree(Hive hive, const std::string& path) const {
    auto parts = split_path(path);
    if (parts.empty())
        return kAccessDenied;
    // A tree above a key of the root-only part takes that key with it.
    bool below = false;
    for (const auto* shown : shown_below(*m_paths, hive, parts)) {
        long rc = system_holds(*m_paths, m_root, *shown);
        if (rc == kSuccess) {
            if (shown == &m_paths->tree) {
                rc = deleteTree(hive, m_policy.key);
            } else {
                HiveSession system(system_part_moved(*m_paths, m_root), hive, true);
                rc = system.load();
                if (rc == kSuccess) {
                    prune(system.hive, *shown);
                    rc = system.save();
                }
            }
        }
        if (rc != kSuccess && rc != kFileNotFound)
            return rc;
        below = below || rc == kSuccess;
    }
    HiveSession session(key_part(*m_paths, m_root, hive, parts), hive, true);
    if (long rc = session.load())
        return rc;
    const KeyRecord* target = session.hive.find(parts);
    if (!target)
        return below ? kSuccess : kFileNotFound;
    auto& keys = session.hive.keys;
    std::vector<KeyRecord> kept;
    for (KeyRecord& key : keys)
        if (&key != target && !detail::is_below(key.path, parts))
            kept.push_back(std::move(key));
    keys = std::move(kept);
    return session.save();
}

long Registry::enumSubkeys(Hive hive, const std::string& path,
                           std::vector<std::string>& names) const {
    names.clear();
    auto parts = split_path(path);
    long rc;
    {
        HiveSession session(key_part(*m_paths, m_root, hive, parts), hive, false);
        rc = load_existing(session, parts);
        if (rc != kSuccess && rc != kFileNotFound)
            return rc;
        for (const KeyRecord& key : session.hive.keys)
            if (key.path.size() == parts.size() + 1 && detail::is_below(key.path, parts))
                names.push_back(key.path.back());
    }
    // The root-only part's keys show where they stand in the tree.
    for (const auto* shown : shown_below(*m_paths, hive, parts)) {
        if (system_holds(*m_paths, m_root, *shown) != kSuccess)
            continue;
        rc = kSuccess;
        if (shown->size() == parts.size())
            continue;
        const std::string& next = (*shown)[parts.size()];
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return equal_nocase(n, next); }))
            names.push_back(next);
    }
    return rc;
}

long Registry::enumValues(Hive hive, const std::string& path,
                          std::vector<std::string>& names) const {
    names.clear();
    auto parts = split_path(path);
    HiveSession session(value_part(*m_paths, m_root, hive, parts), hive, false);
    if (long rc = session.load())
        return rc;
    if (long rc = value_key_exists(*m_paths, m_root, hive, parts, session))
        return rc;
    if (const KeyRecord* key = find_key(session.hive, parts))
        for (const NamedValue& value : key->values)
            names.push_back(value.name);
    return kSuccess;
}

long Registry::queryValue(Hive hive, const std::string& path, const std::string& name,
                          Value& value) const {
    std::vector<Value> values;
    if (long rc = queryValues(hive, path, {name}, values))
        return rc;
    value = std::move(values.front());
    return kSuccess;
}

long Registry::queryValues(Hive hive, const std::string& path,
                           const std::vector<std::string>& names,
                           std::vector<Value>& values) const {
    auto parts = split_path(path);
    HiveSession session(value_part(*m_paths, m_root, hive, parts), hive, false);
    if (long rc = session.load())
        return rc;
    const KeyRecord* key = find_key(session.hive, parts);
    if (!key)
        return kFileNotFound;
    std::vector<Value> found;
    for (const std::string& name : names) {
        auto named = std::find_if(key->values.begin(), key->values.end(),
                                  [&](const NamedValue& v) { return equal_nocase(v.name, name); });
        if (named == key->values.end())
            return kFileNotFound;
        found.push_back(named->value);
    }
    values = std::move(found);
    return kSuccess;
}

long Registry::setValue(Hive hive, const std::string& path, const std::string& name,
                        const Value& value) const {
    return setValues(hive, path, {{name, value}});
}

long Registry::setValues(Hive hive, const std::string& path,
                         const std::vector<std::pair<std::string, Value>>& values) const {
    for (const auto& [name, value] : values) {
        // A multi-string list ends at its first empty string: one inside cannot be stored.
        if (value.type == ValueType::MultiSz)
            for (const std::string& s : value.strings)
                if (s.empty() || s.find('\0') != std::string::npos)
                    return kInvalidParameter;
        if (value.type == ValueType::Sz && value.text.find('\0') != std::string::npos)
            return kInvalidParameter;
        if (!storable_name(name))
            return kInvalidParameter;
    }
    auto parts = split_path(path);
    // The values key is looked for in the shared tree before the root-only part is
    // locked: one lock at a time.
    const bool valuesKey =
        !is_root_only(*m_paths, hive, parts) && values_root_only(*m_paths, hive, parts);
    if (valuesKey) {
        if (long rc = openKey(hive, path))
            return rc;
    }
    HiveSession session(value_part(*m_paths, m_root, hive, parts), hive, true);
    if (long rc = session.load())
        return rc;
    if (!valuesKey && !key_exists(session.hive, parts))
        return kFileNotFound;
    KeyRecord& key = session.hive.create(parts);
    for (const auto& [name, value] : values) {
        bool replaced = false;
        for (NamedValue& named : key.values) {
            if (equal_nocase(named.name, name)) {
                named.value = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            key.values.push_back(NamedValue{name, value});
    }
    return session.save();
}

long Registry::deleteValue(Hive hive, const std::string& path, const std::string& name) const {
    auto parts = split_path(path);
    HiveSession session(value_part(*m_paths, m_root, hive, parts), hive, true);
    if (long rc = session.load())
        return rc;
    KeyRecord* key = session.hive.find(parts);
    if (!key)
        return kFileNotFound;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (equal_nocase(it->name, name)) {
            key->values.erase(it);
            return session.save();
        }
    }
    return kFileNotFound;
}

long Registry::settleSharedPart(std::vector<std::string>& refused) const {
    const Part shared = shared_part(m_root);
    if (!make_part(shared))
        return result_of(errno);
    const int dir = ::open(shared.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return result_of(errno);
    const gid_t group = platform::access_group_id().value_or(0);
    long rc = kSuccess;
    if (::fchown(dir, 0, group) != 0 || ::fchmod(dir, kStoreFolderMode) != 0)
        rc = result_of(errno);
    for (Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
        const std::string file = std::string(hive_name(hive)) + ".reg";
        for (const std::string& name : {file, file + ".lock"}) {
            int fd = ::openat(dir, name.c_str(), O_RDONLY | kFileFlags);
            if (fd < 0 && errno == ENOENT)
                continue;
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
                refused.push_back(shared.folder + "/" + name);
                if (fd >= 0)
                    ::close(fd);
                continue;
            }
            if ((::fchown(fd, 0, group) != 0 || ::fchmod(fd, kStoreFileMode) != 0) && !rc)
                rc = result_of(errno);
            ::close(fd);
        }
    }
    ::close(dir);
    return rc;
}

long Registry::dropSharedRootOnly(std::vector<std::string>& dropped) const {
    move_handed_over(*m_paths, m_root);
    HiveSession session(shared_part(m_root), Hive::LocalMachine, true);
    if (long rc = session.load())
        return rc;
    auto& keys = session.hive.keys;
    const size_t before = keys.size();
    bool changed = false;
    std::erase_if(keys, [&](KeyRecord& key) {
        const bool system = !m_paths->tree.empty() && starts_with(key.path, m_paths->tree);
        if (system || (!m_paths->values.empty() && same_path(key.path, m_paths->values))) {
            std::string text = std::string(hive_name(Hive::LocalMachine));
            for (const std::string& part : key.path)
                text += "\\" + part;
            for (const NamedValue& value : key.values)
                dropped.push_back(text + ": " + value.name);
            changed = changed || !key.values.empty();
            key.values.clear();
        }
        return system;
    });
    if (!changed && keys.size() == before)
        return kSuccess;
    return session.save();
}

Registry::Lock::Lock(Lock&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

Registry::Lock::~Lock() {
    if (m_fd >= 0)
        ::close(m_fd);
}

Registry::Lock Registry::lockRootOnly(const std::string& name) const {
    Lock lock;
    const Part system = system_part(m_root);
    if (!make_part(system) || name.find('/') != std::string::npos)
        return lock;
    const int dir = ::open(system.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return lock;
    if (trusted_folder(dir, system.folder)) {
        const int fd =
            ::openat(dir, (name + ".lock").c_str(), O_RDWR | O_CREAT | kFileFlags, kSystemLockMode);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && root_alone(st)) {
            int rc;
            while ((rc = ::flock(fd, LOCK_EX)) == -1 && errno == EINTR) {
            }
            if (rc == 0)
                lock.m_fd = fd;
        }
        if (fd >= 0 && lock.m_fd != fd)
            ::close(fd);
    }
    ::close(dir);
    return lock;
}

long Registry::queryString(Hive hive, const std::string& path, const std::string& name,
                           std::string& text) const {
    Value value;
    if (long rc = queryValue(hive, path, name, value))
        return rc;
    if (value.type != ValueType::Sz)
        return kInvalidData;
    text = value.text;
    return kSuccess;
}

long Registry::queryDword(Hive hive, const std::string& path, const std::string& name,
                          uint32_t& dword) const {
    Value value;
    if (long rc = queryValue(hive, path, name, value))
        return rc;
    if (value.type != ValueType::Dword)
        return kInvalidData;
    dword = value.dword;
    return kSuccess;
}

} // namespace platform::registry
