// kyhost as a command-line tool: help and version, its streams and exit statuses, the checks of
// the user's input and of the output path before anything is drawn, interrupts, the private
// temporary folder, and the user's photos fitted and texts set in their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TemplateFixture.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
// The sample behind most numbers below: 540x960 pixels, 100 frames at 25 per second, one media
// slot "photo" and one text slot "title" that starts at frame 10. No trailing slash, so file names
// are added with one.
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic";

// The status starts at -1, so an Outcome that no run has filled in cannot pass for a success.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kyhost with the arguments (shell words), standard output and error apart.
Outcome kyhost(const kytest::TempDir& dir, const std::string& args, const std::string& env = "") {
    // env is put in front of the command as shell assignments such as TMPDIR=..., which hold for
    // this run alone. Standard error goes through err.txt in the test's folder; each run
    // overwrites that file, so its text is read into the result at once.
    Outcome run;
    run.status = kytest::runCommand(env + " '" + kKyhost + "' " + args + " 2>'" + dir.file("err.txt") + "'", &run.out);
    run.err = kytest::readText(dir.file("err.txt"));
    return run;
}

// Single quotes keep spaces and dollar signs literal for the shell. The path itself must hold no
// single quote, which would end the quoting early.
std::string q(const std::string& path) { return "'" + path + "'"; }

// A copy of the basic sample in dir/name, whose config.json text goes through edit.
std::string basicCopy(const kytest::TempDir& dir, const std::string& name,
                      const std::function<std::string(std::string)>& edit) {
    // The name must be new within the folder: without an overwrite option, the copy throws on a
    // file that is already there. The edit starts from the sample's own config.json and its result
    // replaces only the copy's, so the sample stays untouched.
    const std::string folder = dir.file(name);
    std::filesystem::copy(kBasic, folder, std::filesystem::copy_options::recursive);
    kytest::writeText(folder + "/config.json", edit(kytest::readText(kBasic + "/config.json")));
    return folder;
}

// Changes the first match only. Text without a match comes back unchanged and without complaint,
// so a pattern that no longer fits the sample shows up later, as a case that succeeds where it
// should fail.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(KyhostCommandLineTest, HelpVersionAndUnknownCommands) {
    kytest::TempDir dir;
    // The two expectations are not read alike: an empty one for standard output demands that
    // nothing was printed there, while an empty one for standard error checks nothing. Status 0
    // goes with help and version, 2 with a command line that cannot be understood; a bad option is
    // reported as such although a and b are no paths made here.
    const struct {
        std::string args;
        int status;
        const char* out;  // on standard output
        const char* err;  // on standard error
    } cases[] = {
        {"--help", 0, "kyhost export", ""},
        {"-h", 0, "kyhost render", ""},
        {"export --help", 0, "--fit MODE", ""},
        {"render --help", 0, "usage: kyhost render", ""},
        {"--version", 0, "kyhost 2.", ""},
        {"frobnicate", 2, "", "unknown command \"frobnicate\""},
        {"", 2, "", "usage:"},
        {"export --fit sideways a b", 2, "", "--fit takes cover, contain, stretch or none"},
        {"export --text notext a b", 2, "", "--text takes KEY=TEXT"},
        {"export --bogus a b", 2, "", "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        const Outcome run = kyhost(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args;
        if (*c.out != '\0') {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args << ": " << run.out;
        } else {
            EXPECT_EQ(run.out, "") << c.args;
        }
        if (*c.err != '\0') {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << ": " << run.err;
        }
    }
    // export's help is only export's.
    EXPECT_EQ(kyhost(dir, "export --help").out.find("kyhost render"), std::string::npos);
}

