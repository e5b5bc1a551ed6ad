// transition: whether the suite's paths compiled for AVX, AVX2 or AVX-512
// leave the upper halves of the vector registers in use. On Intel
// processors every SSE instruction after such a path (all of libm's scalar
// code) then pays a transition penalty: a pow that takes 12 ns takes 150.
// For each path (the writer's conversion of a row to halves, the blur's
// four- and eight-lane kernels, rowmath's four and eight lanes) a fresh
// process runs it once and then times scalar pow; a fresh process that ran
// nothing times it the same way. The rounds alternate, the medians are
// compared, and the times are the thread's processor time, so other work
// on a shared core does not count. Where the processor reports which
// register states are in use (XGETBV with ECX = 1), their state after the
// path is shown too. A path after which pow is more than 1.5 times slower
// than in the clean process, or the upper halves are still in use, is
// reported as a regression on standard output; the status is 1 only for
// the registers' state, which does not depend on timing. AMD processors
// pay no penalty, so there only the registers' state can show one.
// Usage: transition [rounds]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "adapt.h"
#include "cpu.h"
#include "gaussian.h"
#include "prog.h"
#include "rowmath.h"
#include "heap.h"

namespace {

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Nanoseconds a scalar pow takes, over inputs spread like an image's.
double pow_ns()
{
    const int calls = 400000;
    volatile double sink = 0;
    double sum = 0, start = cpu_seconds();
    for (int i = 0; i < calls; i++)
        sum += std::pow(1e-3 + i * 2.5e-5, 0.43);
    double elapsed = cpu_seconds() - start;
    sink = sum;
    (void)sink;
    return elapsed / calls * 1e9;
}

std::vector<rgba_t> image(int w, int h)
{
    std::vector<rgba_t> px(size_t(w) * h);
    for (size_t i = 0; i < px.size(); i++)
        px[i] = {0.01 + 0.001 * double(i % 997), 0.5, 0.25 + 0.0001 * double(i % 89), 1.0};
    return px;
}

// The paths, each run once on a small image; false when this processor
// has no such path.
bool run_path(const std::string &name)
{
    std::vector<rgba_t> px = image(256, 16), out(px.size());
    if (name == "none")
        return true;
    if (name == "writer") {
        char path[] = "/tmp/transition-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0)
            return false;
        close(fd);
        exroutput_ptr o(exroutput_new(path, 256, 16));
        if (o)
            exroutput_write_scanline(o.get(), px.data());
        unlink(path);
        return bool(o);
    }
    if (name == "blur 4 lanes" || name == "blur 8 lanes") {
        int lanes = name == "blur 4 lanes" ? 4 : 8;
        if (lanes > gaussian_lanes())
            return false;
        const rgba_t mean = {0.5, 0.5, 0.5, 1};
        return gaussian_blur(out.data(), px.data(), 256, 16, 3.0, mean, nullptr, nullptr, lanes) == 0;
    }
    rowmath_select(name == "rowmath 4 lanes" ? ROWMATH_AVX2 : ROWMATH_FASTEST);
    if (rowmath_lanes() != (name == "rowmath 4 lanes" ? 4 : 8))
        return false;
    const ciecam02_conditions &standard = ciecam02_fixed();
    rowmath_map2(out.data(), px.data(), px.data(), 256,
                 [&](auto p, auto q) { return adapt_pixel(p, q, standard); });
    return true;
}

struct measure {
    bool ran = false;
    double ns = 0;
    unsigned upper = 0;
};

// Runs the path and times pow in a fresh process.
measure in_child(const std::string &name)
{
    int fds[2];
    measure m;
    if (pipe(fds) != 0)
        return m;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        measure c;
        c.ran = run_path(name);
        c.upper = cpu_upper_halves_in_use(); // before anything else runs
        c.ns = c.ran ? pow_ns() : 0;
        ssize_t n = write(fds[1], &c, sizeof c);
        _exit(n == ssize_t(sizeof c) ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &m, sizeof m) != ssize_t(sizeof m))
        m.ran = false;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    heap_keep_freed();
    int rounds = argc > 1 ? atoi(argv[1]) : 7;
    if (rounds < 1)
        rounds = 1;
    const std::vector<std::string> paths = {"writer", "blur 4 lanes", "blur 8 lanes",
                                            "rowmath 4 lanes", "rowmath 8 lanes"};
    const bool xinuse = cpu_reports_upper_halves();
    printf("transition: scalar pow after each wide path against a clean process, median of %d "
           "rounds (thread processor time)\n",
           rounds);
    printf("| path | clean ns | after ns | ratio | upper halves in use after it |\n");
    printf("|---|---|---|---|---|\n");
    std::vector<std::string> regressions;
    bool dirty = false;
    for (const std::string &name : paths) {
        std::vector<double> clean, after;
        unsigned upper = 0;
        bool ran = true;
        for (int r = 0; r < rounds && ran; r++) {
            measure c = in_child("none");
            measure m = in_child(name);
            ran = m.ran;
            clean.push_back(c.ns);
            after.push_back(m.ns);
            upper |= m.upper;
        }
        if (!ran) {
            printf("| %s | - | - | - | not on this processor |\n", name.c_str());
            continue;
        }
        double ratio = median(after) / median(clean);
        printf("| %s | %.1f | %.1f | %.2f | %s |\n", name.c_str(), median(clean), median(after),
               ratio, !xinuse ? "not reported" : upper ? "YES" : "no");
        dirty = dirty || upper;
        if (ratio > 1.5 || upper)
            regressions.push_back(
                "REGRESSION: after " + name + ", " +
                (upper ? "the upper halves are still in use"
                       : "pow is more than 1.5 times slower than in a clean process") +
                ": a function compiled for AVX returns without clearing the upper halves of "
                "the vector registers (vzeroupper)");
    }
    for (const std::string &r : regressions)
        printf("\n%s\n", r.c_str());
    if (regressions.empty())
        printf("\ntransition: every wide path leaves the upper halves clean\n");
    return dirty ? 1 : 0;
}
