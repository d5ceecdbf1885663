// kyhost's exit statuses as a script sees them: each case a command, its status and the one line
// kyhost ends with on standard error. 1 is the user's request, 2 the command line, 3 the
// environment (no GL display, a write the file system refuses); --help lists them, and the man page
// and the bash completion are made from the same table as the help.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "source/MediaFixtures.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSamples = std::string(KY_SOURCE_DIR) + "/examples/templates/";

// A camera template: the camera's picture filling 480 x 640.
const char* kCameraTemplate = R"({"version": "2.4.0", "type": 256, "fps": 25, "main": "main", "description": "cam",
  "camera": {"camera_Key": "cam", "filling": 0, "loop_type": 1},
  "comps": [{"name": "main", "size": [480, 640], "fps": 25, "duration": 50, "bg": "#FF000000", "layers": [
    {"type": 1, "source": "cam", "range": [0, 0, 50], "transform": {"a": [0, 0], "p": [0, 0]}}]}]})";

std::string q(const std::string& path) { return "'" + path + "'"; }

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string lastLine;  // of standard error
};

// Runs kyhost under bash (setup may set limits or the environment first).
Outcome kyhost(const kytest::TempDir& dir, const std::string& args, const std::string& setup = "") {
    Outcome run;
    const std::string script =
        setup + (setup.empty() ? "" : "; ") + "exec " + q(kKyhost) + " " + args + " 2>" + q(dir.file("err.txt"));
    kytest::writeText(dir.file("run.sh"), script + "\n");
    run.status = kytest::runCommand("bash " + q(dir.file("run.sh")), &run.out);
    run.err = kytest::readText(dir.file("err.txt"));
    std::string text = run.err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    run.lastLine = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    return run;
}

// The hidden files in the folder (an unfinished output), by name.
std::string leftovers(const kytest::TempDir& dir) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".", 0) == 0) names += name + " ";
    }
    return names;
}