// Standard output carries the result only; by default standard error has warnings and errors
// only, -q leaves nothing but errors, -v adds the engine's information and debug lines.
TEST(KyhostCommandLineTest, LogLinesGoToStandardErrorAtTheAskedLevel) {
    kytest::TempDir dir;
    const Outcome normal = kyhost(dir, "config " + q(kBasic));
    ASSERT_EQ(normal.status, 0);
    EXPECT_EQ(normal.out.find("Template"), std::string::npos) << normal.out;
    // rfind from position 0 can match only at the very start, so this asks whether the output
    // begins with "template: ". The check above looks for the capitalised word of the engine's log
    // line, which differs from this one by case alone.
    EXPECT_EQ(normal.out.rfind("template: ", 0), 0u) << normal.out;
    EXPECT_EQ(normal.err, "") << "no engine information by default";
    const Outcome verbose = kyhost(dir, "-v config " + q(kBasic));
    ASSERT_EQ(verbose.status, 0);
    // Raising the log level must not change the result by a single byte.
    EXPECT_EQ(verbose.out, normal.out);
    EXPECT_NE(verbose.err.find("Template valid"), std::string::npos) << verbose.err;

    const Outcome quiet = kyhost(dir, "-q render " + q(kBasic) + " 5 " + q(dir.file("q.png")));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    // The result (the written path) is no log line: -q keeps it.
    EXPECT_EQ(quiet.out, dir.file("q.png") + "\n");
}

// The encoder's statistics (x264's "kb/s:" summary) show only with -v; -q leaves out the progress too.
TEST(KyhostCommandLineTest, EncoderStatisticsOnlyWhenAsked) {
    KY_REQUIRE_TOOLS("ffmpeg");
    kytest::TempDir dir;
    const std::string clip = dir.file("clip.mp4");
    // One second at 25 frames per second gives the 25 of "exported 25/25 frames" below. Here
    // export is given a video file in place of a template folder.
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                                 "-c:v libx264 -pix_fmt yuv420p " +
                                 q(clip)),
              0);
    const struct {
        const char* options;
        bool statistics;
        bool progress;
    } cases[] = {{"", false, true}, {"-v", true, true}, {"-q", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // The option becomes part of the name (out.mp4, out-v.mp4, out-q.mp4), because export
        // refuses a path that already exists.
        const std::string out = dir.file(std::string("out") + c.options + ".mp4");
        const Outcome run = kyhost(dir, std::string(c.options) + " export " + q(clip) + " " + q(out));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, out + "\n");
        EXPECT_EQ(run.err.find("kb/s:") != std::string::npos, c.statistics) << run.err;
        EXPECT_EQ(run.err.find("exported 25/25 frames") != std::string::npos, c.progress) << run.err;
        // With -q it is not enough that the progress line is gone: a successful run must leave
        // standard error empty.
        if (!c.progress) {
            EXPECT_EQ(run.err, "");
        }
    }
}

