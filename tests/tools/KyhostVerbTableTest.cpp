// kyhost's verb table against what is said of it elsewhere: the README's synopsis lists exactly the
// forms `kyhost --help` prints (the help is printed from the table, as are the man page and the
// completion), and every verb that writes a file says where by one rule: once the file is in
// place, its path as the user gave it (not made absolute) is one line of standard output. The
// output test has a row per writing form; a form of the help that names an output file without a
// row fails it, so a new verb cannot miss the rule.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kSource = std::string(KY_SOURCE_DIR);

std::string q(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The help's synopses, each joined from its wrapped lines ("  kyhost " starts one; deeper indented
// lines continue it; a line indented by 6 is its text).
std::vector<std::string> helpSynopses(const std::string& help) {
    std::vector<std::string> synopses;
    bool inSynopsis = false;
    for (const std::string& line : lines(help)) {
        if (line.rfind("  kyhost ", 0) == 0) {
            synopses.push_back(line.substr(2));
            inSynopsis = true;
        } else if (inSynopsis && line.size() > 7 && line.find_first_not_of(' ') > 6) {
            synopses.back() += " " + line.substr(line.find_first_not_of(' '));
        } else {
            inSynopsis = false;
        }
    }
    return synopses;
}

// The README's synopsis rows: table rows whose first cell is `kyhost ...` (a | inside escaped as \|).
std::vector<std::string> readmeSynopses(const std::string& readme) {
    std::vector<std::string> synopses;
    for (const std::string& line : lines(readme)) {
        if (line.rfind("| `kyhost ", 0) != 0) continue;
        const size_t end = line.find("` |");
        if (end == std::string::npos) continue;
        std::string cell = line.substr(3, end - 3);
        for (size_t at = cell.find("\\|"); at != std::string::npos; at = cell.find("\\|", at)) cell.erase(at, 1);
        synopses.push_back(cell);
    }
    return synopses;
}

}  // namespace

// The README's kyhost table lists every form of the help, each as the help writes it (options such
// as -y included), and nothing else.
TEST(KyhostVerbTableTest, ReadmeSynopsisIsTheHelps) {
    std::string help;
    ASSERT_EQ(kytest::runCommand(q(kKyhost) + " --help", &help), 0);
    const std::vector<std::string> fromHelp = helpSynopses(help);
    const std::vector<std::string> fromReadme = readmeSynopses(kytest::readText(kSource + "/README.md"));
    ASSERT_GE(fromHelp.size(), 10u) << help;
    const std::set<std::string> helpSet(fromHelp.begin(), fromHelp.end());
    const std::set<std::string> readmeSet(fromReadme.begin(), fromReadme.end());
    EXPECT_EQ(readmeSet.size(), fromReadme.size()) << "a form is listed twice in the README";
    for (const std::string& synopsis : fromHelp) {
        EXPECT_EQ(readmeSet.count(synopsis), 1u) << "the README lacks: " << synopsis;
    }
    for (const std::string& synopsis : fromReadme) {
        EXPECT_EQ(helpSet.count(synopsis), 1u) << "kyhost --help does not list the README's: " << synopsis;
    }
}

