// radphoto, the one-step photo helper: each kind of photograph and of output
// gives exactly the file of its documented chain run step by step, with the
// programs found beside the script; refused inputs and failing steps leave
// the output as it was and no scratch files; --help, --version and the usage
// line.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "suite_kit.h"
#include "test_fixtures.h"
#include "testkit.h"

using namespace testkit;
using namespace suite;

namespace {

const char usage[] = "Usage: radphoto [-H pq|hlg] [-S] input output.png|.jpg|.avif|.jxl [scale]\n";

// Runs the helper with only the system's folders on PATH and no SUITE_BIN,
// so that it must find the programs beside itself, and with its scratch
// folder in tmp (to see that it cleans up).
run_result run_radphoto(const std::vector<std::string> &args, const std::string &tmp)
{
    std::vector<std::string> command = {"/usr/bin/env", "-u", "SUITE_BIN", "PATH=/usr/bin:/bin",
                                        "TMPDIR=" + tmp, program_path("radphoto")};
    command.insert(command.end(), args.begin(), args.end());
    return run_command(command);
}

// Runs one step of a chain by hand; a failure fails the test.
void run_ok(const std::string &program, const std::vector<std::string> &args)
{
    run_result r = run(program, args);
    ASSERT_EQ(r.status, 0) << program << "\n" << r.err;
}

// The three kinds of input, 16 x 8, with dark and bright areas so that the
// tone curve has something to lift and tame: an HDR EXR up to 40, and the same
// ramps as 8-bit PNG and JPEG samples.
void write_photographs(const temp_dir &dir)
{
    const int w = 16, h = 8;
    std::vector<rgba_t> px;
    fixtures::png_image png;
    png.w = w;
    png.h = h;
    std::vector<unsigned char> ycc;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double v = 0.01 * std::pow(4000.0, (x + y * w) / double(w * h - 1));
            px.push_back({v, 0.5 * v, 0.25 * v + 0.01, 1});
            auto byte = [](double s) { return (unsigned char)(s > 1 ? 255 : s * 255); };
            png.rows.insert(png.rows.end(), {byte(v / 4), byte(v / 8), byte(v / 16)});
            ycc.insert(ycc.end(), {(unsigned char)(x * 16), (unsigned char)(100 + y), 140});
        }
    write_exr(dir / "photo", pixels(w, h, px));
    ASSERT_TRUE(fixtures::write_png(dir / "photo-png", png));
    ASSERT_TRUE(fixtures::write_jpeg_ycbcr(dir / "photo-jpeg", w, h, ycc));
}

} // namespace

TEST(Radphoto, EachKindGivesTheFileOfItsChain)
{
    // The inputs carry no extension (or a wrong one): the first bytes decide.
    // The output's name decides its kind; an HDR photograph's own light goes
    // into the HDR outputs, anchored to the mapped picture. "IN", "A" (the
    // import), "M" (the mapped picture) and "OUT" stand for the paths.
    const struct {
        std::vector<std::string> options;
        std::string input, output, scale; // "" for the default scale
        std::vector<std::string> publish;
    } cases[] = {
        {{}, "photo", "out.png", "", {"-f", "png", "M", "OUT"}},
        {{}, "photo", "out", "0.2", {"-f", "png", "M", "OUT"}},
        {{}, "photo-png", "out.png", "", {"-f", "png", "M", "OUT"}},
        {{}, "photo-jpeg", "out.png", "", {"-f", "png", "M", "OUT"}},
        {{}, "photo", "out.JPG", "", {"-a", "sdr", "A", "M", "OUT"}},
        {{"-S"}, "photo", "out.jpeg", "", {"-f", "jpg", "M", "OUT"}},
        {{}, "photo-png", "out.jpg", "", {"-f", "jpg", "M", "OUT"}},
        {{}, "photo", "out.avif", "", {"-H", "pq", "-a", "sdr", "A", "M", "OUT"}},
        {{"-H", "hlg"}, "photo", "out.jxl", "", {"-H", "hlg", "-a", "sdr", "A", "M", "OUT"}},
    };
    temp_dir dir;
    write_photographs(dir);
    std::string tmp = dir / "tmp";
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    for (const auto &c : cases) {
        std::string in = dir / c.input, out = dir / c.output;
        SCOPED_TRACE(c.input + " " + c.output);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {in, out});
        if (!c.scale.empty())
            args.push_back(c.scale);
        run_result r = run_radphoto(args, tmp);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{});

        std::string a = dir / "a.exr", m = dir / "m.exr", want = dir / ("want-" + c.output);
        run_ok("radimport", {in, a});
        run_ok("raddetail", {"-s", c.scale.empty() ? "0.02" : c.scale, a, m});
        std::vector<std::string> publish = c.publish;
        for (std::string &arg : publish)
            arg = arg == "A" ? a : arg == "M" ? m : arg == "OUT" ? want : arg;
        run_ok("radpublish", publish);
        EXPECT_TRUE(slurp(out) == slurp(want)) << "not the chain's file";
    }
}

