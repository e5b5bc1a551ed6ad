// Runs under faults an operator meets in batches: memory and file-size
// limits, an input rewritten while it is read, an output that names an
// input through /proc, signals and SIGKILL on a file system without unnamed
// temporary files, a folder path near the system's limit, and a damaged
// input whose target is written through. Each ends with status 0 and the
// right result, or status 1 with the target as it was (or said to be
// incomplete, for a stream that already received part of it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "suite_kit.h"
#include "testkit.h"

using namespace testkit;
using namespace suite;
namespace fs = std::filesystem;

extern char **environ;

namespace {

// Runs build/bin/<program> with args, its standard error a pipe of one page
// that is not read at first: the program stops at the progress line that
// fills it, part way through its rows. Then act() runs while it waits, and
// the run goes on to its end.
run_result run_paused(const std::string &program, const std::vector<std::string> &args,
                      const std::function<void()> &act)
{
    run_result r;
    temp_dir dir;
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0 || fcntl(err[1], F_SETPIPE_SZ, 4096) < 0) {
        ADD_FAILURE() << "no pipe";
        return r;
    }
    std::string exe = program_path(program), out_path = dir / "stdout";
    std::vector<char *> argv = {const_cast<char *>(exe.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot run " << exe;
        close(err[0]);
        return r;
    }
    // full: a progress line (under 48 bytes) no longer fits
    for (int waited = 0;; waited++) {
        int n = 0;
        ioctl(err[0], FIONREAD, &n);
        if (n > 4096 - 48)
            break;
        if (waited > 60000) {
            ADD_FAILURE() << program << " never filled its standard error";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    act();
    char buf[4096];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        r.err.append(buf, size_t(n));
    close(err[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out_path);
    return r;
}

// A scratch folder with a photograph-like input and its reference result.
struct scene {
    temp_dir dir;
    std::string in = dir / "in.exr";
    std::string reference; // radbright's result for in
    scene(int w = 48, int h = 40)
    {
        write_exr(in, noise(w, h));
        run_result r = run("radbright", {in, dir / "reference.exr"});
        EXPECT_EQ(r.status, 0) << r.err;
        reference = slurp(dir / "reference.exr");
        fs::remove(dir / "reference.exr");
    }
};

run_result bash(const std::string &script)
{
    return run_command({"/bin/bash", "-c", script});
}

} // namespace

// Under a memory limit every run either completes the right image or fails
// with the target as it was: the EXR library drops a chunk it has no memory
// to compress without a word, and its file, a header over a table of empty
// offsets, was committed over a good one with status 0. Memory running out
// while reading says so, instead of counting every row as damaged.
TEST(SuiteFaults, MemoryLimitsNeverCommitAnIncompleteImage)
{
#ifdef SUITE_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit here";
#endif
    temp_dir dir;
    const std::string target = dir / "out.exr";
    const struct {
        std::string program, in;
    } runs[] = {{"radbright", photograph_path()}, {"radclamp", photograph_path()}};
    for (const auto &run_case : runs) {
        run_result ok = run(run_case.program, {run_case.in, target});
        ASSERT_EQ(ok.status, 0) << ok.err;
        const std::string reference = slurp(target);
        bool completed = false, refused_reading = false;
        for (int mb = 8; mb <= 48 && !completed; mb++) {
            write_file(target, "earlier\n");
            run_result r = run_command({"/usr/bin/prlimit", "--as=" + std::to_string(mb << 20),
                                        program_path(run_case.program), run_case.in, target});
            std::string what = run_case.program + " under " + std::to_string(mb) + " MB";
            if (r.status == 127 && r.err.find("error while loading shared libraries") != std::string::npos)
                continue; // too little to start at all
            ASSERT_TRUE(r.status == 0 || r.status == 1) << what << "\n" << r.err;
            if (r.status == 0) {
                EXPECT_TRUE(slurp(target) == reference) << what << ": not the whole image";
                completed = true;
            } else {
                EXPECT_EQ(slurp(target), "earlier\n") << what;
                EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << what << "\n" << r.err;
                refused_reading |= r.err.find(": Cannot allocate memory to read row ") != std::string::npos;
            }
            EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.exr"}) << what;
        }
        EXPECT_TRUE(completed) << run_case.program;
        EXPECT_TRUE(refused_reading) << run_case.program;
    }
}

// An input rewritten in place while it is read (cp over it, cat >) is
// another file from then on: the rest of its rows count as damage, instead
// of the rows of the new file being mixed in after a reopening. One renamed
// into its place is not what the run reads: the run completes the image it
// opened.
TEST(SuiteFaults, InputRewrittenWhileReadIsNeverMixedIn)
{
    scene s(64, 4000);
    // a different picture of the same size and layout
    write_exr(s.dir / "other.exr", crop(noise(64, 4001), 0, 1, 64, 4000));
    const std::string other = slurp(s.dir / "other.exr"), original = slurp(s.in);
    ASSERT_NE(other, original);
    const std::string target = s.dir / "out.exr";

    run_result r = run_paused("radbright", {s.in, target}, [&] {
        int fd = open(s.in.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, other.data(), other.size()), ssize_t(other.size()));
        close(fd);
    });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("exrinput: " + s.in + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": the file changed while it was read\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("radbright: " + target + " was not written.\n"), std::string::npos) << r.err;
    EXPECT_FALSE(exists(target));

    write_file(s.in, original);
    r = run_paused("radbright", {s.in, target}, [&] {
        write_file(s.dir / "renamed", other);
        fs::rename(s.dir / "renamed", s.in);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(target) == s.reference) << "not the image that was opened";
}

// An output named through /proc/self/fd/N or /dev/stdout that is a regular
// file is replaced like any file: the input named again that way is read
// whole before it is replaced, and a file stdout was sent to receives the
// image. A regular file with no name that the run also reads is refused
// before it is truncated.
TEST(SuiteFaults, OutputsNamedThroughProcAreNeverTruncatedBeforeTheyAreRead)
{
    scene s;
    const std::string original = slurp(s.in);
    run_result r = bash("exec 3<'" + s.in + "'; '" + program_path("radbright") + "' '" + s.in +
                        "' /proc/self/fd/3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(s.in) == s.reference) << "the input was not replaced by its result";

    write_file(s.in, original);
    const std::string out = s.dir / "out.exr";
    r = bash("'" + program_path("radbright") + "' '" + s.in + "' /dev/stdout >'" + out + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(out) == s.reference) << "stdout's file did not receive the image";

    // a deleted file, reached only through the descriptor the shell holds
    r = bash("cp '" + s.in + "' '" + s.dir / "gone" + "'; exec 3<'" + s.dir / "gone" + "'; rm '" +
             s.dir / "gone" + "'; '" + program_path("radbright") +
             "' /dev/fd/3 /dev/fd/3; status=$?; cmp -s /dev/fd/3 '" + s.in +
             "' && echo intact; exit $status");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Device or resource busy: /dev/fd/3 is a file that this run also reads"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("intact"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(names_in(s.dir.path()), (std::vector<std::string>{"in.exr", "out.exr"}));
}

namespace {

// An ext4 file system of the test's own through FUSE (fuse2fs), which has
// no unnamed temporary files: outputs there are named hidden files.
struct fuse_mount {
    temp_dir dir;
    std::string mnt = dir / "mnt";
    bool possible = false; // root, with FUSE in the kernel
    bool mounted = false;
    std::string why;
    fuse_mount()
    {
        if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) {
            why = "needs root and /dev/fuse";
            return;
        }
        possible = true;
        std::string img = dir / "fs.img";
        fs::create_directory(mnt);
        run_result r = run_command({"/bin/sh", "-c",
                                    "truncate -s 64M '" + img + "' && mkfs.ext4 -q -F '" + img +
                                        "' && fuse2fs -o fakeroot '" + img + "' '" + mnt + "'"});
        struct statfs st;
        mounted = r.status == 0 && statfs(mnt.c_str(), &st) == 0 && st.f_type == 0x65735546;
        if (!mounted)
            why = "fuse2fs could not mount: " + r.err;
    }
    ~fuse_mount()
    {
        if (mounted)
            run_command({"/bin/sh", "-c", "fusermount3 -u '" + mnt + "' || umount -l '" + mnt + "'"});
    }
};

std::vector<std::string> leftovers(const std::string &dir)
{
    std::vector<std::string> found;
    for (const std::string &name : names_in(dir))
        if (name.rfind(".radsuite-", 0) == 0)
            found.push_back(name);
    return found;
}

} // namespace

// Where the file system has no unnamed temporary files, every catchable
// signal that stops a run removes its named one, and what SIGKILL leaves is
// removed by the next run writing in that folder.
TEST(SuiteFaults, NoTemporaryFilesPileUpWithoutUnnamedFiles)
{
    fuse_mount m;
    if (!m.mounted) {
        // where FUSE can work, CI installs fuse2fs (tools/setup.sh)
        if (m.possible && getenv("CI"))
            FAIL() << m.why;
        GTEST_SKIP() << m.why;
    }
    temp_dir dir;
    write_exr(dir / "in.exr", noise(256, 256));
    const std::string target = m.mnt + "/out.exr";
    const std::vector<std::string> args = {dir / "in.exr", target, "0.3"};
    std::vector<int> sigs = {SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGABRT, SIGTERM};
#ifndef SUITE_SANITIZED
    sigs.insert(sigs.end(), {SIGBUS, SIGSEGV}); // the sanitizers' own
#endif
    for (int sig : sigs) {
        if (!interrupt_while_writing("radsoften", args, m.mnt, sig))
            continue; // finished before it was seen writing
        EXPECT_EQ(leftovers(m.mnt), std::vector<std::string>{}) << strsignal(sig);
    }
    ASSERT_TRUE(interrupt_while_writing("radsoften", args, m.mnt, SIGKILL));
    ASSERT_EQ(leftovers(m.mnt).size(), 1u) << "SIGKILL left nothing: the file system has unnamed files";
    run_result r = run("radbright", {dir / "in.exr", m.mnt + "/next.exr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(leftovers(m.mnt), std::vector<std::string>{});
}

// A file-size limit fails the run with the system's reason and status 1,
// not SIGXFSZ's status 153; the target stays as it was.
TEST(SuiteFaults, FileSizeLimitFailsWithItsReason)
{
    scene s(256, 256);
    const std::string target = s.dir / "out.exr";
    write_file(target, "earlier\n");
    run_result r = bash("ulimit -f 16; exec '" + program_path("radbright") + "' '" + s.in + "' '" +
                        target + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(target), "earlier\n");
    EXPECT_EQ(names_in(s.dir.path()), (std::vector<std::string>{"in.exr", "out.exr"}));
}

// A target path the system accepts is written, whatever room the folder's
// path leaves for the hidden name beside the target.
TEST(SuiteFaults, FolderPathNearTheLimitIsWritten)
{
    scene s;
    std::string folder = s.dir.path();
    const size_t target_length = 4095 - 1; // PATH_MAX with its NUL, less one
    while (folder.size() + 1 + 200 + 6 < target_length) {
        folder += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    folder += "/" + std::string(target_length - folder.size() - 1 - 6, 'e');
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
    const std::string target = folder + "/o.exr";
    ASSERT_EQ(target.size(), target_length);
    for (const char *existing : {"", "earlier\n"}) {
        if (*existing)
            write_file(target, existing);
        run_result r = run("radbright", {s.in, target});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(slurp(target) == s.reference);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"o.exr"});
    }
}

// A target written through (here a pipe) cannot be left as it was once
// rows went out: damage the header walk already knows ends the run before
// the first row, and damage found later is reported as an incomplete
// output, not as one that was not written.
TEST(SuiteFaults, DamagedInputsWrittenThroughAreSaidRight)
{
    temp_dir dir;
    write_exr(dir / "whole.exr", noise(256, 256));
    std::string exr = slurp(dir / "whole.exr");
    write_file(dir / "truncated.exr", exr.substr(0, exr.size() / 2));
    // bit rot in the last chunk: only decoding finds it, after most rows
    std::string rot = exr;
    for (size_t i = 0; i < 64; i++)
        rot[exr.size() - 200 + i] ^= char(0x55);
    write_file(dir / "rot.exr", rot);
    const std::string piped = "set -o pipefail; '" + program_path("radexport") + "' '";

    run_result r = bash(piped + (dir / "truncated.exr") + "' /dev/stdout | od -c | grep -c PNG");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0\n") << "PNG bytes went out";
    EXPECT_NE(r.err.find("radexport: /dev/stdout was not written.\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Writing scanline"), std::string::npos) << r.err;

    r = bash(piped + (dir / "rot.exr") + "' /dev/stdout | wc -c");
    EXPECT_EQ(r.status, 1);
    EXPECT_GT(atol(r.out.c_str()), 1000) << "the rows before the damage went out";
    EXPECT_NE(r.err.find("exrinput: " + (dir / "rot.exr") + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("radexport: /dev/stdout is incomplete: the run failed after part of the "
                         "output had gone there.\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("was not written"), std::string::npos) << r.err;
}
