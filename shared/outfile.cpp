// The write policy of every output: a temporary file renamed over a regular
// target once complete, links followed to the file they name, and devices,
// FIFOs and open streams written through.
#include "outfile.h"

#include "printable.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct outfile {
    int fd = -1;
    int dir_fd = -1;       // the target's directory: names below are relative to it
    std::string target;    // the file replaced, or the node written through
    std::string name;      // the target's name in its directory
    std::string dir;       // the target's directory, ending in '/'
    std::string data_path; // what a library opens: see outfile_data_path
    std::string named;     // the named temporary file's name in dir_fd, while it exists
    bool temporary = false;
    bool existed = false; // the target is a file whose mode and owner carry over
    struct stat old = {};
    FILE *stream = nullptr;
    int write_error = 0;     // errno of the first write the stream refused
    bool done = false;       // committed, or found unusable by the commit
    bool changed = false;    // a target written through was truncated or written to
    bool discarding = false; // what the stream still buffers is dropped, not sent
};

namespace {

outfile_temporary temporary_kind = OUTFILE_UNNAMED;

// The signals that stop a program and can be caught: a named temporary file
// is removed before the program dies of one of them. All are held back
// around the creation of a name and the commit (signals_held); the faults
// (a bad memory access, an illegal instruction) are listed apart because
// the handler lets one the kernel raised happen again.
const int async_signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM,
                             SIGUSR1, SIGUSR2,   SIGXFSZ, SIGXCPU, SIGVTALRM, SIGPROF,
                             SIGABRT, SIGIO,     SIGPWR,  SIGSTKFLT};
const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Named temporary files pending commit, each as its directory's descriptor
// and its name there, so that the signal handler needs no path (the
// directory's may be near the system's limit) and nothing but unlinkat.
// A program has at most a couple of outputs open at once.
const int max_pending = 8;
struct pending_name {
    volatile sig_atomic_t used;
    int dir_fd;
    char name[48];
};
pending_name pending[max_pending];

bool is_fault(int sig)
{
    for (int f : fault_signals)
        if (f == sig)
            return true;
    return false;
}

void remove_pending(int sig, siginfo_t *info, void *)
{
    for (pending_name &p : pending)
        if (p.used)
            unlinkat(p.dir_fd, p.name, 0);
    signal(sig, SIG_DFL);
    // A fault the kernel raised happens again when the handler returns, and
    // now ends the program; any other signal is raised anew.
    if (!is_fault(sig) || info->si_code <= 0)
        raise(sig);
}

// Calls f(sig) for every stopping signal that can be caught: the lists
// above and the real-time signals, which stop a program too.
template <class F>
void for_each_stopping_signal(F &&f, bool faults)
{
    for (int sig : async_signals)
        f(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        f(sig);
    if (faults)
        for (int sig : fault_signals)
            f(sig);
}

// Puts remove_pending on every stopping signal, each time a name is made:
// what is installed is asked of the system, not remembered, so a child
// process whose signals were reset, or a caller that changed them since,
// gets the handlers again. Only signals left to their default action are
// taken: one the parent chose to ignore stays ignored (a full-disk run
// ignores SIGXFSZ so that writes fail with EFBIG instead), and a handler of
// the program's own (a sanitizer's, for faults) stays in place.
void install_handlers()
{
    for_each_stopping_signal(
        [](int sig) {
            struct sigaction old;
            if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
                old.sa_handler != SIG_DFL)
                return;
            struct sigaction sa = {};
            sa.sa_sigaction = remove_pending;
            sa.sa_flags = SA_SIGINFO;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, nullptr);
        },
        true);
}

