// A member of the access group against root, through the store's shared part: a real user
// of a group made for the test alone (TestSupport/ThrowAwayGroup.h) writes what it can, and
// root's next call must neither block, nor follow a link, nor take the member's values.
#include "platform/Registry.h"

#include "altiren_store_keys/StoreKeys.h"

#include "TestSupport/TempDir.h"
#include "TestSupport/ThrowAwayGroup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace platform::registry;
using altiren::store_keys::kClientInstallKey;
using altiren::store_keys::kServiceKey;
using testsupport::read_file;
using testsupport::write_file;

namespace {

const std::string kParameters = std::string(kServiceKey) + "\\Parameters";
constexpr long kTimedOut = -1000;

// Runs `call` in a child process (as `uid` with the group `gid` among its groups when uid is
// not 0) and returns its result, or kTimedOut when it has not ended within 5 s.
long in_child(const std::function<long()>& call, uid_t uid = 0, gid_t gid = 0) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return -2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        long rc = -3;
        if (uid == 0 || (::setgroups(1, &gid) == 0 && ::setresgid(uid, uid, uid) == 0 &&
                         ::setresuid(uid, uid, uid) == 0))
            rc = call();
        (void)!::write(pipe[1], &rc, sizeof rc);
        ::_exit(0);
    }
    ::close(pipe[1]);
    long rc = kTimedOut;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(pipe[0]);
            return kTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::read(pipe[0], &rc, sizeof rc) != sizeof rc)
        rc = -4;
    ::close(pipe[0]);
    return rc;
}

long errno_of(int result) {
    return result == 0 ? 0 : errno;
}

// Replaces `path` by what `make` makes there; 0, or the errno of the failed step.
long replace(const std::string& path, const std::function<int()>& make) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return errno;
    return errno_of(make());
}

struct OwnerMode {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

OwnerMode owner_mode(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

class StoreAttack : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ids.make(dir.str(), why))
            GTEST_SKIP() << why;
        ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0); // the member reaches the store
        ASSERT_EQ(reg.createKey(Hive::LocalMachine, CClientKey), kSuccess);
        ASSERT_EQ(reg.createKey(Hive::LocalMachine, kParameters), kSuccess);
    }
    long AsMember(const std::function<long()>& call) {
        return in_child(call, ids.member, ids.group);
    }
    std::string Shared(Hive hive = Hive::LocalMachine) const {
        return root + "/" + hive_name(hive) + ".reg";
    }

    static constexpr const char* CClientKey = "Software\\Orvane\\AltirenClient\\Settings";
    testsupport::TempDir dir{"store-attack"};
    testsupport::ThrowAwayGroup ids;
    std::string root = (dir / "registry").string();
    Registry reg{root};
};

} // namespace

