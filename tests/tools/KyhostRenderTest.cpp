// kyhost render: one frame of a template as an upright PNG, checked against ImageMagick's picture
// of the same template and against the user's own photo in its slot; bad command lines fail with
// a reason and leave the output alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TemplateFixture.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kBasic = std::string(KY_SOURCE_DIR) + "/examples/templates/basic";

// Runs kyhost render with the given arguments; standard error goes to err.
int render(const kytest::TempDir& dir, const std::string& args, std::string* err = nullptr) {
    const int status = kytest::runCommand(kKyhost + " render " + args + " >/dev/null 2>'" + dir.file("err.txt") + "'");
    if (err != nullptr) {
        const std::vector<uint8_t> bytes = kytest::readBytes(dir.file("err.txt"));
        err->assign(bytes.begin(), bytes.end());
    }
    return status;
}

TEST(KyhostRenderTest, FrameZeroEqualsImageMagicksComposite) {
    KY_REQUIRE_TOOLS("convert", "compare", "identify");
    kytest::TempDir dir;
    const std::string folder = dir.file("fixture");
    ASSERT_TRUE(kytest::writeSolidUnderPictureTemplate(folder));
    ASSERT_EQ(render(dir, "'" + folder + "' 0 '" + dir.file("frame0.png") + "'"), 0);
    std::string size;
    kytest::runCommand("identify -format '%wx%h' '" + dir.file("frame0.png") + "'", &size);
    EXPECT_EQ(size, "320x240");
    EXPECT_EQ(kytest::magickDifferingPixels(dir.file("frame0.png"), folder + "/reference.png"), 0);
}

// A dynamic template with the user's files: each segment's frames show the file it took (one
// colour per file; the split segment shows two side by side), and the length follows the files.
TEST(KyhostRenderTest, DynamicTemplateShowsEachFileInItsSegment) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::vector<std::string> colours = {"FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF"};
    std::string files;
    for (const std::string& c : colours) {
        const std::string path = dir.file(c + ".png");
        ASSERT_EQ(kytest::runCommand("convert -size 540x960 xc:'#" + c + "' '" + path + "'"), 0);
        files += " '" + path + "'";
    }
    const std::string dynamic = std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic";
    struct Probe {
        int frame;
        int x;
        size_t file;
    } probes[] = {{25, 270, 0}, {90, 270, 1}, {170, 135, 2}, {170, 405, 3}, {250, 270, 4}};
    // Each frame rendered once (the split segment's frame is probed on both sides).
    std::map<int, std::vector<uint8_t>> rendered;
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.frame);
        if (rendered.count(p.frame) == 0) {
            const std::string out = dir.file("frame" + std::to_string(p.frame) + ".png");
            ASSERT_EQ(render(dir, "'" + dynamic + "' " + std::to_string(p.frame) + " '" + out + "'" + files), 0);
            rendered[p.frame] = kytest::magickRGBA(out);
        }
        const std::vector<uint8_t>& rgba = rendered[p.frame];
        ASSERT_EQ(rgba.size(), size_t(540) * 960 * 4);
        const size_t at = (size_t(480) * 540 + size_t(p.x)) * 4;
        const unsigned want = std::stoul(colours[p.file], nullptr, 16);
        EXPECT_NEAR(rgba[at], int(want >> 16), 8);
        EXPECT_NEAR(rgba[at + 1], int((want >> 8) & 0xFF), 8);
        EXPECT_NEAR(rgba[at + 2], int(want & 0xFF), 8);
    }
    // Five files make 345 frames: the last one draws, the next one is past the end.
    EXPECT_EQ(render(dir, "'" + dynamic + "' 344 '" + dir.file("last.png") + "'" + files), 0);
    std::string err;
    EXPECT_NE(render(dir, "'" + dynamic + "' 345 '" + dir.file("past.png") + "'" + files, &err), 0);
    EXPECT_NE(err.find("345 frames"), std::string::npos) << err;
}