TEST(KyhostExitCodeTest, EachFailureHasItsStatusAndOneLine) {
    KY_REQUIRE_TOOLS("ffmpeg", "convert");
    kytest::TempDir dir;
    const std::string clip = dir.file("ten.mp4");
    ASSERT_EQ(kytest::runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=10 -c:v libx264 "
                                 "-pix_fmt yuv420p " +
                                 q(clip)),
              0);
    const std::string notPicture = dir.file("notes.png");
    kytest::writeText(notPicture, "these are not pixels\n");
    const std::string huge = dir.file("huge.png");
    ASSERT_TRUE(kytest::writePngHeader(huge, 30000, 30000));
    const std::string lying = dir.file("lying.mp4");
    ASSERT_TRUE(kytest::makeLyingSampleTableMp4(lying));
    const std::string lie = lying + ": its sample table claims 1000000000 samples, more than its " +
                            std::to_string(std::filesystem::file_size(lying)) + " bytes can hold";
    const std::string tooLarge =
        huge + ": a picture of 30000x30000 is larger than the loader accepts (at most 16384 pixels a side)";
    const std::string out = dir.file("out.mp4");
    // A camera template, and things that are neither a camera nor a video to show in it.
    const std::string cameraTemplate = dir.file("camera-template");
    std::filesystem::create_directories(cameraTemplate);
    kytest::writeText(cameraTemplate + "/config.json", kCameraTemplate);
    const std::string noise = dir.file("noise.mp4");
    ASSERT_EQ(kytest::runCommand("head -c 65536 /dev/urandom > " + q(noise)), 0);
    const std::string noGL = "export __EGL_VENDOR_LIBRARY_FILENAMES=" + dir.file("no-such-vendor.json");
    const struct {
        const char* what;
        std::string args;
        int status;
        std::string line;  // the last line on standard error
        std::string setup;
    } cases[] = {
        {"unknown option", "export --bogus a b", 2, "kyhost: unknown option --bogus (kyhost --help lists the options)",
         ""},
        {"bad option value", "export --fit sideways a b", 2,
         "kyhost: --fit takes cover, contain, stretch or none, not \"sideways\" (kyhost --help lists the options)", ""},
        {"unknown command", "frobnicate", 2,
         "kyhost: unknown command \"frobnicate\" (kyhost --help lists the commands)", ""},
        {"no command", "", 2, "kyhost --help lists the commands and options", ""},
        {"missing user file", "export " + q(kSamples + "basic") + " " + q(out) + " " + q(dir.file("none.jpg")), 1,
         "kyhost export: " + dir.file("none.jpg") + ": no such file", ""},
        {"dynamic template without files", "export " + q(kSamples + "dynamic") + " " + q(out), 1,
         "kyhost export: this template takes 1 or more photos or videos, none given (kyhost analyse " + kSamples +
             "dynamic <files...> shows how it lays them out)",
         ""},
        {"framed template without files", "-q export " + q(kSamples + "framed") + " " + q(out), 1,
         "kyhost export: this template takes 1 or more photos or videos, none given (kyhost analyse " + kSamples +
             "framed <files...> shows how it lays them out)",
         ""},
        {"no GL display, export", "export " + q(kSamples + "basic") + " " + q(out), 3,
         "kyhost export: no GL display: Mesa's EGL surfaceless platform not found", noGL},
        {"no GL display, render", "render " + q(kSamples + "basic") + " 0 " + q(dir.file("o.png")), 3,
         "kyhost render: no GL display: Mesa's EGL surfaceless platform not found", noGL},
        {"no GL display, edit frame",
         "edit " + q(std::string(KY_SOURCE_DIR) + "/examples/edit/project.json") + " 0 " + q(dir.file("e.png")), 3,
         "kyhost edit: no GL display: Mesa's EGL surfaceless platform not found", noGL},
        {"file size limit", "export " + q(kSamples + "showcase") + " " + q(out), 3,
         "kyhost export: file size limit reached writing " + out, "ulimit -f 100"},
        {"file size limit, compose", "compose " + q(clip) + " " + q(out) + " --fps 25 --preset 2", 3,
         "kyhost compose: file size limit reached writing " + out, "ulimit -f 8"},
        {"watermark that is no picture", "compose " + q(clip) + " " + q(out) + " --watermark " + q(notPicture + "@0,0"),
         1, "kyhost compose: " + notPicture + ": not a picture kyhost can read (PNG: Not a PNG file)", ""},
        {"watermark too large to draw", "compose " + q(clip) + " " + q(out) + " --watermark " + q(huge + "@0,0"), 1,
         "kyhost compose: " + huge +
             ": a picture of 30000x30000, larger than a watermark can be (16384 pixels a side at most)",
         ""},
        {"/dev/null as the camera", "play --camera /dev/null " + q(cameraTemplate), 1,
         "kyhost play: /dev/null is neither a camera nor a video kyhost can read", ""},
        {"/dev/zero as the camera", "play --camera /dev/zero " + q(cameraTemplate) + " --record " + q(out), 1,
         "kyhost play: /dev/zero is neither a camera nor a video kyhost can read", ""},
        {"random bytes as the camera", "play --camera " + q(noise) + " " + q(cameraTemplate), 1,
         "kyhost play: " + noise + " is neither a camera nor a video kyhost can read", ""},
        // A user's file the engine would leave out (or play as frames of nothing) is refused.
        {"user photo too large to draw, export", "export " + q(kSamples + "basic") + " " + q(out) + " " + q(huge), 1,
         "kyhost export: " + tooLarge, ""},
        {"user photo too large to draw, render",
         "render " + q(kSamples + "basic") + " 0 " + q(dir.file("o.png")) + " " + q(huge), 1,
         "kyhost render: " + tooLarge, ""},
        {"user photo too large to draw, play",
         "play " + q(kSamples + "basic") + " " + q(huge) + " --frames 1 --snapshot-every 1 " + q(dir.file("shots")), 1,
         "kyhost play: " + tooLarge, ""},
        {"video whose sample table lies, as the template", "export " + q(lying) + " " + q(out), 1,
         "kyhost export: " + lie, ""},
        {"video whose sample table lies, as a user file",
         "export " + q(kSamples + "dynamic") + " " + q(out) + " " + q(lying), 1, "kyhost export: " + lie, ""},
        {"range after the end", "compose " + q(clip) + " " + q(out) + " --range 12,2", 1,
         "kyhost compose: the range starts at 12.000 s, after the end of " + clip + " (10.000 s long)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = kyhost(dir, c.args, c.setup);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.lastLine, c.line) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(std::filesystem::exists(dir.file("o.png")));
        EXPECT_FALSE(std::filesystem::exists(dir.file("shots")));
        EXPECT_EQ(leftovers(dir), "") << "an unfinished file was left beside the output";
    }
}