// A FIFO or a link a member puts in place of a hive or its lock: root's calls end at once
// with their own answer, and never read what a link points at.
TEST_F(StoreAttack, AFifoOrALinkInPlaceOfAStoreFileIsRefusedAtOnce) {
    for (const std::string name : {"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"}) {
        const std::string path = root + "/" + name;
        ASSERT_EQ(
            AsMember([&] { return replace(path, [&] { return ::mkfifo(path.c_str(), 0660); }); }),
            0)
            << name;
        EXPECT_EQ(in_child([&] { return reg.openKey(Hive::LocalMachine, CClientKey); }),
                  kNotRegularFile)
            << name;
        EXPECT_EQ(in_child([&] {
                      return reg.setValue(Hive::LocalMachine, CClientKey, "AccountID",
                                          Value::Sz("x"));
                  }),
                  kNotRegularFile)
            << name;
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    EXPECT_NE(describe_result(kNotRegularFile).find("not a regular file"), std::string::npos);

    // A link to a file of root's: refused, the file neither read nor changed.
    const std::string secret = (dir / "secret").string();
    write_file(secret, "root's own\n");
    ASSERT_EQ(AsMember([&] { return errno_of(::symlink(secret.c_str(), Shared().c_str())); }), 0);
    EXPECT_EQ(reg.openKey(Hive::LocalMachine, CClientKey), kNotRegularFile);
    EXPECT_EQ(reg.createKey(Hive::LocalMachine, "Software\\Other"), kNotRegularFile);
    EXPECT_EQ(read_file(secret), "root's own\n");
}

// The installer's values of the client (where its programs, DTDs and help lie) are root's:
// a member changes the client's settings, never them, neither through the store nor by
// writing the shared file itself.
TEST_F(StoreAttack, AMemberCannotChooseTheFoldersTheClientOpens) {
    const std::string install = kClientInstallKey;
    ASSERT_EQ(reg.setValue(Hive::LocalMachine, install, "InstallFolder",
                           Value::Sz("/usr/share/pramitone")),
              kSuccess);
    EXPECT_EQ(AsMember([&] {
                  return reg.setValue(Hive::LocalMachine, install, "InstallFolder",
                                      Value::Sz("/home/member"));
              }),
              kAccessDenied);
    EXPECT_EQ(
        AsMember([&] { return reg.deleteValue(Hive::LocalMachine, install, "InstallFolder"); }),
        kAccessDenied);
    EXPECT_EQ(AsMember([&] { return reg.deleteTree(Hive::LocalMachine, "Software"); }),
              kAccessDenied);
    EXPECT_EQ(AsMember([&] {
                  return reg.setValue(Hive::LocalMachine, CClientKey, "AccountID", Value::Sz("m"));
              }),
              kSuccess);
    // The shared file, rewritten by the member with a value of its own for the key.
    ASSERT_EQ(AsMember([&] {
                  write_file(Shared(), "Windows Registry Editor Version 5.00\n\n"
                                       "[HKEY_LOCAL_MACHINE\\Software\\Orvane\\AltirenClient]\n"
                                       "\"InstallFolder\"=\"/home/member\"\n"
                                       "\"HelpFolder\"=\"/home/member\"\n");
                  return 0L;
              }),
              0);
    std::string text;
    EXPECT_EQ(reg.queryString(Hive::LocalMachine, install, "InstallFolder", text), kSuccess);
    EXPECT_EQ(text, "/usr/share/pramitone");
    EXPECT_EQ(reg.queryString(Hive::LocalMachine, install, "HelpFolder", text), kFileNotFound);
    // The key reads as one: its values from root's part, its subkeys from the shared one.
    std::vector<std::string> names;
    ASSERT_EQ(reg.enumValues(Hive::LocalMachine, install, names), kSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"InstallFolder"});
    ASSERT_EQ(reg.enumSubkeys(Hive::LocalMachine, "Software\\Orvane", names), kSuccess);
    EXPECT_EQ(names, std::vector<std::string>{"AltirenClient"});
    EXPECT_EQ(read_file(reg.systemFolder() + "/HKEY_LOCAL_MACHINE.reg").find("Settings"),
              std::string::npos);

    // --install drops what the member wrote there, and says so.
    std::vector<std::string> dropped;
    ASSERT_EQ(reg.dropSharedRootOnly(dropped), kSuccess);
    EXPECT_EQ(dropped, (std::vector<std::string>{
                           "HKEY_LOCAL_MACHINE\\Software\\Orvane\\AltirenClient: InstallFolder",
                           "HKEY_LOCAL_MACHINE\\Software\\Orvane\\AltirenClient: HelpFolder"}));
    EXPECT_EQ(read_file(Shared()).find("/home/member"), std::string::npos);
    // Root removes the tree, its values with it.
    ASSERT_EQ(reg.deleteTree(Hive::LocalMachine, "Software"), kSuccess);
    EXPECT_EQ(reg.openKey(Hive::LocalMachine, install), kFileNotFound);
    EXPECT_EQ(reg.queryString(Hive::LocalMachine, install, "InstallFolder", text), kFileNotFound);
}

