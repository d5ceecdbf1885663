// The shared layout of dynamic templates on its own: which piece takes which files, and how a
// video is spread (stretch starts, the last stretch, the bounds on degenerate pieces). Video
// lengths come from a table instead of files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "template/DynamicLayout.h"
#include "template/DynamicTemplateText.h"

using namespace Orrin::Core;

namespace {

using Piece = DynamicLayout::Piece;
using Step = DynamicLayout::Step;

// A negative spreadSeconds: the piece cannot show a spread video.
Piece piece(size_t slots, double spreadSeconds = -1, double gapSeconds = 0) {
    Piece p;
    p.slots = slots;
    p.gapSeconds = gapSeconds;
    // Negating the less-than test keeps a NaN length spreadable, because any comparison with NaN
    // is false. Written as >= 0 it would make the NaN piece of SpreadsEnd unspreadable, and that
    // case would no longer reach the spreading code.
    p.spreadable = !(spreadSeconds < 0);
    p.spreadSeconds = spreadSeconds;
    return p;
}

// The path is ignored, so a clip without an end runs to 20 s in every case that uses this table.
const DynamicLayout::VideoSeconds kTwentySeconds = [](const std::string&) { return 20.0; };

// "E0-1" for the entrance with files 0 and 1, "S1:2-3" for segment 1 with files 2 and 3, "X4" for
// the exit with file 4, "S0:1@6" for a stretch of file 1 from 6 s, "!" after the last stretch.
std::string describe(const std::vector<Step>& steps) {
    std::string out;
    for (const Step& s : steps) {
        if (!out.empty()) out += " ";
        // The range is inclusive: firstFile 2 with fileCount 2 gives "2-3". A count of 0 leaves it
        // empty, which is how "X" and "S0:" arise.
        const std::string range =
            s.fileCount == 0   ? ""
            : s.fileCount == 1 ? std::to_string(s.firstFile)
                               : std::to_string(s.firstFile) + "-" + std::to_string(s.firstFile + s.fileCount - 1);
        switch (s.kind) {
            case DynamicLayout::StepKind::Entrance:
                out += "E" + range;
                break;
            case DynamicLayout::StepKind::Exit:
                out += "X" + range;
                break;
            case DynamicLayout::StepKind::Segment:
                out += "S" + std::to_string(s.segment) + ":" + range;
                if (s.spread) {
                    char at[32];
                    // %g drops trailing zeros, so a start of 6.0 reads "@6" and the expected
                    // strings stay short.
                    std::snprintf(at, sizeof at, "@%g", s.clipStart);
                    out += at;
                    // The mark is written for spread steps alone; lastPiece on a step that is not
                    // spread would not show in these strings.
                    if (s.lastPiece) out += "!";
                }
                break;
        }
    }
    return out;
}

// Segments take turns, each consuming as many files as it has slots. With slots 2 and 1 over five
// files, the first takes 0-1, the second 2, the first again 3-4. A segment needing more files than
// remain is passed over, so slots 2 and 3 over four files use the first twice. A tail prefers a
// segment it fills exactly, even behind a one-file segment: slots 3, 1, 2 with two files give
// S2:0-1.
TEST(DynamicLayoutTest, PiecesTakeFilesInTurn) {
    // The cases hold pointers to these pieces, so they are named locals that live as long as the
    // table.
    const Piece entrance = piece(1);
    const Piece exit = piece(1);
    const Piece entranceOfTwo = piece(2);
    struct Case {
        const char* what;
        // Null means the template has no such piece. An entrance keeps its full slot count even
        // when files run out: two slots and one file still give "E0-1". The exit takes the last
        // file, or none, but is dropped along with the segments when no segment has a slot.
        const Piece* entrance;
        std::vector<Piece> segments;
        const Piece* exit;
        int files;
        const char* steps;
    } cases[] = {
        {"A2 B1, 5 files", nullptr, {piece(2), piece(1)}, nullptr, 5, "S0:0-1 S1:2 S0:3-4"},
        {"A2 B3, 4 files", nullptr, {piece(2), piece(3)}, nullptr, 4, "S0:0-1 S0:2-3"},
        {"A3, 4 files: file 3 left out", nullptr, {piece(3)}, nullptr, 4, "S0:0-2"},
        {"turns of 3, 2, 1 over 6 files",
         nullptr,
         {piece(3), piece(2), piece(1), piece(1)},
         nullptr,
         6,
         "S0:0-2 S1:3-4 S2:5"},
        {"a tail of 2: the first segment of 2", nullptr, {piece(3), piece(1), piece(2)}, nullptr, 2, "S2:0-1"},
        {"a tail of 2 without a segment of 2: one-file segments in turn",
         nullptr,
         {piece(3), piece(1), piece(4), piece(1)},
         nullptr,
         2,
         "S1:0 S3:1"},
        {"entrance and exit, 3 files", &entrance, {piece(1)}, &exit, 3, "E0 S0:1 X2"},
        {"entrance and exit, no file", &entrance, {piece(1)}, &exit, 0, "E0 X"},
        {"entrance of two, 1 file", &entranceOfTwo, {piece(1)}, &exit, 1, "E0-1 X"},
        {"a segment without slots is placed in turn", nullptr, {piece(0), piece(1)}, nullptr, 2, "S0: S1:0 S0: S1:1"},
        {"no segment has a slot: the entrance alone", &entrance, {piece(0)}, &exit, 3, "E0"},
        {"no segment at all", &entrance, {}, &exit, 3, "E0"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        // Paths are added in index order, so the numbers in a step are positions in this list.
        for (int i = 0; i < c.files; ++i) paths.push_back("f" + std::to_string(i) + ".jpg");
        EXPECT_EQ(describe(DynamicLayout::plan(c.entrance, c.segments, c.exit, kytest::userFiles(paths), false,
                                               kTwentySeconds)),
                  c.steps)
            << c.what;
    }
}

// Each stretch starts where the previous one ended plus that piece's gap, and the spread stops
// once a stretch reaches the clip's end. Pieces of 6 s with a 2 s gap start at 0, 8 and 16, and 16
// + 6 passes 20. With pieces of 6 s and 8 s and a photo first, the video begins on the second: 0,
// then 8, then 8 + 6 = 14, the last.
TEST(DynamicLayoutTest, VideosSpreadOverOneFileSegments) {
    struct Case {
        const char* what;
        std::vector<Piece> segments;
        std::vector<std::string> paths;
        // A clipStart of -1 begins at 0 and a clipEnd of -1 runs to the length the table returns.
        // Both are in seconds of the video, so a clip from 10 to 20 starts its stretches at 10 and
        // 16.
        double clipStart;
        double clipEnd;
        const char* steps;
    } cases[] = {
        {"20 s over 6 s", {piece(1, 6)}, {"v.mp4"}, -1, -1, "S0:0@0 S0:0@6 S0:0@12 S0:0@18!"},
        {"clip 10-20", {piece(1, 6)}, {"v.mp4"}, 10, 20, "S0:0@10 S0:0@16!"},
        {"clip from 10 to the end", {piece(1, 6)}, {"v.MOV"}, 10, -1, "S0:0@10 S0:0@16!"},
        {"gaps skip video", {piece(1, 6, 2)}, {"v.mkv"}, -1, -1, "S0:0@0 S0:0@8 S0:0@16!"},
        {"pieces from the segment in turn on",
         {piece(1, 6), piece(1, 8)},
         {"p.jpg", "v.m4v"},
         -1,
         -1,
         "S0:0 S1:1@0 S0:1@8 S1:1@14!"},
        {"files after a spread video are kept",
         {piece(2), piece(1, 15)},
         {"a.mp4", "b.mp4", "c.jpg", "d.jpg"},
         -1,
         -1,
         "S1:0@0 S1:0@15! S1:1@0 S1:1@15! S0:2-3"},
        {"a run too short for the turn's segment", {piece(2), piece(1, 15)}, {"a.mp4", "c.jpg"}, -1, -1, "S0:0-1"},
        {"no spreadable segment: placed as a file", {piece(1)}, {"a.avi"}, -1, -1, "S0:0"},
        {"not a video", {piece(1, 6)}, {"a.gif"}, -1, -1, "S0:0"},
    };
    for (const Case& c : cases) {
        std::vector<WyReplaceableAssetInfo> list = kytest::userFiles(c.paths);
        // The same clip goes on all files of the case, photos included, whose steps must come out
        // without a start.
        for (auto& f : list) {
            f.clipStart = c.clipStart;
            f.clipEnd = c.clipEnd;
        }
        // The true argument turns adaptation on; without it even a spreadable piece takes the
        // video as one plain file, as the last check shows.
        EXPECT_EQ(describe(DynamicLayout::plan(nullptr, c.segments, nullptr, list, true, kTwentySeconds)), c.steps)
            << c.what;
    }
    // Without adaptation a video is a file like any other.
    EXPECT_EQ(describe(DynamicLayout::plan(nullptr, {piece(1, 6)}, nullptr, kytest::userFiles({"v.mp4"}), false,
                                           kTwentySeconds)),
              "S0:0");
}

// Stretches that do not move through the video, a length that is not a number and a huge video
// all end the spread.
TEST(DynamicLayoutTest, SpreadsEnd) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Piece segment;
        DynamicLayout::VideoSeconds length;
        size_t pieces;
        // Whether the log must hold "spread ended". Stretches that advance by nothing, such as 6 +
        // -6 = 0, and the cap on pieces are logged, while a NaN length or stretch ends the spread
        // quietly.
        bool warns;
    } cases[] = {
        {"zero-length stretches", piece(1, 0), kTwentySeconds, 1, true},
        {"an overlap as long as a stretch", piece(1, 6, -6), kTwentySeconds, 1, true},
        {"a video that does not open", piece(1, 6), [nan](const std::string&) { return nan; }, 1, false},
        {"a stretch that is not a number", piece(1, nan), kTwentySeconds, 1, false},
        {"an endless video", piece(1, 1), [](const std::string&) { return 1e12; }, DynamicLayout::kMaxSpreadPieces,
         true},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps;
        const std::string log = kytest::captureLog([&] {
            steps = DynamicLayout::plan(nullptr, {c.segment}, nullptr, kytest::userFiles({"v.mp4"}), true, c.length);
        });
        // This has to be an assertion that stops the test, since back() on an empty vector is
        // undefined.
        ASSERT_EQ(steps.size(), c.pieces) << c.what;
        // A spread that is cut off still has to flag its final step, just like one that reaches
        // the end of its video.
        EXPECT_TRUE(steps.back().lastPiece) << c.what;
        // Comparing both ways also fails a quiet case that logs the message.
        EXPECT_EQ(log.find("spread ended") != std::string::npos, c.warns) << c.what << log;
    }
}

}  // namespace
