/*
 * Loads the sample templates of the source tree through Config and through ConfigUtils and expects
 * the same size, frame rate, length, type and number of replaceable assets. The comparison is
 * repeated for several sets of user files, and a separate test fixes the dynamic sample's length
 * in frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/FileManager.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/filecodec/FileCodec.h"

using namespace Orrin::Core;

namespace {

// The sample templates read alike through Config and through the analyser, whose readings of a
// document differ at the edges (first or last main composition, frame rate precision, a missing
// type).
class SampleTemplatesTest : public ::testing::TestWithParam<const char*> {
protected:
    static std::string folder(const char* name) { return std::string(KY_SOURCE_DIR) + "/examples/templates/" + name; }
    static std::string text(const std::string& dir) {
        const std::string path = dir + "/config.json";
        // The codec has to be built for the version detected in the file before it can decode it.
        FileCodec codec(FileCodec::getFileCodecVersion(path));
        codec.decodePack(path);
        // mText can hold bytes beyond the decoded body, so the text is cut to mLength.
        return codec.mText.substr(0, codec.mLength);
    }
};

TEST_P(SampleTemplatesTest, ConfigAndAnalyserAgree) {
    const std::string dir = folder(GetParam());
    Config config(dir);
    ASSERT_TRUE(config.isValid());
    // The number of files can change the length, as the last test shows for the dynamic sample.
    const std::vector<std::vector<std::string>> fileSets = {
        {}, {"a.jpg"}, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}};
    for (const auto& paths : fileSets) {
        config.setReplaceableFilePaths(paths, false);
        std::vector<WyReplaceableAssetInfo> files;
        for (const std::string& p : paths) {
            WyReplaceableAssetInfo info;
            info.filePath = p;
            files.push_back(info);
        }
        // The analyser reads both the file's decoded text and the text Config holds.
        for (const std::string& document : {text(dir), config.configContent()}) {
            ConfigUtils utils(document, files, false);
            ASSERT_TRUE(utils.isValid());
            EXPECT_EQ(utils.getWidth(), static_cast<uint64_t>(config.mainCompWidth()));
            EXPECT_EQ(utils.getHeight(), static_cast<uint64_t>(config.mainCompHeight()));
            EXPECT_EQ(static_cast<double>(utils.getFps()), config.frameRate());
            EXPECT_EQ(utils.getFrameCount(), config.duration()) << paths.size() << " files";
            // Just the low eight bits of the type are compared.
            EXPECT_EQ(utils.getTemplateType() & 0xFF, static_cast<uint32_t>(config.templateType() & 0xFF));
            EXPECT_EQ(utils.getReplaceableAsset().size(), config.getReplaceableAssets().size());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleTemplatesTest, ::testing::Values("basic", "dynamic", "framed"));

TEST(SampleTemplatesTest, DynamicSampleLength) {
    Config config(std::string(KY_SOURCE_DIR) + "/examples/templates/dynamic");
    EXPECT_EQ(config.duration(), 105u);
    // Five files lengthen the sample by 240 frames, from 105 to 345.
    config.setReplaceableFilePaths({"a.jpg", "b.jpg", "c.mp4", "d.jpg", "e.jpg"}, false);
    EXPECT_EQ(config.duration(), 345u);
}

}  // namespace
