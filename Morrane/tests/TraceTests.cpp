#include "Morrane/STrace.h"

#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;

namespace {

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    if (fs::exists(dir))
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path());
    return out;
}

// The trace is process-wide: each test starts from the state of a new process, so the
// tests pass one per process and all in one.
struct FreshTrace : CSTrace {
    static void Start() { Reset(); }
};

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshTrace::Start();
        CSTrace::SetTraceDir(dir.str().c_str());
    }
    void TearDown() override { FreshTrace::Start(); }

    std::string only_file_text() {
        auto files = files_in(dir.path());
        EXPECT_EQ(files.size(), 1u);
        return files.empty() ? std::string() : read_file(files.front());
    }

    TempDir dir{"trace"};
};

TEST_F(TraceTest, LevelZeroWritesNothingAndCreatesNoFile) {
    CSTrace* trace = CSTrace::instance();
    for (int severity : {1, 2, 3, 7})
        trace->Trace(severity, "message", "C", "M", "F", 1);
    trace->Normal_Trace("plain");
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_F(TraceTest, LevelGatesSeverities) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eWarning);
    trace->Trace(CSTrace::eInformation, "info", "C", "M", "F", 1);
    trace->Trace(CSTrace::eWarning, "warn", "C", "M", "F", 2);
    trace->Trace(CSTrace::eError, "error", "C", "M", "F", 3);
    std::string text = only_file_text();
    EXPECT_EQ(text.find("info"), std::string::npos);
    EXPECT_NE(text.find("] [W]\twarn\r\n"), std::string::npos);
    EXPECT_NE(text.find("] [E]\terror\r\n"), std::string::npos);
}

TEST_F(TraceTest, RecordLayout) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "Entered Method", "CSTopovelDocParser", "Parse", "STopovel.cpp",
                 42);
    std::string text = only_file_text();
    std::regex layout(
        R"(^\[\d\d-[A-Z][a-z]+ \d\d:\d\d:\d\d\] \[E\]\tEntered Method\r\n)"
        R"( CSTopovelDocParser::Parse\(\) STopovel\.cpp 42 Thread ID = \[ \d+ \]\r\n\r\n$)");
    EXPECT_TRUE(std::regex_match(text, layout)) << text;
}

TEST_F(TraceTest, UnknownSeverityPrintsBlankLetter) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(7, "odd", "C", "M", "F", 1);
    EXPECT_NE(only_file_text().find("] [ ]\todd"), std::string::npos);
}

TEST_F(TraceTest, PercentInMessageIsWrittenVerbatim) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "value %d %s %n", "C", "M", "F", 1);
    trace->Normal_Trace("plain %s\n");
    std::string text = only_file_text();
    EXPECT_NE(text.find("value %d %s %n\r\n"), std::string::npos);
    EXPECT_NE(text.find("plain %s\r\n"), std::string::npos);
}

TEST_F(TraceTest, EveryLineEndsInCrLf) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "one\ntwo\r\nthree\n", "C", "M", "F", 1);
    trace->Normal_Trace("a\nb\n");
    std::string text = only_file_text();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    EXPECT_EQ(text.find("\r\r"), std::string::npos);
    EXPECT_NE(text.find("one\r\ntwo\r\nthree\r\n"), std::string::npos);
}

TEST_F(TraceTest, FileNameHasPrefixAndTime) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "x", "C", "M", "F", 1);
    auto files = files_in(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(cgi_trace_\d\d_\d\d_\d\d\.txt)")));
}

TEST_F(TraceTest, EmptyPrefixGivesSTrc) {
    CSTrace::SetFileNamePrefix("");
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "x", "C", "M", "F", 1);
    auto files = files_in(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("STrc", 0), 0u);
}