// The dynamic sample fits each file into its segment (fill mode 1): a landscape photo is seen whole
// across the middle of the portrait frame, over a blurred copy of itself that fills the rest.
TEST(KyhostRenderTest, DynamicSampleFitsAPhotoOverItsBlurredCopy) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string photo = dir.file("landscape.png");
    // 1080x720: red, a blue band over its left sixth.
    ASSERT_EQ(kytest::runCommand("convert -size 1080x720 xc:'#E02020' -fill '#2020E0' -draw 'rectangle 0,0 179,719' '" +
                                 photo + "'"),
              0);
    const std::string out = dir.file("frame.png");
    const std::string dynamic = std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic";
    ASSERT_EQ(render(dir, "'" + dynamic + "' 25 '" + out + "' '" + photo + "'"), 0);
    const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
    ASSERT_EQ(rgba.size(), size_t(540) * 960 * 4);
    auto at = [&](int x, int y) { return &rgba[(size_t(y) * 540 + size_t(x)) * 4]; };
    // Contained: 540x360 across the middle, its blue band at the left edge, sharp.
    EXPECT_GT(at(20, 480)[2], 200);
    EXPECT_LT(at(20, 480)[0], 60);
    EXPECT_GT(at(400, 480)[0], 200);
    EXPECT_LT(at(400, 480)[2], 60);
    // Above and below: the blurred copy (red where the photo is red), not the frame's background.
    for (int y : {60, 880}) {
        EXPECT_GT(at(400, y)[0], 150) << y;
        EXPECT_LT(at(400, y)[2], 90) << y;
    }
}

TEST(KyhostRenderTest, UserPhotoShowsInItsSlot) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    // The slot's size, in four flat quarters, so that a flip, a mirror or the template's own photo
    // shows at once.
    const std::string photo = dir.file("mine.png");
    ASSERT_EQ(kytest::runCommand("convert -size 540x960 xc:'#FF0000' -fill '#00FF00' -draw 'rectangle 270,0 539,479' "
                                 "-fill '#0000FF' -draw 'rectangle 0,480 269,959' -fill '#FFFF00' "
                                 "-draw 'rectangle 270,480 539,959' '" +
                                 photo + "'"),
              0);
    const std::string out = dir.file("frame.png");
    // Frame 5: before the title comes in. The photo layer has anchor (270, 480), position
    // (270, 440) and scale 0.85, so a point (x, y) of the photo lands at
    // (270 + (x - 270) * 0.85, 440 + (y - 480) * 0.85).
    ASSERT_EQ(render(dir, "'" + kBasic + "' 5 '" + out + "' '" + photo + "'"), 0);
    const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
    ASSERT_EQ(rgba.size(), size_t(540) * 960 * 4);
    const struct {
        int x, y;  // in the photo, or outside it (negative: the background)
        uint32_t rgb;
    } probes[] = {
        {135, 240, 0xFF0000}, {405, 240, 0x00FF00}, {135, 720, 0x0000FF}, {405, 720, 0xFFFF00}, {-1, -1, 0x202830}};
    for (const auto& p : probes) {
        const int sx = p.x < 0 ? 10 : static_cast<int>(270 + (p.x - 270) * 0.85);
        const int sy = p.y < 0 ? 940 : static_cast<int>(440 + (p.y - 480) * 0.85);
        const uint8_t* px = &rgba[(size_t(sy) * 540 + sx) * 4];
        const uint32_t got = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
        EXPECT_EQ(got, p.rgb) << "at " << sx << "," << sy << std::hex << " got 0x" << got;
        EXPECT_EQ(px[3], 255);
    }
}

