// The write policy itself: what a target looks like before the commit, after
// it and after a discard, for both kinds of temporary file; and the named
// kind's removal when a stopping signal arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "outfile.h"
#include "suite_kit.h"
#include "testkit.h"

using namespace testkit;

namespace {

// Writes text through a new outfile for path and commits it when asked.
int write_text(const std::string &path, const std::string &text, bool commit)
{
    outfile *f = outfile_new(path.c_str(), OUTFILE_SEQUENTIAL);
    if (!f)
        return -1;
    fputs(text.c_str(), outfile_stream(f));
    int rc = commit ? outfile_commit(f) : 0;
    outfile_delete(f);
    return rc;
}

class Outfile : public testing::TestWithParam<outfile_temporary> {
protected:
    void SetUp() override { outfile_select(GetParam()); }
    void TearDown() override { outfile_select(OUTFILE_UNNAMED); }
};

} // namespace

TEST_P(Outfile, TargetChangesOnlyAtTheCommit)
{
    temp_dir dir;
    std::string target = dir / "out.txt";
    write_file(target, "earlier\n");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    outfile *f = outfile_new(target.c_str(), OUTFILE_SEEKABLE);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(outfile_is_temporary(f));
    fputs("new\n", outfile_stream(f));
    fflush(outfile_stream(f));
    // the data can be read back through its path before the commit
    EXPECT_EQ(slurp(outfile_data_path(f)), "new\n");
    EXPECT_EQ(slurp(target), "earlier\n");
    ASSERT_EQ(outfile_commit(f), 0);
    outfile_delete(f);
    EXPECT_EQ(slurp(target), "new\n");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});

    // deleted without a commit: nothing changes, nothing is left
    EXPECT_EQ(write_text(target, "discarded\n", false), 0);
    EXPECT_EQ(slurp(target), "new\n");
    EXPECT_EQ(write_text(dir / "fresh.txt", "discarded\n", false), 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST_P(Outfile, RefusedTargetsSayWhy)
{
    temp_dir dir;
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    const std::pair<std::string, int> cases[] = {
        {"", ENOENT},
        {dir / "missing/out.txt", ENOENT},
        {dir / "sub", EISDIR},
        {dir / "fifo", ESPIPE}, // refused before the open would wait for a reader
    };
    for (const auto &[path, err] : cases) {
        errno = 0;
        EXPECT_EQ(outfile_new(path.c_str(), OUTFILE_SEEKABLE), nullptr) << path;
        EXPECT_EQ(errno, err) << path << ": " << strerror(errno);
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"fifo", "sub"}));
}

// A name of 255 bytes, the most most file systems take: the temporary file
// beside it must not need a longer one.
TEST_P(Outfile, LongestNameIsWritten)
{
    temp_dir dir;
    std::string target = dir / std::string(255, 'n');
    EXPECT_EQ(write_text(target, "long\n", true), 0) << strerror(errno);
    EXPECT_EQ(slurp(target), "long\n");
}

// A write refused by the system (here past a file-size limit) fails the
// commit with its own reason, and the target stays as it was.
TEST_P(Outfile, RefusedWriteFailsTheCommitWithItsReason)
{
    temp_dir dir;
    std::string target = dir / "out.txt";
    write_file(target, "earlier\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        int rc = write_text(target, std::string(100000, 'x'), true);
        _exit(rc == -1 && errno == EFBIG ? 0 : 1);
    }
    int st;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(slurp(target), "earlier\n");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"});
}

// The target is looked at again when the file takes its name: one that
// was turned into a link, a FIFO or a folder during the run is left as it
// is and the commit fails, where a rename would have replaced it; another
// regular file there is replaced as the target would have been.
TEST_P(Outfile, OnlyARegularFileIsReplacedAtTheCommit)
{
    temp_dir dir;
    const std::string target = dir / "out.txt", victim = dir / "victim";
    const struct {
        const char *name;
        std::function<int()> make; // turns the target into it
        int err;                   // the commit's errno, or 0 when it is replaced
        mode_t type;
    } turns[] = {
        {"a link", [&] { return symlink(victim.c_str(), target.c_str()); }, EEXIST, S_IFLNK},
        {"a FIFO", [&] { return mkfifo(target.c_str(), 0644); }, EEXIST, S_IFIFO},
        {"a folder", [&] { return mkdir(target.c_str(), 0755); }, EISDIR, S_IFDIR},
        {"another file", [&] { write_file(target, "another\n"); return 0; }, 0, S_IFREG},
    };
    for (bool existed : {false, true})
        for (const auto &t : turns) {
            std::string what = std::string(t.name) + (existed ? " in an earlier file's place" : "");
            write_file(victim, "victim\n");
            if (existed)
                write_file(target, "earlier\n");
            outfile *f = outfile_new(target.c_str(), OUTFILE_SEQUENTIAL);
            ASSERT_NE(f, nullptr) << what;
            fputs("new\n", outfile_stream(f));
            std::filesystem::remove(target);
            ASSERT_EQ(t.make(), 0) << what;
            errno = 0;
            int rc = outfile_commit(f), err = errno;
            outfile_delete(f);
            struct stat st;
            ASSERT_EQ(lstat(target.c_str(), &st), 0) << what;
            EXPECT_EQ(st.st_mode & S_IFMT, t.type) << what;
            if (t.err) {
                EXPECT_EQ(rc, -1) << what;
                EXPECT_EQ(err, t.err) << what << ": " << strerror(err);
            } else {
                EXPECT_EQ(rc, 0) << what << ": " << strerror(err);
                EXPECT_EQ(slurp(target), "new\n") << what;
            }
            EXPECT_EQ(slurp(victim), "victim\n") << what;
            EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.txt", "victim"})) << what;
            std::filesystem::remove_all(target);
        }
}