TEST_F(TraceTest, EmptyDirectoryWritesIntoCurrentDirectory) {
    TempDir cwd{"cwd"};
    auto previous = fs::current_path();
    fs::current_path(cwd.path());
    CSTrace::SetTraceDir("");
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "x", "C", "M", "F", 1);
    CSTrace::Delete();
    fs::current_path(previous);
    auto files = files_in(cwd.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("cgi_trace_", 0), 0u);
}

TEST_F(TraceTest, MissingDirectoryIsCreatedOneLevel) {
    CSTrace::SetTraceDir((dir / "logs").c_str());
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "x", "C", "M", "F", 1);
    EXPECT_EQ(files_in(dir / "logs").size(), 1u);
}

TEST_F(TraceTest, UnwritableDirectoryDropsRecordsAndRetries) {
    CSTrace::SetTraceDir((dir / "a" / "b").c_str()); // two levels: never created
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "lost", "C", "M", "F", 1);
    EXPECT_FALSE(fs::exists(dir / "a"));
    fs::create_directories(dir / "a" / "b");
    trace->Trace(CSTrace::eError, "kept", "C", "M", "F", 1);
    auto files = files_in(dir / "a" / "b");
    ASSERT_EQ(files.size(), 1u);
    std::string text = read_file(files[0]);
    EXPECT_EQ(text.find("lost"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(TraceTest, ReopenAfterDeleteTruncatesSameFile) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "first run", "C", "M", "F", 1);
    auto before = files_in(dir.path());
    ASSERT_EQ(before.size(), 1u);
    CSTrace::Delete();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a new time would differ
    CSTrace::instance()->Trace(CSTrace::eError, "second run", "C", "M", "F", 1);
    auto after = files_in(dir.path());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0], after[0]);
    std::string text = read_file(after[0]);
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_NE(text.find("second run"), std::string::npos);
}

TEST_F(TraceTest, MonthNameIsEnglishUnderAnotherLocale) {
    // Whatever locales exist here, the C locale's names must be used.
    std::string previous = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "");
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "x", "C", "M", "F", 1);
    setlocale(LC_ALL, previous.c_str());
    std::string text = only_file_text();
    std::regex english(R"(^\[\d\d-(January|February|March|April|May|June|July|August|September)"
                       R"(|October|November|December) )");
    EXPECT_TRUE(std::regex_search(text, english)) << text;
}

TEST_F(TraceTest, ConcurrentWritersNeverInterleaveWithinARecord) {
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    constexpr int kThreads = 8, kRecords = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([trace, t] {
            std::string message = "writer-" + std::to_string(t) + std::string(200, 'a' + t);
            for (int i = 0; i < kRecords; ++i)
                trace->Trace(CSTrace::eError, message.c_str(), "CWriter", "Run", "F", i);
        });
    for (auto& thread : threads)
        thread.join();
    std::string text = only_file_text();
    std::regex record(R"(\[[^\]]+\] \[E\]\twriter-(\d)([a-z]+)\r\n CWriter::Run\(\) F \d+ )"
                      R"(Thread ID = \[ \d+ \]\r\n\r\n)");
    size_t count = 0;
    auto begin = std::sregex_iterator(text.begin(), text.end(), record);
    size_t consumed = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        ASSERT_EQ(static_cast<size_t>(it->position()), consumed) << "garbage between records";
        consumed += it->length();
        int t = std::stoi((*it)[1]);
        EXPECT_EQ((*it)[2].str(), std::string(200, 'a' + t));
        ++count;
    }
    EXPECT_EQ(consumed, text.size());
    EXPECT_EQ(count, static_cast<size_t>(kThreads * kRecords));
}

TEST_F(TraceTest, DeleteRacingTraceIsSafe) {
    CSTrace::instance()->SetCurrentErrorLevel(CSTrace::eInformation);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop)
                CSTrace::instance()->Trace(CSTrace::eError, "racing", "C", "M", "F", 1);
        });
    for (int i = 0; i < 200; ++i)
        CSTrace::Delete();
    stop = true;
    for (auto& writer : writers)
        writer.join();
    SUCCEED();
}