TEST(Radphoto, RefusedOrFailedRunsLeaveTheOutputAsItWas)
{
    temp_dir dir;
    write_photographs(dir);
    write_file(dir / "notes.txt", "not a picture\n");
    write_file(dir / "bad.png", std::string("\x89PNG\r\n\x1a\n", 8) + "no chunks");
    write_file(dir / "bad.exr", std::string("\x76\x2f\x31\x01", 4) + "no header");
    std::string tmp = dir / "tmp";
    ASSERT_TRUE(std::filesystem::create_directory(tmp));
    const struct {
        std::vector<std::string> args; // "OUT" stands for the output's path
        std::string err_end;           // how standard error ends
    } cases[] = {
        {{dir / "missing", "OUT"}, "radphoto: Cannot open " + (dir / "missing") + ".\n"},
        {{tmp, "OUT"}, "radphoto: Cannot open " + tmp + ".\n"},
        {{dir / "notes.txt", "OUT"}, "radphoto: radimport failed on " + (dir / "notes.txt") + "\n"},
        {{dir / "bad.png", "OUT"}, "radphoto: radimport failed on " + (dir / "bad.png") + "\n"},
        {{dir / "bad.exr", "OUT"}, "radphoto: radimport failed on " + (dir / "bad.exr") + "\n"},
        {{dir / "photo-png", "OUTavif"},
         "radphoto: " + (dir / "photo-png") + " is a picture for screens (SDR), not an HDR photograph: an HDR "
         "avif has nothing to show beyond it; write .jpg or .png\n"},
        {{"-H", "pq", dir / "photo", "OUT"}, "radphoto: -H sets the transfer of an AVIF or JPEG XL output, not of OUT\n"},
        {{"-H", "hdr", dir / "photo", "OUTavif"}, "radphoto: -H takes pq or hlg, not hdr\n"},
        {{"-S", dir / "photo", "OUTavif"}, "radphoto: -S leaves the gain map out of a JPEG; OUTavif is not one\n"},
        {{"-x", dir / "photo", "OUT"}, "radphoto: unknown option -x\n" + std::string(usage)},
        {{dir / "photo", "OUT", "0,05"}, "radphoto: scale must be a number above 0, not 0,05\n"},
        {{dir / "photo", "OUT", "0"}, "radphoto: scale must be a number above 0, not 0\n"},
        {{dir / "photo", "OUT", "-1"}, "radphoto: scale must be a number above 0, not -1\n"},
        {{dir / "photo", dir / "no/such/folder/out.png"},
         "radphoto: radpublish failed on " + (dir / "photo") + "\n"},
    };
    for (const auto &c : cases) {
        // "OUT" is out.png, "OUTavif" out.avif, in the arguments and the message
        auto fill = [&](std::string s) {
            for (const char *name : {"OUTavif", "OUT"}) {
                size_t at;
                std::string path = dir / (std::string(name) == "OUT" ? "out.png" : "out.avif");
                while ((at = s.find(name)) != std::string::npos)
                    s.replace(at, std::string(name).size(), path);
            }
            return s;
        };
        std::vector<std::string> args = c.args;
        for (std::string &arg : args)
            arg = fill(arg);
        std::string out = dir / "out.png";
        for (const std::string &arg : args)
            if (arg == dir / "out.avif")
                out = arg;
        write_file(out, "earlier\n");
        std::string err_end = fill(c.err_end);
        run_result r = run_radphoto(args, tmp);
        std::string what = args[0] + " " + args[1];
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.out, "") << what;
        ASSERT_GE(r.err.size(), err_end.size()) << what << "\n" << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - err_end.size()), err_end) << r.err;
        EXPECT_EQ(slurp(out), "earlier\n") << what;
        EXPECT_EQ(names_in(tmp), std::vector<std::string>{}) << what;
    }
}

TEST(Radphoto, HelpVersionAndUsage)
{
    temp_dir dir;
    run_result help = run_radphoto({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, sizeof usage - 1), usage);
    EXPECT_NE(help.out.find("(default 0.02)"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("radphoto(1)"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    run_result version = run_radphoto({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "radphoto (" SUITE_NAME ") " SUITE_VERSION "\n");
    EXPECT_EQ(version.err, "");

    for (const std::vector<std::string> &args : {std::vector<std::string>{}, {dir / "photo"}}) {
        run_result r = run_radphoto(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
    }
}
