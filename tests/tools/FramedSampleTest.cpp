// The framed sample (a dynamic template of fill mode 7) exported by the command-line host with
// three pictures: each segment shows its picture inside the gold frame, a wide one covering the
// opening, and the source composition is never refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"

namespace {

const std::string kKyhost = std::string(KY_BINARY_DIR) + "/tools/kyhost";
const std::string kFramed = std::string(KY_SOURCE_DIR) + "/examples/templates/framed";

TEST(FramedSampleTest, EachPictureInsideTheFrameInItsSegment) {
    KY_REQUIRE_TOOLS("convert");
    kytest::TempDir dir;
    const std::vector<std::string> colours = {"FF0000", "00FF00", "0000FF"};
    const std::vector<std::string> sizes = {"540x960", "1080x720", "300x200"};
    std::string files;
    for (size_t i = 0; i < colours.size(); ++i) {
        const std::string path = dir.file(colours[i] + ".png");
        ASSERT_EQ(kytest::runCommand("convert -size " + sizes[i] + " xc:'#" + colours[i] + "' '" + path + "'"), 0);
        files += " '" + path + "'";
    }
    for (size_t i = 0; i < colours.size(); ++i) {
        const int frame = static_cast<int>(i) * 75 + 40;
        SCOPED_TRACE(frame);
        const std::string out = dir.file("frame" + std::to_string(frame) + ".png");
        std::string log;
        ASSERT_EQ(kytest::runCommand("'" + kKyhost + "' render '" + kFramed + "' " + std::to_string(frame) + " '" +
                                         out + "'" + files + " 2>&1",
                                     &log),
                  0)
            << log;
        EXPECT_EQ(log.find("Illegal source comp"), std::string::npos) << log;
        const std::vector<uint8_t> rgba = kytest::magickRGBA(out);
        ASSERT_EQ(rgba.size(), size_t(540) * 960 * 4);
        const auto at = [&](int x, int y) { return &rgba[(size_t(y) * 540 + size_t(x)) * 4]; };
        const unsigned want = std::stoul(colours[i], nullptr, 16);
        // The opening (40 pixels in from every side) holds the picture, corner to corner.
        for (const auto& [x, y] : {std::pair{270, 480}, std::pair{42, 42}, std::pair{497, 917}}) {
            EXPECT_NEAR(at(x, y)[0], int(want >> 16), 8) << x << "," << y;
            EXPECT_NEAR(at(x, y)[1], int((want >> 8) & 0xFF), 8) << x << "," << y;
            EXPECT_NEAR(at(x, y)[2], int(want & 0xFF), 8) << x << "," << y;
        }
        // The frame's outer gold and dark band around it.
        for (const auto& [x, y] : {std::pair{3, 480}, std::pair{270, 956}}) {
            EXPECT_NEAR(at(x, y)[0], 0xD4, 8) << x << "," << y;
            EXPECT_NEAR(at(x, y)[1], 0xAF, 8) << x << "," << y;
            EXPECT_NEAR(at(x, y)[2], 0x37, 8) << x << "," << y;
        }
        EXPECT_NEAR(at(270, 10)[0], 0x5A, 8);
        EXPECT_NEAR(at(270, 10)[2], 0x1B, 8);
    }
}

}  // namespace