TEST_F(TraceTest, ReopenAfterDeleteInALongDirectoryUsesTheSameFile) {
    // A directory of 250 characters: the file name is longer than 260.
    fs::path longDir = dir.path();
    while (longDir.string().size() < 250)
        longDir /= std::string(std::min<size_t>(60, 250 - longDir.string().size() - 1), 'd');
    ASSERT_EQ(longDir.string().size(), 250u);
    fs::create_directories(longDir);
    CSTrace::SetTraceDir(longDir.c_str());
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "first run", "C", "M", "F", 1);
    auto before = files_in(longDir);
    ASSERT_EQ(before.size(), 1u);
    CSTrace::Delete();
    CSTrace::instance()->Trace(CSTrace::eError, "second run", "C", "M", "F", 1);
    auto after = files_in(longDir);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(before[0], after[0]);
    std::string text = read_file(after[0]);
    EXPECT_EQ(text.find("first run"), std::string::npos);
    EXPECT_NE(text.find("second run"), std::string::npos);
}

TEST_F(TraceTest, LongDirectoryIsCutTo260) {
    std::string longDir(400, 'x');
    CSTrace::SetTraceDir(longDir.c_str());
    std::string name;
    struct Probe : CSTrace {
        static void Name(std::string& out) { GetFullTraceFileName(out); }
    };
    Probe::Name(name);
    EXPECT_EQ(name.rfind(std::string(260, 'x') + "/cgi_trace_", 0), 0u);
    EXPECT_EQ(name.find(std::string(261, 'x')), std::string::npos);
}

} // namespace