INSTANTIATE_TEST_SUITE_P(BothKinds, Outfile, testing::Values(OUTFILE_UNNAMED, OUTFILE_NAMED),
                         [](const testing::TestParamInfo<outfile_temporary> &info) {
                             return info.param == OUTFILE_UNNAMED ? "Unnamed" : "Named";
                         });

namespace {

// Every signal whose default action stops a program and that a program can
// catch: the batch queues' limits (SIGXCPU), profilers' timers, aborts and
// faults among them, and the real-time signals. The sanitizers handle the
// memory faults themselves, and outfile leaves a handler of the program's
// own in place.
std::vector<int> stopping_signals()
{
    std::vector<int> sigs = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
                             SIGUSR2, SIGXFSZ,   SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP,
                             SIGABRT, SIGILL,    SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
#ifndef SUITE_SANITIZED
    sigs.insert(sigs.end(), {SIGBUS, SIGSEGV, SIGFPE});
#endif
    return sigs;
}

} // namespace

// A named temporary file is removed by every catchable stopping signal, and
// the process still dies of that signal; also in a child whose signals were
// reset after its parent had made a named file (nothing of the handlers is
// remembered across that). The last case is a real fault, not a raised
// signal: a write through a null pointer.
TEST(OutfileNamed, StoppingSignalsRemoveTheTemporaryFile)
{
    std::vector<int> sigs = stopping_signals();
#ifndef SUITE_SANITIZED
    sigs.push_back(0); // the fault
#endif
    for (int sig : sigs) {
        temp_dir dir;
        std::string target = dir / "out.txt";
        write_file(target, "earlier\n");
        outfile_select(OUTFILE_NAMED);
        EXPECT_EQ(write_text(dir / "parent.txt", "parent\n", false), 0);
        outfile_select(OUTFILE_UNNAMED);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            for (int s : stopping_signals())
                signal(s, SIG_DFL);
            outfile_select(OUTFILE_NAMED);
            outfile *f = outfile_new(target.c_str(), OUTFILE_SEQUENTIAL);
            if (!f || strncmp(outfile_data_path(f), "/proc/", 6) == 0)
                _exit(2);
            fputs("partial\n", outfile_stream(f));
            fflush(outfile_stream(f));
            if (sig)
                raise(sig);
            else
                *static_cast<volatile int *>(nullptr) = 1;
            _exit(3);
        }
        int st;
        waitpid(pid, &st, 0);
        int want = sig ? sig : SIGSEGV;
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == want) << strsignal(want) << " status " << st;
        EXPECT_EQ(slurp(target), "earlier\n") << strsignal(want);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.txt"}) << strsignal(want);
    }
}

// What SIGKILL leaves (a named temporary file, or the name an unnamed one
// gets at the commit) is removed by the next output made in that folder,
// once its maker is gone; a live run's file stays, even when a run of the
// same process number elsewhere could not be told apart: it is held locked.
TEST(OutfileNamed, LeftoversOfKilledRunsAreRemovedByTheNextRun)
{
    temp_dir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    auto writer = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            outfile_select(OUTFILE_NAMED);
            outfile *f = outfile_new((dir / "out.txt").c_str(), OUTFILE_SEQUENTIAL);
            fputs("partial\n", outfile_stream(f));
            fflush(outfile_stream(f));
            ssize_t n = write(ready[1], "x", 1);
            (void)n;
            for (;;)
                pause(); // until killed
        }
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        return pid;
    };
    pid_t killed = writer(), alive = writer();
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    // the dead run's name with a foreign lock on it stands for a run of the
    // same number on another machine of a shared file system
    std::vector<std::string> left = names_in(dir.path());
    ASSERT_EQ(left.size(), 2u);
    std::string dead_name, live_name;
    for (const std::string &n : left)
        (n.find("-" + std::to_string(killed) + "-") != std::string::npos ? dead_name : live_name) = n;
    ASSERT_FALSE(dead_name.empty());
    write_file(dir / ".radsuite-999999999-locked00", "another machine's\n");
    int held = open((dir / ".radsuite-999999999-locked00").c_str(), O_RDONLY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    write_file(dir / ".radsuite-unrelated", "not ours\n");

    for (outfile_temporary kind : {OUTFILE_UNNAMED, OUTFILE_NAMED}) {
        outfile_select(kind);
        EXPECT_EQ(write_text(dir / "next.txt", "next\n", true), 0);
        outfile_select(OUTFILE_UNNAMED);
    }
    std::vector<std::string> now = names_in(dir.path());
    EXPECT_EQ(std::count(now.begin(), now.end(), dead_name), 0);
    EXPECT_EQ(std::count(now.begin(), now.end(), live_name), 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), ".radsuite-999999999-locked00"), 1);
    EXPECT_EQ(std::count(now.begin(), now.end(), ".radsuite-unrelated"), 1);
    EXPECT_EQ(slurp(dir / "next.txt"), "next\n");
    close(held);
    kill(alive, SIGKILL);
    waitpid(alive, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}