// Each bad input fails before drawing with one line that names the file and the reason.
TEST(KyhostCommandLineTest, BadInputExitsNonZeroNamingTheFileAndTheReason) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    // The name ends in .jpg but the content is plain text, so the refusal has to come from reading
    // the file and not from its extension.
    const std::string notImage = dir.file("notes.jpg");
    kytest::writeText(notImage, "these are not pixels");
    const std::string photo = dir.file("photo.png");
    ASSERT_EQ(kytest::runCommand("convert -size 64x64 xc:red " + q(photo)), 0);
    // Only the name in config.json changes; the copied picture keeps its own, so the template now
    // points at assets/phot.jpg, which is not there.
    const std::string misspelt = basicCopy(dir, "misspelt", [](std::string t) {
        return replaced(t, "\"name\": \"photo.jpg\"", "\"name\": \"phot.jpg\"");
    });
    const std::string badJson = basicCopy(dir, "badjson", [](std::string t) {
        return replaced(t, "\"fps\": 25,", "\"fps\": 25");  // line 6: a comma missing
    });
    // The pattern runs over a line break and the indentation after it, so it depends on the exact
    // layout of the sample's config.json and has to follow when that file is reformatted.
    const std::string noSize = basicCopy(dir, "nosize", [](std::string t) {
        return replaced(replaced(t, "\"size\": [540, 960],\n      \"fps\"", "\"fps\""), "", "");
    });
    // The export cases share this path. None may create it, which is checked after each, so no
    // case can be refused merely because an earlier one left a file behind.
    const std::string out = dir.file("out.mp4");
    const struct {
        const char* what;
        std::string args;
        std::string file;  // named in the line
        const char* reason;
    } cases[] = {
        {"missing user file", "export " + q(kBasic) + " " + q(out) + " " + q(dir.file("none.jpg")),
         dir.file("none.jpg"), "no such file"},
        {"user file that is no picture", "export " + q(kBasic) + " " + q(out) + " " + q(notImage), notImage,
         "a picture that cannot be read (JPEG: not a JPEG that can be read"},
        {"misspelt asset", "export " + q(misspelt) + " " + q(out), misspelt + "/assets/phot.jpg", "no such file"},
        {"misspelt asset, render", "render " + q(misspelt) + " 0 " + q(dir.file("o.png")),
         misspelt + "/assets/phot.jpg", "no such file"},
        {"missing template", "export " + q(dir.file("nowhere")) + " " + q(out), dir.file("nowhere"),
         "no such file or folder"},
        {"JSON syntax error", "export " + q(badJson) + " " + q(out), badJson + "/config.json",
         "JSON syntax error at line 7, column 3"},
        {"not exportable", "export " + q(noSize) + " " + q(out), noSize + "/config.json", "has no size"},
        {"more files than media slots", "export " + q(kBasic) + " " + q(out) + " " + q(photo) + " " + q(photo), "",
         "2 files given, but the template has 1 media slot"},
        {"unknown text key", "export --text subtitle=Hi " + q(kBasic) + " " + q(out), "", "no text slot \"subtitle\""},
    };
    // Status 1 means that the command line was understood but could not be carried out, unlike the
    // 2 of a usage error.
    for (const auto& c : cases) {
        const Outcome run = kyhost(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.file), std::string::npos) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
        // This message would show that the run had got as far as setting up its drawing before it
        // noticed the input.
        EXPECT_EQ(run.err.find("render target creation"), std::string::npos) << c.what;
        if (c.file.find("badjson") != std::string::npos) {
            EXPECT_EQ(run.err.find("Template valid"), std::string::npos) << c.what << ": " << run.err;
        }
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
}

// The output path is checked before rendering, and an existing file is kept unless -y is given.
TEST(KyhostCommandLineTest, OutputPathIsCheckedFirstAndAnExistingFileKept) {
    kytest::TempDir dir;
    // Serves twice: as an output that already exists, and as a file standing where the output's
    // folder should be. Its text is compared after all the cases to show that none of them touched
    // it.
    const std::string kept = dir.file("kept.png");
    ASSERT_TRUE(kytest::writeText(kept, "an earlier picture"));
    const std::string basic = q(kBasic);
    // The unwritable folder is /proc, which takes no new files even from root, so the case also
    // holds where the tests run as root.
    const struct {
        const char* what;
        std::string args;
        const char* reason;
    } cases[] = {
        {"missing folder", "export " + basic + " " + q(dir.file("no/such/out.mp4")), "does not exist"},
        {"folder not writable", "export " + basic + " /proc/kyhost-out.mp4", "not writable"},
        {"parent is a file", "export " + basic + " " + q(kept + "/out.mp4"), "is not a folder"},
        {"GIF from export", "export " + basic + " " + q(dir.file("out.gif")), "writes MP4 (.mp4, .m4v) here, not .gif"},
        {"JPEG from render", "render " + basic + " 0 " + q(dir.file("x.jpg")), "writes PNG (.png) here, not .jpg"},
        {"existing output", "render " + basic + " 0 " + q(kept), "exists (-y replaces it)"},
    };
    for (const auto& c : cases) {
        const Outcome run = kyhost(dir, c.args);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_EQ(kytest::readText(kept), "an earlier picture");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.gif")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.jpg")));
    // Now the same command with -y: the text must have given way to a real picture of the sample's
    // size.
    ASSERT_EQ(kyhost(dir, "-y render " + basic + " 0 " + q(kept)).status, 0);
    EXPECT_EQ(kytest::magickRGBA(kept).size(), size_t(540) * 960 * 4);
    // Only the outputs: no unfinished file was left beside them.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".kypart-"), std::string::npos) << entry.path();
    }
}