// The file size limit is met at the write that crosses it, not after every frame is drawn: the
// export stops within the first half of the showcase's 200 frames.
TEST(KyhostExitCodeTest, AWriteErrorStopsTheExportWhenItHappens) {
    kytest::TempDir dir;
    const Outcome run =
        kyhost(dir, "export " + q(kSamples + "showcase") + " " + q(dir.file("out.mp4")), "ulimit -f 100");
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err.find("exported 100/200"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Success"), std::string::npos) << run.err;
}

// A valid 1x1 GIF is a picture like any other: widened to the encoder's even size by repeating its
// pixel (every pixel of the output keeps the GIF's colour), as the help and the limitations say.
TEST(KyhostExitCodeTest, AOnePixelGifIsConverted) {
    KY_REQUIRE_TOOLS("convert", "ffprobe");
    kytest::TempDir dir;
    const std::string gif = dir.file("dot.gif");
    ASSERT_EQ(kytest::runCommand("convert -size 1x1 xc:red xc:blue -set delay 20 -loop 0 " + q(gif)), 0);
    const std::string out = dir.file("dot.mp4");
    const Outcome run = kyhost(dir, "gif2mp4 " + q(gif) + " " + q(out));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out + "\n");
    const auto values = kytest::ffprobeValues(out, "v:0", "stream=width,height");
    EXPECT_EQ(values.at("width"), "2");
    EXPECT_EQ(values.at("height"), "2");
    const std::vector<uint8_t> first = kytest::ffmpegFrame(out, 0, "rgb24");
    ASSERT_EQ(first.size(), 12u);
    for (size_t i = 0; i < first.size(); i += 3) {
        EXPECT_GT(first[i], 200) << "pixel " << i / 3;
        EXPECT_LT(first[i + 1], 60) << "pixel " << i / 3;
        EXPECT_LT(first[i + 2], 60) << "pixel " << i / 3;
    }
    const Outcome help = kyhost(dir, "gif2mp4 --help");
    ASSERT_EQ(help.status, 0);
    // Read as words: the help and the document wrap their lines.
    const auto words = [](const std::string& text) {
        std::string joined;
        for (const char c : text) {
            if (!std::isspace(static_cast<unsigned char>(c))) {
                joined += c;
            } else if (!joined.empty() && joined.back() != ' ') {
                joined += ' ';
            }
        }
        return joined;
    };
    const std::string limits = words(kytest::readText(std::string(KY_SOURCE_DIR) + "/docs/limitations.md"));
    for (const std::string& text : {words(help.out), limits}) {
        EXPECT_EQ(text.find("padded to 2 with black"), std::string::npos);
        EXPECT_NE(text.find("a 1-pixel one is widened to 2 by repeating its pixels"), std::string::npos) << text;
    }
}

// The help lists the statuses; the man page and the completion name every verb the help names.
TEST(KyhostExitCodeTest, HelpManPageAndCompletionComeFromOneTable) {
    kytest::TempDir dir;
    const Outcome help = kyhost(dir, "--help");
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\n  3   an internal or environment failure"), std::string::npos) << help.out;
    const Outcome man = kyhost(dir, "--man");
    ASSERT_EQ(man.status, 0);
    EXPECT_EQ(man.out.rfind(".TH KYHOST 1", 0), 0u);
    const Outcome completion = kyhost(dir, "--completion");
    ASSERT_EQ(completion.status, 0);
    for (const char* verb :
         {"info", "config", "analyse", "play", "export", "render", "text", "compose", "gif2mp4", "edit", "reverse"}) {
        EXPECT_NE(help.out.find(std::string("  kyhost ") + verb), std::string::npos) << verb;
        EXPECT_NE(man.out.find(std::string(".B kyhost ") + verb), std::string::npos) << verb;
        EXPECT_NE(completion.out.find(verb), std::string::npos) << verb;
    }
    // The help's texts start in one column: every line is a heading, a synopsis or starts at 6 or 22.
    for (size_t at = 0; at < help.out.size();) {
        const size_t end = help.out.find('\n', at);
        const std::string line = help.out.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] != ' ' || line.rfind("  kyhost ", 0) == 0 || line.rfind("  -", 0) == 0) continue;
        const size_t text = line.find_first_not_of(' ');
        EXPECT_TRUE(text == 6 || text == 22 || text == 2 || line.rfind("              ", 0) == 0) << line;
    }
    // The completion completes the verbs and the values of --fit.
    kytest::writeText(dir.file("kyhost.bash"), completion.out);
    std::string words;
    kytest::runCommand("bash -c 'source " + dir.file("kyhost.bash") +
                           "; COMP_WORDS=(kyhost ex); COMP_CWORD=1; _kyhost; echo ${COMPREPLY[@]}; "
                           "COMP_WORDS=(kyhost export --fit co); COMP_CWORD=3; _kyhost; echo ${COMPREPLY[@]}'",
                       &words);
    EXPECT_EQ(words, "export\ncover contain\n");
}

// groff reads the man page without a warning.
TEST(KyhostExitCodeTest, TheManPageIsValidRoff) {
    KY_REQUIRE_TOOLS("groff");
    kytest::TempDir dir;
    const Outcome man = kyhost(dir, "--man");
    ASSERT_EQ(man.status, 0);
    kytest::writeText(dir.file("kyhost.1"), man.out);
    std::string warnings;
    EXPECT_EQ(kytest::runCommand("groff -man -Tutf8 -ww -z " + q(dir.file("kyhost.1")) + " 2>&1", &warnings), 0);
    EXPECT_EQ(warnings, "");
}

}  // namespace