TEST(KyhostRenderTest, SampleTitleIsCentredInItsBox) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::string out = dir.file("frame.png");
    ASSERT_EQ(render(dir, "'" + kBasic + "' 50 '" + out + "'"), 0);
    const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
    ASSERT_EQ(rgba.size(), size_t(540) * 960 * 4);
    // The title is the only white in the frame. Its box is 480 wide about the frame's middle
    // column (x = 270), and the text is centred in it: no part of it may be cut by the frame.
    int left = 540, right = -1;
    for (size_t y = 0; y < 960; ++y) {
        for (int x = 0; x < 540; ++x) {
            const uint8_t* px = &rgba[(y * 540 + size_t(x)) * 4];
            if (px[0] < 240 || px[1] < 240 || px[2] < 240) continue;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    ASSERT_GE(right, 0) << "no title drawn";
    EXPECT_GT(left, 40);
    EXPECT_LT(right, 500);
    EXPECT_NEAR((left + right) / 2.0, 270.0, 6.0) << left << ".." << right;
}

// A picture with transparent pixels, drawn twice its size over white, both by a slot (the user's
// picture fitted into it) and by a layer's scale (the template's own picture): its edges show the
// colour of its visible pixels only, as PIL's resize of premultiplied colour gives them, whatever
// colour the transparent pixels keep (black, green); half-transparent pixels and an opaque
// picture come out as PIL draws them too.
TEST(KyhostRenderTest, ScaledTransparentPicturesShowNoHiddenColourAtTheirEdges) {
    // Debian's interpreter, with Debian's python3-pil.
    const std::string python = "/usr/bin/python3";
    KY_REQUIRE_OUTSIDE(kytest::runCommand(python + " -c 'import PIL' 2>/dev/null") == 0, "python3 with PIL");
    kytest::TempDir dir;
    // The pictures (160x120) and PIL's frames of them: premultiplied, resized bilinearly to
    // 320x240, made straight again and laid over white.
    const std::string script = dir.file("pictures.py");
    ASSERT_TRUE(kytest::writeText(script, R"(import sys
from PIL import Image, ImageDraw
folder = sys.argv[1]
def picture(name, hidden):
    p = Image.new('RGBA', (160, 120), hidden)
    d = ImageDraw.Draw(p)
    d.rectangle([40, 30, 119, 89], fill=(207, 24, 32, 255))
    d.rectangle([8, 8, 27, 23], fill=(24, 96, 207, 128))
    d.rectangle([130, 8, 149, 23], fill=(240, 200, 40, 60))
    return p
pictures = {'black': picture('black', (0, 0, 0, 0)), 'green': picture('green', (0, 255, 0, 0))}
opaque = Image.new('RGBA', (160, 120))
opaque.putdata([(x * 255 // 159, y * 2, (x * y) % 256, 255) for y in range(120) for x in range(160)])
pictures['opaque'] = opaque
for name, p in pictures.items():
    p.save(folder + '/' + name + '.png')
    scaled = p.convert('RGBa').resize((320, 240), Image.BILINEAR).convert('RGBA')
    white = Image.new('RGBA', (320, 240), (255, 255, 255, 255))
    Image.alpha_composite(white, scaled).save(folder + '/' + name + '-reference.png')
)"));
    ASSERT_EQ(kytest::runCommand(python + " '" + script + "' '" + dir.path() + "'"), 0);
    // The template's own picture scaled by its layer, and a slot of twice its size.
    const std::string own = dir.file("own"), slot = dir.file("slot");
    const std::string head = R"({"version": "2.4.0", "type": 1, "fps": 25, "main": "main", "assets": [
    {"key": "white", "type": 4, "name": "#FFFFFFFF", "size": [320, 240]},
    )";
    const std::string comp = R"(],
  "comps": [{"name": "main", "size": [320, 240], "fps": 25, "duration": 10, "bg": "#FF000000", "layers": [
    {"type": 1, "source": "white", "range": [0, 0, 10], "transform": {"a": [160, 120], "p": [160, 120]}},
    )";
    ASSERT_EQ(kytest::runCommand("mkdir -p '" + own + "/assets' '" + slot + "/assets'"), 0);
    ASSERT_TRUE(kytest::writeText(
        own + "/config.json",
        head + R"({"key": "picture", "type": 1, "name": "picture.png", "size": [160, 120]})" + comp +
            R"({"type": 1, "source": "picture", "range": [0, 0, 10], "transform": {"a": [80, 60], "p": [160, 120], "s": [2, 2]}}]}]})"));
    ASSERT_TRUE(kytest::writeText(
        slot + "/config.json",
        head +
            R"({"key": "picture", "type": 1, "name": "picture.png", "size": [320, 240], "ui": {"type": 1}, "ui_key": "picture"})" +
            comp +
            R"({"type": 1, "source": "picture", "ui_key": "picture", "range": [0, 0, 10], "transform": {"a": [160, 120], "p": [160, 120]}}]}]})"));
    ASSERT_EQ(kytest::runCommand("cp '" + dir.file("opaque.png") + "' '" + slot + "/assets/picture.png'"), 0);
    for (const std::string name : {"black", "green", "opaque"}) {
        const std::vector<uint8_t> reference = kytest::magickRGBA(dir.file(name + "-reference.png"));
        ASSERT_EQ(reference.size(), size_t(320) * 240 * 4);
        ASSERT_EQ(kytest::runCommand("cp '" + dir.file(name + ".png") + "' '" + own + "/assets/picture.png'"), 0);
        for (const std::string& args :
             {"'" + own + "' 0 '" + dir.file("own.png") + "'",
              "'" + slot + "' 0 '" + dir.file("slot.png") + "' '" + dir.file(name + ".png") + "'"}) {
            SCOPED_TRACE(name + ": " + args);
            const std::string out =
                args.find("slot.png") != std::string::npos ? dir.file("slot.png") : dir.file("own.png");
            ASSERT_EQ(render(dir, "-y " + args), 0);
            const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
            ASSERT_EQ(rgba.size(), reference.size());
            int worst = 0;
            size_t worstAt = 0;
            for (size_t i = 0; i < rgba.size(); ++i) {
                const int difference = std::abs(int(rgba[i]) - int(reference[i]));
                if (difference > worst) {
                    worst = difference;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst, 2) << "at " << (worstAt / 4) % 320 << "," << (worstAt / 4) / 320 << " channel "
                                << worstAt % 4 << ": " << int(rgba[worstAt]) << " against PIL's "
                                << int(reference[worstAt]);
        }
    }
}

TEST(KyhostRenderTest, BadInputFailsWithAReasonAndLeavesTheOutputAlone) {
    kytest::TempDir dir;
    const std::string out = dir.file("kept.png");
    ASSERT_TRUE(kytest::writeText(out, "an earlier picture"));
    const std::string photo = "'" + kBasic + "/assets/photo.jpg'";
    const std::string basic = "'" + kBasic + "' ";
    const struct {
        const char* what;
        std::string args;
        int status;
        const char* reason;
    } cases[] = {
        {"no output", basic + "0", 2, "usage"},
        {"frame not a number", basic + "ten '" + out + "'", 2, "whole number"},
        {"negative frame", basic + "-1 '" + out + "'", 2, "whole number"},
        {"not a template", "'" + dir.path() + "' 0 '" + out + "'", 1, "config.json: no such file"},
        {"past the end", basic + "100 '" + out + "'", 1, "past the end (the template has 100 frames)"},
        {"missing replacement", basic + "0 '" + out + "' '" + dir.file("none.jpg") + "'", 1, "none.jpg: no such file"},
        {"more files than slots", basic + "0 '" + out + "' " + photo + " " + photo + " " + photo, 1,
         "3 files given, but the template has 1 media slot"},
        {"output folder missing", basic + "0 '" + dir.file("no/such/dir/out.png") + "'", 1, "does not exist"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(render(dir, c.args, &err), c.status) << c.what;
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        const std::vector<uint8_t> kept = kytest::readBytes(out);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier picture") << c.what;
    }
}

}  // namespace