// Ctrl-C exits 130 and SIGTERM 143, and neither leaves the output or an unfinished file; no run
// leaves its private temporary folder behind.
TEST(KyhostCommandLineTest, InterruptsLeaveNoFileAndRunsNoTemporaryFolder) {
    kytest::TempDir dir;
    // Lies inside the test's folder and is handed over as TMPDIR, so what the runs leave in it can
    // be listed without meeting other programs' files.
    const std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const std::string showcase = std::string(KY_SOURCE_DIR) + "/examples/templates/showcase";
    // The expected statuses follow the shell's custom of 128 plus the signal's number: 2 for INT
    // gives 130, 15 for TERM gives 143.
    for (const auto& [signal, status] : {std::pair<const char*, int>{"INT", 130}, {"TERM", 143}}) {
        SCOPED_TRACE(signal);
        const std::string out = dir.file(std::string("sig") + signal + ".mp4");
        const std::string err = dir.file("err.txt");
        // Waits (bounded) for the first progress line, then interrupts the export.
        const std::string script = "TMPDIR=" + q(tmp) + " '" + kKyhost + "' export " + q(showcase) + " " + q(out) +
                                   " 2>" + q(err) + " & pid=$!; for i in $(seq 600); do grep -q exported " + q(err) +
                                   " 2>/dev/null && break; sleep 0.1; done; kill -" + signal +
                                   " $pid; wait $pid; echo $?";
        // The script goes through a file because it holds single quotes itself and could not
        // simply be quoted once more. It polls up to 600 times, 0.1 seconds apart, so a stuck
        // export costs about a minute. A shell without job control starts background commands with
        // SIGINT ignored, so the 130 can come only from kyhost handling that signal itself.
        kytest::writeText(dir.file("interrupt.sh"), script + "\n");
        std::string code;
        kytest::runCommand("bash " + q(dir.file("interrupt.sh")), &code);
        // wait hands on the export's own status and echo prints it, hence the newline in the
        // comparison.
        EXPECT_EQ(code, std::to_string(status) + "\n") << kytest::readText(err);
        EXPECT_FALSE(std::filesystem::exists(out));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".kypart-"), std::string::npos) << entry.path();
        }
    }
    // A run that drew a text picture into its folder, and one that failed.
    EXPECT_EQ(
        kyhost(dir, "render --text title=Hi " + q(kBasic) + " 50 " + q(dir.file("t.png")), "TMPDIR=" + q(tmp)).status,
        0);
    // Frame 500 lies past the sample's 100 frames, so this run fails. Together with the two
    // interrupted exports and the successful render, it used the same temporary folder.
    EXPECT_EQ(kyhost(dir, "render " + q(kBasic) + " 500 " + q(dir.file("u.png")), "TMPDIR=" + q(tmp)).status, 1);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tmp)) left.push_back(entry.path().string());
    // gtest evaluates the streamed message only when the check fails, and then the list has a
    // first entry; on success front() is not called on an empty vector.
    EXPECT_TRUE(left.empty()) << left.front();
}