// A store of the earlier layout (no root-only part yet) whose driver's key a member wrote:
// root takes over the restore records alone; the member's bindings and pool size are never
// read, and --install drops them and says which.
TEST_F(StoreAttack, AnEarlierLayoutGivesRootItsRestoreRecordsAndNothingAMemberWrote) {
    Registry earlier((dir / "earlier").string());
    ASSERT_EQ(earlier.createKey(Hive::LocalMachine, "Software"), kSuccess);
    ASSERT_EQ(::chown(earlier.root().c_str(), 0, ids.group), 0);
    ASSERT_EQ(::chown((earlier.root() + "/HKEY_LOCAL_MACHINE.reg").c_str(), 0, ids.group), 0);
    const std::string record = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QL\\"
                               "Restore\\4026531840\\eth0]\n\"Record\"=hex(7):6b,00,00\n";
    ASSERT_EQ(AsMember([&] {
                  write_file(earlier.root() + "/HKEY_LOCAL_MACHINE.reg",
                             "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QL]\n"
                             "\"ImagePath\"=\"/tmp/member-program\"\n\n"
                             "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QL\\"
                             "Parameters]\n"
                             "\"Bindings\"=hex(7):74,61,70,3a,71,6c,30,3d,65,74,68,30,00,00\n"
                             "\"PacketPoolSize\"=dword:00000001\n\n" +
                                 record);
                  return 0L;
              }),
              0);
    Value value;
    EXPECT_EQ(earlier.queryValue(Hive::LocalMachine, kParameters, "Bindings", value),
              kFileNotFound);
    EXPECT_EQ(earlier.queryValue(Hive::LocalMachine, kParameters, "PacketPoolSize", value),
              kFileNotFound);
    EXPECT_EQ(earlier.queryValue(Hive::LocalMachine, kServiceKey, "ImagePath", value),
              kFileNotFound);
    ASSERT_EQ(earlier.queryValue(Hive::LocalMachine,
                                 std::string(kServiceKey) + "\\Restore\\4026531840\\eth0", "Record",
                                 value),
              kSuccess);
    EXPECT_EQ(value, Value::MultiSz({"k"}));

    std::vector<std::string> dropped;
    ASSERT_EQ(earlier.dropSharedRootOnly(dropped), kSuccess);
    const std::string service = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\QL";
    EXPECT_EQ(dropped,
              (std::vector<std::string>{service + ": ImagePath", service + "\\Parameters: Bindings",
                                        service + "\\Parameters: PacketPoolSize"}));
    EXPECT_EQ(read_file(earlier.root() + "/HKEY_LOCAL_MACHINE.reg").find("Services\\QL"),
              std::string::npos);
}

// Root settles the shared part at --install: its own files get the group and 0660, the
// folder 02770, each through a descriptor; a link a member put there is left alone, and what
// it points at keeps its owner and mode.
TEST_F(StoreAttack, SettlingTheStoreChangesItsOwnFilesAndNeverWhatALinkPointsAt) {
    ASSERT_EQ(reg.createKey(Hive::CurrentUser, "Software"), kSuccess);
    // The earlier modes, a member's own file among them.
    ASSERT_EQ(::chmod(root.c_str(), 02775), 0);
    ASSERT_EQ(::chmod(Shared().c_str(), 0664), 0);
    ASSERT_EQ(::chown(Shared().c_str(), ids.member, ids.group), 0);
    const std::string secret = (dir / "shadow").string();
    write_file(secret, "root's own\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string user = Shared(Hive::CurrentUser);
    ASSERT_EQ(AsMember([&] {
                  return replace(user, [&] { return ::symlink(secret.c_str(), user.c_str()); });
              }),
              0);
    std::vector<std::string> refused;
    ASSERT_EQ(reg.settleSharedPart(refused), kSuccess);
    EXPECT_EQ(refused, std::vector<std::string>{user});
    const auto folder = owner_mode(root);
    EXPECT_EQ(folder.gid, ids.group);
    EXPECT_EQ(folder.mode, 02770u);
    for (const std::string& file : {Shared(), Shared() + ".lock"}) {
        const auto st = owner_mode(file);
        EXPECT_EQ(st.uid, 0u) << file;
        EXPECT_EQ(st.gid, ids.group) << file;
        EXPECT_EQ(st.mode, 0660u) << file;
    }
    const auto target = owner_mode(secret);
    EXPECT_EQ(target.gid, 0u);
    EXPECT_EQ(target.mode, 0600u);
    // An outsider reads nothing of it.
    EXPECT_EQ(in_child([&] { return errno_of(::access(Shared().c_str(), R_OK)); }, ids.outsider,
                       ids.outsider),
              EACCES);
}

// A full disk is said to be one, not a refusal.
TEST(StoreFull, AFullDiskIsSaidToBeFull) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it mounts a small file system";
    testsupport::TempDir dir("store-full");
    const long rc = in_child([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.str().c_str(), "tmpfs", 0, "size=64k") != 0)
            return -5L;
        Registry small(dir.str() + "/registry");
        if (small.createKey(Hive::LocalMachine, "Full") != kSuccess)
            return -6L;
        long result = kSuccess;
        for (int i = 0; i < 64 && result == kSuccess; ++i)
            result = small.setValue(Hive::LocalMachine, "Full", "v" + std::to_string(i),
                                    Value::Binary(std::vector<uint8_t>(4096, 0xab)));
        return result;
    });
    EXPECT_EQ(rc, kDiskFull);
    EXPECT_EQ(describe_result(kDiskFull), "the disk is full");
}
