// Tracks shown at once share their programs: every layer of an edit, and every text, used to build
// a GL program of its own, which on a software rasterizer costs megabytes of generated code each
// (a thousand tracks on screen took gigabytes). The shared programs must draw exactly what a
// program per track draws, whatever each track sets (colour, outline, opacity, place, turn).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EditApiTestUtil.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyRenderTrack.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyTextTrack.h"
#include "api/edit/KyTrackGroup.h"
#include "gl/GLProgramCache.h"
#include "gl/GLShader.h"
#include "support/TestUtil.h"

using Orrin::Core::GLProgramCache;
using Orrin::Core::GLShader;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

struct Drawn {
    std::vector<uint8_t> rgba;
    uint64_t builds = 0;
};

// The project loaded into a session of its own and drawn at 0.1 s after a seek to 0.7 s: its pixels and the programs
// built for it.
Drawn drawProject(const std::string& json) {
    Drawn drawn;
    const uint64_t before = GLShader::buildCount();
    auto manager = KyEditManager::create(editapitest::sessionOptions(kWidth, kHeight, 30), json);
    EXPECT_EQ(manager->loadError(), "");
    // A seek elsewhere first: the frame shown is one drawn after a seek.
    manager->seek(0.7f);
    manager->seek(0.1f);
    int width = 0, height = 0;
    EXPECT_TRUE(manager->snapshot(drawn.rgba, width, height));
    manager->stop();
    drawn.builds = GLShader::buildCount() - before;
    return drawn;
}

class KyEditProgramSharingTest : public ::testing::Test {
protected:
    void TearDown() override { GLProgramCache::setSharingByDefault(true); }
    kytest::TempDir dir;
};

TEST_F(KyEditProgramSharingTest, TracksShownAtOnceDrawAsWithAProgramEach) {
    const std::string picture = editapitest::makeMedia(dir, "bars.png", "smptebars=size=96x54", "-frames:v 1");
    std::string json;
    {
        auto manager = KyEditManager::create(editapitest::sessionOptions(kWidth, kHeight, 30));
        auto group = manager->addNewGroup();
        ASSERT_NE(group, nullptr);
        // Six pictures and six texts, each set apart from the others in what its draw sets.
        for (int i = 0; i < 6; ++i) {
            auto track = std::dynamic_pointer_cast<KyRenderTrack>(
                manager->createMediaTrack(KyResource(KyResource::MediaFile, picture)));
            ASSERT_NE(track, nullptr);
            track->setDuration(1.0);
            track->setPosition({40.0 + 48.0 * i, 40.0 + 8.0 * i});
            track->setScale({0.4 + 0.1 * i, 0.5});
            track->setRotation(i * 15.0);
            track->setOpacity(1.0f - 0.12f * static_cast<float>(i));
            ASSERT_TRUE(group->addTrack(track->trackId(), 0.0));
        }
        for (int i = 0; i < 6; ++i) {
            auto text = std::dynamic_pointer_cast<KyTextTrack>(manager->createTextTrack(1.0));
            ASSERT_NE(text, nullptr);
            text->setContent("Ab" + std::to_string(i));
            text->setFontSize(18.0f + 3.0f * static_cast<float>(i));
            text->setFillColor(i % 2, (i / 2) % 2, 0.2 * i);
            if (i % 3 != 0) {
                text->setStrokeWidth(1.5f * static_cast<float>(i));
                text->setStrokeColor(0.1 * i, 1.0 - 0.1 * i, 0.5);
                text->setStrokeStyle(i % 2);
            }
            text->setPosition({30.0 + 50.0 * i, 120.0 + 6.0 * i});
            text->setRotation(-10.0 * i);
            text->setOpacity(0.4f + 0.1f * static_cast<float>(i));
            ASSERT_TRUE(group->addTrack(text->trackId(), 0.0));
        }
        json = manager->toJson().value_or("");
        manager->stop();
    }
    ASSERT_FALSE(json.empty());

    const Drawn shared = drawProject(json);
    GLProgramCache::setSharingByDefault(false);
    const Drawn own = drawProject(json);

    ASSERT_EQ(shared.rgba.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_EQ(own.rgba.size(), shared.rgba.size());
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < shared.rgba.size(); ++i) {
        differing += shared.rgba[i] != own.rgba[i] ? 1 : 0;
        lit += own.rgba[i] > 40 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "the shared programs draw otherwise than a program per track";
    EXPECT_GT(lit, shared.rgba.size() / 20) << "too little drawn to compare";
    // Twelve tracks and the edit's own passes: a program each without sharing.
    EXPECT_GE(own.builds, 12u);
    EXPECT_LE(shared.builds, own.builds - 8) << "shared " << shared.builds << ", own " << own.builds;
}

// Layers inside nested composites draw with the programs of the layers around them: a composite
// shown twice (turned, faded) over the picture itself, drawn after a seek elsewhere.
TEST_F(KyEditProgramSharingTest, NestedCompositesDrawAsWithAProgramEach) {
    const std::string picture = editapitest::makeMedia(dir, "bars.png", "smptebars=size=96x54", "-frames:v 1");
    auto track = [](const std::string& id, const std::string& pack, const std::string& mat) {
        return R"({"type":0,"base":{"id":")" + id + R"(","t_sta":0,"t_off":0,"t_dur":1,"mat":[)" + mat +
               R"(]},"media":{"speed":1,"pack":")" + pack + "\"}}";
    };
    const std::string inner = R"({"name":"c0","width":160,"height":90,"dur_f":30,"fps":30.0,"tracks":[)" +
                              track("in", "pic", "60,40,1,1,20,0.7") + R"(],"groups":[{"id":"g0","tracks":["in"]}]})";
    const std::string base = R"({"name":"ky_edit_manager_2021","width":320,"height":180,"dur_f":30,"fps":30.0,)"
                             R"("tracks":[)" +
                             track("p", "pic", "260,50,0.8,0.8,45,0.9") + "," + track("a", "c0", "90,60,1,1,0,1") +
                             "," + track("b", "c0", "210,120,0.8,0.8,-30,0.6") +
                             R"(],"groups":[{"id":"g","tracks":["p","a","b"]}]})";
    const std::string json = R"({"options":{"width":320,"height":180,"fps":30},"composite":[)" + inner +
                             R"(],"base":)" + base + R"(,"resources":[{"type":4,"link_id":"pic","w":96,"h":54,)" +
                             R"("path":")" + picture + R"("},{"type":2,"link_id":"c0","comp":"c0"}]})";

    const Drawn shared = drawProject(json);
    GLProgramCache::setSharingByDefault(false);
    const Drawn own = drawProject(json);

    ASSERT_EQ(shared.rgba.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_EQ(own.rgba.size(), shared.rgba.size());
    size_t differing = 0, lit = 0;
    for (size_t i = 0; i < shared.rgba.size(); ++i) {
        differing += shared.rgba[i] != own.rgba[i] ? 1 : 0;
        lit += own.rgba[i] > 40 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "the shared programs draw the nested composites otherwise";
    EXPECT_GT(lit, shared.rgba.size() / 20) << "too little drawn to compare";
    EXPECT_LT(shared.builds, own.builds);
}

}  // namespace