namespace {

// A user id that names nobody on this machine: a member of the group, as far as the
// kernel is concerned, that owns nothing else.
uid_t unused_user() {
    uid_t id = 62000;
    while (::getpwuid(id) || ::getgrgid(id))
        ++id;
    return id;
}

// Runs fn as that user in a child process: the member's own system calls.
bool as_member(uid_t member, const std::function<bool()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(member, member, member) != 0 ||
            ::setresuid(member, member, member) != 0)
            _exit(2);
        _exit(fn() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// The names the trace would take over the next seconds.
std::vector<std::string> next_names(int seconds) {
    std::vector<std::string> names;
    const time_t now = ::time(nullptr);
    for (int i = 0; i < seconds; ++i) {
        const time_t at = now + i;
        tm local{};
        ::localtime_r(&at, &local);
        char name[64];
        std::strftime(name, sizeof name, "cgi_trace_%H_%M_%S.txt", &local);
        names.emplace_back(name);
    }
    return names;
}

// Root's client against a member who chose its trace folder: the folder, and the links
// planted at the names the trace takes next, are the member's.
class TraceAgainstAMember : public TraceTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the member is another user";
        TraceTest::SetUp();
        ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
        fs::create_directories(dir / "etc");
        testsupport::write_file(dir / "etc" / "passwd", kPasswd);
        fs::create_directories(dir / "member");
        ASSERT_EQ(::chown((dir / "member").c_str(), member, member), 0);
        fs::create_directories(dir / "shared");
        ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
        const char* previous = std::getenv("XDG_STATE_HOME");
        if (previous)
            savedState = previous;
        ::setenv("XDG_STATE_HOME", (dir / "root-state").c_str(), 1);
    }
    void TearDown() override {
        if (savedState)
            ::setenv("XDG_STATE_HOME", savedState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        TraceTest::TearDown();
    }

    // The member links the next names in `folder` to root's password file.
    void plant_links(const fs::path& folder) {
        const std::string target = (dir / "etc" / "passwd").string();
        const auto names = next_names(4);
        ASSERT_TRUE(as_member(member, [&] {
            for (const auto& name : names)
                if (::symlink(target.c_str(), (folder / name).c_str()) != 0)
                    return false;
            return true;
        }));
    }

    // Root traces; the record lands in root's own default folder, said there once with the
    // reason.
    void expect_trace_kept_from(const fs::path& folder, const std::string& reason) {
        CSTrace::SetTraceDir(folder.c_str());
        CSTrace* trace = CSTrace::instance();
        trace->SetCurrentErrorLevel(CSTrace::eInformation);
        trace->Trace(CSTrace::eError, "root's record", "C", "M", "F", 1);
        trace->Trace(CSTrace::eError, "root's second record", "C", "M", "F", 2);
        CSTrace::Delete();
        EXPECT_EQ(read_file(dir / "etc" / "passwd"), kPasswd);
        for (const auto& entry : files_in(folder))
            EXPECT_TRUE(fs::is_symlink(entry)) << entry << " made in the member's folder";
        auto files = files_in(dir / "root-state");
        ASSERT_EQ(files.size(), 1u);
        const std::string text = read_file(files.front());
        EXPECT_NE(text.find("root's second record"), std::string::npos);
        EXPECT_NE(text.find("trace: " + reason + "; tracing to " + (dir / "root-state").string() +
                            " instead"),
                  std::string::npos)
            << text;
        struct stat st {};
        ASSERT_EQ(::lstat(files.front().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
    }

    static constexpr const char* kPasswd = "root:x:0:0:root:/root:/bin/bash\n";
    uid_t member = unused_user();
    std::optional<std::string> savedState;
};

TEST_F(TraceAgainstAMember, LinksInTheMembersFolderAreNotWrittenThrough) {
    ASSERT_NO_FATAL_FAILURE(plant_links(dir / "member"));
    expect_trace_kept_from(dir / "member", "the trace folder " + (dir / "member").string() +
                                               " belongs to another user");
}

TEST_F(TraceAgainstAMember, LinksInAFolderOthersMayWriteAreNotWrittenThrough) {
    ASSERT_NO_FATAL_FAILURE(plant_links(dir / "shared"));
    expect_trace_kept_from(dir / "shared",
                           "others may write the trace folder " + (dir / "shared").string());
}

TEST_F(TraceAgainstAMember, AFolderThatIsAMembersLinkIsNotFollowed) {
    fs::create_directories(dir / "root-logs");
    const std::string link = (dir / "member" / "logs").string();
    const std::string target = (dir / "root-logs").string();
    ASSERT_TRUE(as_member(member, [&] { return ::symlink(target.c_str(), link.c_str()) == 0; }));
    expect_trace_kept_from(link, "the trace folder " + link + " is a link or no folder");
    EXPECT_TRUE(files_in(dir / "root-logs").empty());
}

TEST_F(TraceAgainstAMember, ANameThatExistsInRootsOwnFolderGetsAnother) {
    // Root's own folder: what lies at the next names is left alone, the trace takes others.
    fs::create_directories(dir / "root-logs");
    for (const auto& name : next_names(4))
        fs::create_symlink(dir / "etc" / "passwd", dir / "root-logs" / name);
    CSTrace::SetTraceDir((dir / "root-logs").c_str());
    CSTrace* trace = CSTrace::instance();
    trace->SetCurrentErrorLevel(CSTrace::eInformation);
    trace->Trace(CSTrace::eError, "root's record", "C", "M", "F", 1);
    EXPECT_EQ(read_file(dir / "etc" / "passwd"), kPasswd);
    size_t regular = 0;
    for (const auto& entry : files_in(dir / "root-logs"))
        if (!fs::is_symlink(entry)) {
            ++regular;
            EXPECT_TRUE(std::regex_match(entry.filename().string(),
                                         std::regex(R"(cgi_trace_\d\d_\d\d_\d\d_1\.txt)")))
                << entry;
            EXPECT_NE(read_file(entry).find("root's record"), std::string::npos);
        }
    EXPECT_EQ(regular, 1u);
    EXPECT_TRUE(files_in(dir / "root-state").empty());
}

} // namespace