// kyhost config shows each slot's size, which a user's photo is fitted to.
TEST(KyhostCommandLineTest, ConfigShowsTheSlotSizes) {
    kytest::TempDir dir;
    const Outcome run = kyhost(dir, "config " + q(kBasic));
    // The photo slot covers the whole 540x960 picture; the points and colours of the fitting test
    // below are worked out from that size.
    EXPECT_NE(run.out.find("ui_key=photo kind=media key=2&photo size=540x960"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ui_key=title kind=text key=2&title size=480x100"), std::string::npos) << run.out;
}

// A landscape photo larger than the portrait slot, by each fit mode. The photo is 1080x720: a
// magenta band over its left 100 columns, then red | green over blue | yellow quarters.
TEST(KyhostCommandLineTest, UserPhotoIsFittedToItsSlot) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string photo = dir.file("landscape.png");
    // The magenta band is drawn last, over the red and blue quarters. ImageMagick's rectangles
    // include both corners, so the quarters meet at column 540 and row 360 without a gap.
    ASSERT_EQ(kytest::runCommand("convert -size 1080x720 xc:'#FF0000' -fill '#00FF00' -draw 'rectangle 540,0 1079,359' "
                                 "-fill '#0000FF' -draw 'rectangle 0,360 539,719' -fill '#FFFF00' "
                                 "-draw 'rectangle 540,360 1079,719' -fill '#FF00FF' -draw 'rectangle 0,0 99,719' " +
                                 q(photo)),
              0);
    // Points of the 540x960 slot; the slot's layer is scaled 0.85 about (270, 480) and placed at
    // (270, 440).
    const struct { int x, y; } points[] = {{20, 240}, {405, 240}, {135, 100}, {405, 400}};
    // The colour found where the fitted photo leaves its slot uncovered.
    const uint32_t kBackground = 0x202830;
    // Each colour belongs to the point of the same index. Cover scales the photo by 960/720 to
    // 1440x960 and cuts 450 columns from either side, so slot point (20, 240) shows photo pixel
    // (352, 180), which is red. Contain halves it to 540x360 in rows 300 to 659, so only the point
    // at row 400 hits the photo, at (810, 200), green. Stretch takes (20, 240) from (40, 180),
    // inside the magenta band. None takes (405, 400) from that very pixel, which is blue.
    const struct {
        const char* fit;
        uint32_t rgb[4];
    } cases[] = {
        {"cover", {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00}},             // height fills, sides cut
        {"contain", {kBackground, kBackground, kBackground, 0x00FF00}},  // 540x360 across the middle
        {"stretch", {0xFF00FF, 0x00FF00, 0xFF0000, 0x00FF00}},           // all of it, squeezed
        {"none", {0xFF00FF, 0xFF0000, 0xFF0000, 0x0000FF}},              // its own pixels from the corner
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fit);
        // Frame 5 comes before the title starts at frame 10, so no letter can cover a sampled
        // point.
        const std::string out = dir.file(std::string(c.fit) + ".png");
        const Outcome run =
            kyhost(dir, "render --fit " + std::string(c.fit) + " " + q(kBasic) + " 5 " + q(out) + " " + q(photo));
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
        ASSERT_EQ(rgba.size(), size_t(540) * 960 * 4);
        for (size_t i = 0; i < 4; ++i) {
            // Carries a slot point into the picture through the layer's scale and position: (20,
            // 240) becomes 270 - 212.5 = 57 after truncation and 440 - 204 = 236. The colours are
            // compared exactly, so the points must stay clear of the edges between the photo's
            // areas, where scaling blends them.
            const int sx = static_cast<int>(270 + (points[i].x - 270) * 0.85);
            const int sy = static_cast<int>(440 + (points[i].y - 480) * 0.85);
            const uint8_t* px = &rgba[(size_t(sy) * 540 + size_t(sx)) * 4];
            const uint32_t got = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
            EXPECT_EQ(got, c.rgb[i]) << "point " << i << std::hex << " got 0x" << got;
        }
    }
    // Without --fit: cover.
    ASSERT_EQ(kyhost(dir, "render " + q(kBasic) + " 5 " + q(dir.file("default.png")) + " " + q(photo)).status, 0);
    // Compares with the picture that the loop's cover case wrote, so it has to come after the
    // loop.
    EXPECT_EQ(kytest::magickDifferingPixels(dir.file("default.png"), dir.file("cover.png")), 0);
}

