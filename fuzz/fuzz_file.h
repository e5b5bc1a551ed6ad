// The fuzzers' input as a file the readers can open by path: an in-memory
// file (memfd) named through /proc/self/fd, or a pipe fed as a program
// would feed it, for the readers' stream paths.
#ifndef FUZZ_FILE_H
#define FUZZ_FILE_H

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

class fuzz_file {
public:
    fuzz_file(const uint8_t *data, size_t size)
    {
        fd_ = memfd_create("fuzz", 0);
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }
    ~fuzz_file() { close(fd_); }
    fuzz_file(const fuzz_file &) = delete;
    fuzz_file &operator=(const fuzz_file &) = delete;
    const char *path() const { return path_; }

private:
    int fd_;
    char path_[64];
};

// The bytes as a pipe named through /proc/self/fd, written by a thread of
// its own (an input larger than the pipe holds streams as it would from a
// program): a reader sees a stream whose size it cannot know, and may stop
// reading before its end.
class fuzz_pipe {
public:
    fuzz_pipe(const uint8_t *data, size_t size)
    {
        signal(SIGPIPE, SIG_IGN); // a reader that stops early leaves the writer EPIPE
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            fds[0] = fds[1] = -1;
        }
        read_fd_ = fds[0];
        writer_ = std::thread([data, size, fd = fds[1]] {
            for (size_t done = 0; fd >= 0 && done < size;) {
                ssize_t n = write(fd, data + done, size - done);
                if (n <= 0)
                    break;
                done += size_t(n);
            }
            if (fd >= 0)
                close(fd);
        });
        snprintf(path_, sizeof path_, "/proc/self/fd/%d", read_fd_);
    }
    ~fuzz_pipe()
    {
        if (read_fd_ >= 0)
            close(read_fd_);
        writer_.join();
    }
    fuzz_pipe(const fuzz_pipe &) = delete;
    fuzz_pipe &operator=(const fuzz_pipe &) = delete;
    const char *path() const { return path_; }

private:
    int read_fd_;
    std::thread writer_;
    char path_[64];
};

#endif