// Holds every stopping signal back while it lives, so that none can end the
// program between a temporary name's creation and its listing (or, at the
// commit, between a name's appearance and the rename that consumes it). The
// fault signals are held too: another process may send them (kill -SEGV),
// and the few system calls made while they are held raise no fault of
// their own.
struct signals_held {
    sigset_t old;
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for_each_stopping_signal([&set](int sig) { sigaddset(&set, sig); }, true);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

void remember(int dir_fd, const std::string &name)
{
    install_handlers();
    for (pending_name &p : pending)
        if (!p.used && name.size() < sizeof p.name) {
            p.dir_fd = dir_fd;
            memcpy(p.name, name.c_str(), name.size() + 1);
            p.used = 1;
            return;
        }
}

void forget(const std::string &name)
{
    for (pending_name &p : pending)
        if (p.used && name == p.name) {
            p.used = 0;
            return;
        }
}

const char temporary_prefix[] = ".radsuite-";

// A hidden name that does not exist yet, short enough for any file system
// whatever the target's own name: ".radsuite-", the process id, '-' and 8
// letters. The process id lets a later run tell a leftover of a run that
// was killed (see remove_stale).
std::string fresh_name()
{
    static uint64_t state = 0;
    if (!state) {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        state = (uint64_t(ts.tv_nsec) ^ uint64_t(ts.tv_sec) << 20 ^ uint64_t(getpid()) << 40) | 1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = temporary_prefix + std::to_string(getpid()) + "-";
    for (int i = 0; i < 8; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        name += letters[state % 36];
    }
    return name;
}

// The process that made a temporary name, or 0 for any other name.
pid_t maker_of(const char *name)
{
    size_t prefix = sizeof temporary_prefix - 1;
    if (strncmp(name, temporary_prefix, prefix) != 0)
        return 0;
    long long pid = 0;
    const char *p = name + prefix;
    for (; *p >= '0' && *p <= '9' && pid < INT_MAX; p++)
        pid = pid * 10 + (*p - '0');
    return *p == '-' && p > name + prefix && pid <= INT_MAX ? pid_t(pid) : 0;
}

// Removes the temporary files that runs killed before they could do it
// themselves (SIGKILL, a power failure, a signal the process could not
// catch) left in the directory: those whose maker no longer exists and
// which nobody holds locked. A run holds a lock on its temporary file for
// as long as it lives, so a file on a shared file system made by a process
// of the same number on another machine is left alone.
void remove_stale(int dir_fd)
{
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    while (struct dirent *e = readdir(d)) {
        pid_t pid = maker_of(e->d_name);
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        int f = openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (f < 0)
            continue;
        struct stat held, now;
        if (fstat(f, &held) == 0 && S_ISREG(held.st_mode) && flock(f, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(dir_fd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == held.st_dev && now.st_ino == held.st_ino)
            unlinkat(dir_fd, e->d_name, 0);
        close(f);
    }
    closedir(d);
}

std::string directory_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

// Whether dir lies in /proc, whose links name open files rather than paths
// (/dev/stdout and /dev/fd/N lead there).
bool in_proc(const std::string &dir)
{
    char *real = realpath(dir.c_str(), nullptr);
    if (!real)
        return false;
    bool proc = strncmp(real, "/proc/", 6) == 0 || strcmp(real, "/proc") == 0;
    free(real);
    return proc;
}

enum target_kind { TARGET_FILE, TARGET_THROUGH };

// Whether a folder is sticky and writable by all, as /tmp is: anyone may
// put names there, and only their owners may remove them.
bool shared_folder(const struct stat &dir)
{
    return (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// Whether the link whose lstat is st may be followed: the kernel's rule
// for links in shared folders (protected_symlinks), applied whatever the
// system's setting, since the links are read here and not followed by the
// kernel. In a shared folder a link is followed only when it belongs to
// the user or to the folder's owner. Returns 0, or an errno value with *why.
int may_follow(const std::string &link, const struct stat &st, std::string *why)
{
    struct stat dir;
    if (stat(directory_of(link).c_str(), &dir) != 0)
        return errno;
    if (!shared_folder(dir) || st.st_uid == geteuid() || st.st_uid == dir.st_uid)
        return 0;
    *why = std::string(strerror(EACCES)) + ": " + printable(link) +
           " is a symbolic link in a folder that everyone may write to (sticky, as /tmp is), "
           "and it belongs to neither you nor the folder's owner, so it is not followed";
    return EACCES;
}

// Whether the file or FIFO whose stat is st may be written: the kernel's
// rule for what is opened to be written in a shared folder
// (protected_regular, protected_fifos), applied whatever the system's
// setting and to root too, since a rename or a plain open here would pass
// by it. A file or FIFO there that belongs to neither the user nor the
// folder's owner may have been put there to catch what is written, so it
// is not written. In any other sticky folder only a file's owner, the
// folder's owner or root may remove its name, and the rename at the commit
// would be refused after all the work. Returns 0, or an errno value with
// *why.
int may_write(const std::string &node, const struct stat &st, std::string *why)
{
    struct stat dir;
    uid_t me = geteuid();
    if (stat(directory_of(node).c_str(), &dir) != 0 || !(dir.st_mode & S_ISVTX) || st.st_uid == me)
        return 0;
    if (shared_folder(dir) && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && st.st_uid != dir.st_uid) {
        *why = std::string(strerror(EACCES)) + ": " + printable(node) +
               " is in a folder that everyone may write to (sticky, as /tmp is), and it belongs to "
               "neither you nor the folder's owner, so it is not written";
        return EACCES;
    }
    if (S_ISREG(st.st_mode) && me != 0 && dir.st_uid != me) {
        *why = std::string(strerror(EPERM)) + ": " + printable(node) +
               " is in a sticky folder and belongs to neither you nor the folder's owner, so it "
               "cannot be replaced";
        return EPERM;
    }
    return 0;
}

// Whether link, the text of a link in /proc that names an open file,
// leads to that same regular file: an absolute path to it, not to another
// file put in its place, and not a deleted or unnamed file's text.
bool names_open_file(const std::string &proc_link, const std::string &link)
{
    struct stat open_file, named;
    return link[0] == '/' && stat(proc_link.c_str(), &open_file) == 0 &&
           S_ISREG(open_file.st_mode) && lstat(link.c_str(), &named) == 0 &&
           S_ISREG(named.st_mode) && named.st_dev == open_file.st_dev &&
           named.st_ino == open_file.st_ino;
}

// Whether a regular file written through (one with no name of its own,
// reached through /proc/self/fd/N) is also open for reading in this
// process under another descriptor: one of the run's inputs, which the
// truncation would destroy before it is read. The descriptor the path
// itself names is not counted: the shell opened it to pass the file.
// Returns 0, or EBUSY with *why.
int read_elsewhere(const std::string &node, const struct stat &st, std::string *why)
{
    size_t slash = node.rfind('/');
    int named = slash != std::string::npos ? atoi(node.c_str() + slash + 1) : -1;
    DIR *d = opendir("/proc/self/fd");
    if (!d)
        return 0;
    int err = 0;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9')
            continue;
        int fd = atoi(e->d_name);
        struct stat other;
        if (fd == named || fd == dirfd(d) || fstat(fd, &other) != 0 || other.st_dev != st.st_dev ||
            other.st_ino != st.st_ino || (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY)
            continue;
        *why = std::string(strerror(EBUSY)) + ": " + printable(node) +
               " is a file that this run also reads, and writing to it would destroy it before "
               "it is read";
        err = EBUSY;
        break;
    }
    closedir(d);
    return err;
}

// Follows path's chain of symbolic links to the file that is to be
// replaced (or created) and says whether it is a regular file's place or a
// node to write through. Returns 0, or an errno value (with *why for a
// refused link).
int resolve(const char *path, std::string *target, target_kind *kind, std::string *why)
{
    if (!*path)
        return ENOENT;
    std::string cur = path;
    for (int links = 0;; links++) {
        struct stat st;
        if (lstat(cur.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            *target = cur; // nothing there yet (or a dangling link's name)
            *kind = TARGET_FILE;
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            if (links >= 40)
                return ELOOP;
            if (int err = may_follow(cur, st, why))
                return err;
            std::string dir = directory_of(cur);
            std::string link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
            ssize_t n = readlink(cur.c_str(), &link[0], link.size());
            if (n <= 0)
                return n < 0 ? errno : ENOENT;
            if (size_t(n) >= link.size())
                return ENAMETOOLONG; // changed while it was read
            link.resize(size_t(n));
            if (in_proc(dir)) {
                // An open file: a regular file that still has the name the
                // link gives is that file's place, replaced as any other
                // (so `prog in.exr /dev/stdout >out.exr`, or an input named
                // again through /proc/self/fd/N, is never truncated before
                // it is read); anything else is written through.
                if (!names_open_file(cur, link)) {
                    *target = cur;
                    *kind = TARGET_THROUGH;
                    return 0;
                }
                cur = link;
                continue;
            }
            cur = link[0] == '/' ? link : dir + link;
            continue;
        }
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        *target = cur;
        *kind = S_ISREG(st.st_mode) ? TARGET_FILE : TARGET_THROUGH;
        return 0;
    }
}

// Opens a device, FIFO or stream as a plain open for writing would.
int open_through(outfile *f, outfile_access access)
{
    struct stat st;
    if (access == OUTFILE_SEEKABLE && stat(f->target.c_str(), &st) == 0 &&
        (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        return ESPIPE; // refused before a FIFO's open would wait for a reader
    f->fd = open(f->target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (f->fd < 0)
        return errno;
    // a regular file with no name of its own is emptied by the open
    f->changed = fstat(f->fd, &st) == 0 && S_ISREG(st.st_mode);
    if (access == OUTFILE_SEEKABLE && lseek(f->fd, 0, SEEK_CUR) < 0)
        return ESPIPE;
    f->data_path = f->target;
    return 0;
}

// Makes the temporary file in the target's directory: unnamed where the
// system can, else named and listed for removal on a stopping signal.
// Either is held locked while the run lives (see remove_stale).
int open_temporary(outfile *f)
{
    mode_t mask = umask(0);
    umask(mask);
    if (temporary_kind == OUTFILE_UNNAMED) {
        f->fd = openat(f->dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (f->fd >= 0) {
            // Libraries reach the unnamed file through /proc; without it
            // the file could neither be opened again nor linked in.
            f->data_path = "/proc/self/fd/" + std::to_string(f->fd);
            if (access(f->data_path.c_str(), W_OK) == 0) {
                flock(f->fd, LOCK_EX | LOCK_NB);
                return 0;
            }
            close(f->fd);
            f->fd = -1;
        } else if (errno == ENOENT || errno == ENOTDIR || errno == EACCES || errno == EROFS ||
                   errno == ENOSPC || errno == EDQUOT || errno == EMFILE || errno == ENFILE) {
            return errno;
        }
        // otherwise the file system has no unnamed files: name one
    }
    signals_held held;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = fresh_name();
        f->fd = openat(f->dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666 & ~mask);
        if (f->fd >= 0) {
            flock(f->fd, LOCK_EX | LOCK_NB);
            remember(f->dir_fd, name);
            f->named = name;
            f->data_path = f->dir + name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Why what lies at name in dir_fd may not be replaced: 0 for nothing or a
// regular file, EISDIR for a folder, EEXIST for anything else (a link, a
// FIFO).
int not_replaceable(int dir_fd, const std::string &name)
{
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
}

// Renames name over target, both in dir_fd, when target is absent or a
// regular file: what was resolved when the output was made may have been
// turned into a link, a FIFO or a folder during the run, and a rename would
// replace it. Where the file system can, the names are exchanged atomically
// and what came out is looked at before it is removed, and put back when it
// is not a regular file; elsewhere the target is looked at just before the
// rename. Returns 0 with name gone, or an errno value with name removed as
// well, unless it could not be given back what it took (then it keeps that).
int put_in_place(int dir_fd, const std::string &name, const std::string &target)
{
    int err = 0;
    const char *from = name.c_str(), *to = target.c_str();
    if (renameat2(dir_fd, from, dir_fd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST && renameat2(dir_fd, from, dir_fd, to, RENAME_EXCHANGE) == 0) {
        err = not_replaceable(dir_fd, name);
        if (err && renameat2(dir_fd, from, dir_fd, to, RENAME_EXCHANGE) != 0)
            return err;
    } else if (errno == EEXIST || errno == EINVAL || errno == ENOSYS) {
        // no atomic exchange on this file system
        err = not_replaceable(dir_fd, target);
        if (!err && renameat(dir_fd, from, dir_fd, to) != 0)
            err = errno;
    } else {
        err = errno;
    }
    unlinkat(dir_fd, from, 0);
    return err;
}

// Gives the temporary file the name of the target, replacing it.
int move_into_place(outfile *f)
{
    signals_held held;
    std::string name = f->named;
    if (name.empty()) {
        // link the unnamed file under a fresh name, then rename that over
        // the target: a link cannot replace an existing file itself
        for (int attempt = 0;; attempt++) {
            name = fresh_name();
            if (linkat(AT_FDCWD, f->data_path.c_str(), f->dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                break;
            if (errno != EEXIST || attempt == 100)
                return errno;
        }
    }
    int err = put_in_place(f->dir_fd, name, f->name);
    forget(name);
    f->named.clear();
    return err;
}

// Writes size bytes, at offset or, when offset is negative, where the
// descriptor stands, going on after signals. Returns the bytes written:
// fewer than size after a refused write, whose errno is left in errno and
// remembered, when it is the first, for outfile_commit.
size_t write_fully(outfile *f, const char *data, size_t size, int64_t offset)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = offset < 0 ? write(f->fd, data + done, size - done)
                               : pwrite(f->fd, data + done, size - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n > 0 && !f->temporary)
            f->changed = true;
        if (n <= 0) {
            if (!f->write_error)
                f->write_error = n < 0 ? errno : EIO;
            errno = f->write_error;
            break;
        }
        done += size_t(n);
    }
    return done;
}

ssize_t stream_write(void *cookie, const char *data, size_t size)
{
    outfile *f = static_cast<outfile *>(cookie);
    if (f->discarding)
        return ssize_t(size);
    size_t done = write_fully(f, data, size, -1);
    return done > 0 || size == 0 ? ssize_t(done) : -1;
}

int stream_close(void *)
{
    return 0; // the descriptor belongs to the outfile
}

// Flushes and closes the stream, if one was made. Returns the first write
// refused, through the stream or outfile_write_at, else the stream's error.
int close_stream(outfile *f)
{
    int rc = 0;
    if (f->stream) {
        rc = fclose(f->stream);
        f->stream = nullptr;
    }
    if (f->write_error)
        return f->write_error;
    return rc == 0 ? 0 : errno ? errno : EIO;
}

// Closes everything and removes a temporary file. What the stream still
// buffers is dropped: a node written through receives no more of an output
// that failed.
void discard(outfile *f)
{
    f->discarding = true;
    if (f->stream) {
        fclose(f->stream);
        f->stream = nullptr;
    }
    if (f->fd >= 0)
        close(f->fd);
    f->fd = -1;
    if (!f->named.empty()) {
        signals_held held;
        unlinkat(f->dir_fd, f->named.c_str(), 0);
        forget(f->named);
        f->named.clear();
    }
    if (f->dir_fd >= 0)
        close(f->dir_fd);
    f->dir_fd = -1;
}

} // namespace

outfile *outfile_new(const char *path, outfile_access access, std::string *why)
{
    outfile *f = new (std::nothrow) outfile;
    if (!f) {
        errno = ENOMEM;
        if (why)
            *why = strerror(errno);
        return nullptr;
    }
    target_kind kind;
    std::string reason;
    int err = resolve(path, &f->target, &kind, &reason);
    if (!err && kind == TARGET_THROUGH) {
        struct stat st;
        if (stat(f->target.c_str(), &st) == 0) {
            err = may_write(f->target, st, &reason);
            if (!err && S_ISREG(st.st_mode))
                err = read_elsewhere(f->target, st, &reason);
        }
        if (!err)
            err = open_through(f, access);
    } else if (!err) {
        // Names are made and replaced relative to the directory, so that a
        // hidden name longer than the target's own fits wherever the
        // target's path does.
        f->temporary = true;
        f->dir = directory_of(f->target);
        size_t slash = f->target.rfind('/');
        f->name = slash == std::string::npos ? f->target : f->target.substr(slash + 1);
        f->dir_fd = open(f->dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (f->dir_fd < 0) {
            err = errno;
        } else if (fstatat(f->dir_fd, f->name.c_str(), &f->old, 0) == 0) {
            f->existed = true;
            if (faccessat(f->dir_fd, f->name.c_str(), W_OK, AT_EACCESS) != 0)
                err = errno;
            else
                err = may_write(f->target, f->old, &reason);
        }
        if (!err) {
            remove_stale(f->dir_fd);
            err = open_temporary(f);
        }
    }
    if (err) {
        outfile_delete(f);
        if (why)
            *why = reason.empty() ? strerror(err) : reason;
        errno = err;
        return nullptr;
    }
    return f;
}

const char *outfile_data_path(const outfile *f)
{
    return f->data_path.c_str();
}

bool outfile_is_temporary(const outfile *f)
{
    return f->temporary;
}

bool outfile_target_changed(const outfile *f)
{
    return f->changed;
}

FILE *outfile_stream(outfile *f)
{
    if (!f->stream) {
        cookie_io_functions_t io = {};
        io.write = stream_write;
        io.close = stream_close;
        f->stream = fopencookie(f, "w", io);
    }
    return f->stream;
}

int outfile_write_at(outfile *f, const void *data, size_t size, uint64_t offset)
{
    return write_fully(f, static_cast<const char *>(data), size, int64_t(offset)) == size ? 0 : -1;
}

int outfile_commit(outfile *f)
{
    f->done = true;
    int err = close_stream(f);
    if (!err && f->temporary) {
        if (f->existed) {
            // the owner first: a change of owner clears set-user-ID bits
            if (fchown(f->fd, f->old.st_uid, f->old.st_gid) != 0 && fchown(f->fd, uid_t(-1), f->old.st_gid) != 0) {
                // not ours to give away: the new file stays ours
            }
            if (fchmod(f->fd, f->old.st_mode & 07777) != 0)
                err = errno;
        }
        // The data reaches the disk before the rename when the file
        // replaces one, so that even a power failure right after it leaves
        // the earlier file or this one, never an empty name where the
        // earlier file was. A new file replaces nothing: the system writes
        // it out in its own time, as cp and sed -i leave theirs, and a run
        // does not wait on the disk for it. The folder is not synced: its
        // rename being lost to a power failure leaves the earlier file.
        if (!err && f->existed && fsync(f->fd) != 0)
            err = errno;
        if (!err)
            err = move_into_place(f);
    }
    if (f->fd >= 0 && close(f->fd) != 0 && !err && !f->temporary)
        err = errno; // a device's last write can fail at its close
    f->fd = -1;
    if (err) {
        discard(f);
        errno = err;
        return -1;
    }
    return 0;
}

void outfile_delete(outfile *f)
{
    if (!f)
        return;
    discard(f);
    delete f;
}

void outfile_select(outfile_temporary kind)
{
    temporary_kind = kind;
}