// --text fills a text slot: the sample's title, "Hello KySdk" by default, becomes one narrow letter.
TEST(KyhostCommandLineTest, TextSlotIsSetFromTheCommandLine) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    // The width of the white (title) pixels of frame 50.
    auto titleWidth = [&](const std::string& options) {
        // Every call writes the same file, which is why the command carries -y. The run is checked
        // with EXPECT because ASSERT cannot be used in a lambda that returns a value.
        const std::string out = dir.file("title.png");
        const Outcome run = kyhost(dir, "-y render " + options + " " + q(kBasic) + " 50 " + q(out));
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
        // Both start outside the 540 columns, so the first white pixel sets them and an untouched
        // right means that there was none.
        int left = 540, right = -1;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            if (rgba[i] < 240 || rgba[i + 1] < 240 || rgba[i + 2] < 240) continue;
            const int x = static_cast<int>((i / 4) % 540);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        // Both columns count: 200 to 219 is a width of 20. Without a white pixel the width is 0.
        return right < 0 ? 0 : right - left + 1;
    };
    const int hello = titleWidth("");
    const int one = titleWidth("--text title=I");
    const int later = titleWidth("--text title=Wide --text title=I");
    EXPECT_GT(hello, 120);
    // Needed beside the upper limit, which a title that was not drawn at all would meet as well.
    EXPECT_GT(one, 0);
    EXPECT_LT(one, 40);
    EXPECT_EQ(later, one) << "the last --text of a key holds";
}

TEST(KyhostCommandLineTest, TextIsDrawnToAPictureAndFitted) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    KY_REQUIRE_TOOLS("convert", font);
    kytest::TempDir dir;
    const std::string out = dir.file("text.png");
    // 300 points are far too large for a picture 100 pixels high, so the text can fit only if the
    // command shrinks it.
    const Outcome run = kyhost(
        dir, "text 'Hello world, fitted' " + q(out) + " --font " + q(font) + " --size 300 --width 400 --height 100");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
    ASSERT_EQ(rgba.size(), 400u * 100u * 4u);
    // The bounds start inverted and each drawn pixel widens them. Any alpha above zero counts as
    // drawn, so the soft edges of the letters are included.
    int top = 100, bottom = -1, left = 400, right = -1;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (rgba[i + 3] == 0) continue;
        const int x = static_cast<int>((i / 4) % 400), y = static_cast<int>((i / 4) / 400);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    // Stops here when the picture is blank, because the starting values would pass the checks that
    // follow: top 100 is above 0, bottom -1 is below 99, and the middle of 400 and -1 is 199.5.
    ASSERT_GE(bottom, 0) << "something was drawn";
    EXPECT_GT(top, 0) << "shrunk from 300 points until it fits";
    EXPECT_LT(bottom, 99);
    // Free rows at the top and bottom show that the text was not simply cropped; the middle of its
    // columns may be off by 3 pixels, as glyphs do not fill their advance evenly.
    EXPECT_NEAR((left + right) / 2.0, 200, 3) << "centred";

    // Status 2 again marks a malformed command line and 1 a request that cannot be met. The font
    // case names a file that exists but holds JSON, and the last case relies on the picture
    // written above, given this time without -y.
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"text only-one-argument", 2, "usage"},
        {"text hi " + q(dir.file("a.png")) + " --size 0", 2, "--size takes a whole number"},
        {"text hi " + q(dir.file("a.png")) + " --width", 2, "--width needs a value"},
        {"text hi " + q(dir.file("a.txt")), 1, "a.txt"},
        {"text hi " + q(dir.file("a.png")) + " --font " + q(kBasic + "/config.json"), 1, "not a font file"},
        {"text hi " + q(out), 1, "exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome bad = kyhost(dir, c.args);
        EXPECT_EQ(bad.status, c.status) << bad.err;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
    }
}

}  // namespace