namespace {

// A writing form of kyhost, run from a folder of small inputs (see makeInputs).
struct WritingRow {
    const char* form;     // the help's synopsis starts so, after "kyhost "
    const char* args;     // after "kyhost"; $BASIC is the basic sample template
    const char* written;  // the output, as given on the line
};

const WritingRow kWritingRows[] = {
    {"export", "export clip.mp4 out/export.mp4", "out/export.mp4"},
    {"render", "render $BASIC 0 out/render.png", "out/render.png"},
    {"text", "-y text Hello out/text.png --width 200 --height 60", "out/text.png"},  // replaces an older one
    {"compose", "compose clip.mp4 out/compose.mp4 --preset 0", "out/compose.mp4"},
    {"gif2mp4", "gif2mp4 anim.gif ./out/gif.mp4", "./out/gif.mp4"},
    {"edit [-y] <project.json> <frame>", "edit project.json 3 out/edit.png", "out/edit.png"},
    {"edit [-y] <project.json> <out.mp4>", "edit project.json out/../out/edit.mp4", "out/../out/edit.mp4"},
    {"reverse", "reverse clip.mp4 out/reverse.mp4", "out/reverse.mp4"},
    {"play <template>", "play clip.mp4 --frames 5 --snapshot-every 5 --record out/record.mp4 snaps", "out/record.mp4"},
    {"play --camera", "play --camera pattern camera --frames 5 --record out/camera.mp4", "out/camera.mp4"},
};

// The inputs of the rows: a one-second clip with sound, a small GIF, a tiny edit project over a
// picture, a camera template (the camera under a solid badge) and an older output in out/.
bool makeInputs(const kytest::TempDir& dir) {
    if (kytest::runCommand("cd " + q(dir.path()) +
                           " && ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi "
                           "-i sine=frequency=440:duration=1 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "
                           "clip.mp4 && ffmpeg -v error -y -f lavfi -i testsrc2=size=32x24:rate=10:duration=0.5 "
                           "anim.gif && mkdir -p media out camera") != 0) {
        return false;
    }
    std::error_code ec;
    std::filesystem::copy_file(kSource + "/examples/edit/media/logo.png", dir.file("media/logo.png"), ec);
    return !ec && kytest::writeText(dir.file("out/text.png"), "an older output") &&
           kytest::writeText(
               dir.file("project.json"),
               R"({"options":{"width":64,"height":64,"fps":30,"audio":false},"bg":"#FF000000","composite":[],)"
               R"("base":{"width":64,"height":64,"dur_f":10,"fps":30.0,"tracks":[{"type":0,"base":{"id":"t",)"
               R"("t_sta":0.0,"t_off":0.0,"t_dur":0.3334,"mat":[32.0,32.0,0.25,0.25,0.0,1.0]},)"
               R"("media":{"speed":1.0,"pack":"logo"}}],"groups":[{"id":"g","tracks":["t"]}]},)"
               R"("resources":[{"type":4,"link_id":"logo","w":200,"h":100,"path":"media/logo.png"}]})") &&
           kytest::writeText(dir.file("camera/config.json"),
                             R"({"version": "2.4.0", "type": 256, "fps": 25, "main": "main", "description": "badge",
                   "camera": {"camera_Key": "cam", "filling": 0, "loop_type": 1},
                   "assets": [{"key": "badge", "type": 4, "name": "#FFFF8000", "size": [40, 40]}],
                   "comps": [{"name": "main", "size": [480, 640], "fps": 25, "duration": 50, "bg": "#FF000000",
                     "layers": [{"type": 1, "source": "cam", "range": [0, 0, 50],
                                 "transform": {"a": [0, 0], "p": [0, 0]}},
                                {"type": 1, "source": "badge", "range": [0, 0, 50],
                                 "transform": {"a": [20, 20], "p": [100, 100]}}]}]})");
}

void PrintTo(const WritingRow& row, std::ostream* os) { *os << "kyhost " << row.args; }

class KyhostWritingVerbTest : public testing::TestWithParam<WritingRow> {};

}  // namespace

// The written file's path, as given, is one line of standard output; not the absolute path.
TEST_P(KyhostWritingVerbTest, PrintsItsOutputPathAsGiven) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const WritingRow& row = GetParam();
    kytest::TempDir dir;
    ASSERT_TRUE(makeInputs(dir));
    std::string args = row.args;
    if (const size_t at = args.find("$BASIC"); at != std::string::npos) {
        args.replace(at, 6, q(kSource + "/examples/templates/basic"));
    }
    std::string out;
    const int status =
        kytest::runCommand("cd " + q(dir.path()) + " && " + q(kKyhost) + " " + args + " 2>err.txt", &out);
    ASSERT_EQ(status, 0) << args << ": " << kytest::readText(dir.file("err.txt"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(row.written))) << args;
    int said = 0;
    for (const std::string& line : lines(out)) said += line == row.written ? 1 : 0;
    EXPECT_EQ(said, 1) << args << " printed:\n" << out;
    EXPECT_EQ(out.find(dir.path()), std::string::npos) << args << ": not the absolute path:\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Rows, KyhostWritingVerbTest, testing::ValuesIn(kWritingRows),
                         [](const testing::TestParamInfo<WritingRow>& info) {
                             std::string name;
                             for (const char* c = info.param.form; *c != '\0'; ++c) {
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name + "_" + std::to_string(info.index);
                         });

// Every form of the help that writes a named output file has its row above.
TEST(KyhostVerbTableTest, EveryWritingFormHasARow) {
    std::string help;
    ASSERT_EQ(kytest::runCommand(q(kKyhost) + " --help", &help), 0);
    const std::vector<std::string> synopses = helpSynopses(help);
    ASSERT_GE(synopses.size(), 10u) << help;
    for (const std::string& synopsis : synopses) {
        if (synopsis.find("out.") == std::string::npos) continue;
        bool covered = false;
        for (const WritingRow& row : kWritingRows) {
            covered = covered || synopsis.rfind(std::string("kyhost ") + row.form, 0) == 0;
        }
        EXPECT_TRUE(covered) << "no row for: " << synopsis;
    }
}

namespace {

// A writing verb for the table of failures below: $OUT is its output, alias the file it reads that
// an alias of the output names (relative to the inputs' folder), ext the output's extension, and
// temporary whether its work waits in TMPDIR (and so cannot be done without it).
struct FailureRow {
    const char* verb;
    const char* args;
    const char* alias;
    const char* ext;
    bool temporary;
};

const FailureRow kFailureRows[] = {
    {"export", "export -y clip.mp4 $OUT", "clip.mp4", ".mp4", false},
    {"render", "render -y basic 0 $OUT", "basic/assets/photo.jpg", ".png", false},
    {"text", "text -y Hello $OUT --width 200 --height 60 --font media/font.ttf", "media/font.ttf", ".png", false},
    {"compose", "compose -y clip.mp4 $OUT --preset 0", "clip.mp4", ".mp4", false},
    {"gif2mp4", "gif2mp4 -y anim.gif $OUT", "anim.gif", ".mp4", false},
    {"edit", "edit -y project.json 3 $OUT", "media/logo.png", ".png", false},
    {"edit", "edit -y project.json $OUT", "media/logo.png", ".mp4", false},
    {"reverse", "reverse -y clip.mp4 $OUT", "clip.mp4", ".mp4", true},
    {"play", "play -y clip.mp4 --frames 2 --snapshot-every 2 --record $OUT snaps", "clip.mp4", ".mp4", true},
    {"play", "play -y --camera clip.mp4 camera --frames 2 --record $OUT", "clip.mp4", ".mp4", true},
};

}  // namespace

// Every writing verb against each cause of a failure it cannot help, with the README's status for
// it: an output that is one of its inputs through a link (1, before any work), TMPDIR unusable (3
// naming TMPDIR where the work waits there; done otherwise), the output a full device (3, "disk
// full writing" the output) and the output's folder removed while the work runs (3, naming the
// folder). No internal code is said.
TEST(KyhostVerbTableTest, EachFailureHasItsStatusForEveryVerb) {
    KY_REQUIRE_TOOLS("ffmpeg");
    const std::string sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    KY_REQUIRE_OUTSIDE(std::filesystem::exists(sans), sans);
    kytest::TempDir dir;
    ASSERT_TRUE(makeInputs(dir));
    std::filesystem::copy(kSource + "/examples/templates/basic", dir.file("basic"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(sans, dir.file("media/font.ttf"));
    const bool devFull = std::filesystem::is_character_file("/dev/full");
    const std::string gone = std::filesystem::canonical(dir.path()).string() + "/gone";
    const auto lastLine = [](std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    };
    for (const FailureRow& row : kFailureRows) {
        struct Cell {
            const char* cause;
            std::string output;
            std::string environment;
            int status;
            std::string says;  // in the last line of standard error
        };
        const std::string ext = row.ext;
        std::vector<Cell> cells = {
            {"alias", "alias" + ext, "", 1, "the same file as the input"},
            {"TMPDIR", "out/t" + ext, "TMPDIR=" + q(dir.file("no-such-folder")) + " ", row.temporary ? 3 : 0,
             row.temporary ? "no temporary folder can be made in " + dir.file("no-such-folder") + " (TMPDIR)" : ""},
            {"folder removed", "gone/g" + ext,
             "KY_GONE_FOLDER=" + q(gone) + " LD_PRELOAD=" + q(KY_FULL_DISK_SHIM) +
                 " ASAN_OPTIONS=verify_asan_link_order=0 ",
             3, "the folder gone of gone/g" + ext + " is gone"},
        };
        if (devFull) cells.push_back({"/dev/full", "full" + ext, "", 3, "disk full writing full" + ext});
        for (const Cell& cell : cells) {
            SCOPED_TRACE(std::string(row.args) + " / " + cell.cause);
            std::filesystem::remove(dir.file("alias" + ext));
            std::filesystem::remove(dir.file("full" + ext));
            std::filesystem::create_symlink(row.alias, dir.file("alias" + ext));
            std::filesystem::create_symlink("/dev/full", dir.file("full" + ext));
            std::filesystem::create_directories(dir.file("gone"));
            const std::vector<uint8_t> read = kytest::readBytes(dir.file(row.alias));
            std::string args = row.args;
            args.replace(args.find("$OUT"), 4, cell.output);
            std::string out;
            const int status = kytest::runCommand(
                "cd " + q(dir.path()) + " && " + cell.environment + q(kKyhost) + " " + args + " 2>err.txt", &out);
            const std::string err = kytest::readText(dir.file("err.txt"));
            EXPECT_EQ(status, cell.status) << err;
            if (cell.status != 0) {
                EXPECT_NE(lastLine(err).find(cell.says), std::string::npos) << err;
                EXPECT_EQ(lastLine(err).rfind(std::string("kyhost ") + row.verb + ": ", 0), 0u) << err;
                EXPECT_EQ(out.find(cell.output), std::string::npos) << out;
            }
            EXPECT_EQ(err.find("(1100)"), std::string::npos) << err;
            EXPECT_EQ(err.find(" 1100 "), std::string::npos) << err;
            EXPECT_EQ(kytest::readBytes(dir.file(row.alias)), read) << "an input was written";
            std::filesystem::remove_all(dir.file("out"));
            std::filesystem::create_directories(dir.file("out"));
        }
    }
}
