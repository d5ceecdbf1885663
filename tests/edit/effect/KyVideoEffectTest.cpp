// Video effects on a track: the track picture fed into the template's input slot (ImageMagick's
// resize and composite as the reference), size adaptation, chaining, the release of everything an
// effect registered, and the project document.
#include <gtest/gtest.h>

#include "EffectTestUtil.h"
#include "TemplateEffectTestUtil.h"
#include "comp/RenderComp.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyVideoEffectImpl.h"
#include "edit/effect/KyVideoEffectManager.h"
#include "source/AVSource.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;
using Orrin::Core::RenderComp;

namespace {

[[maybe_unused]] constexpr int kSize = templatetest::PictureSessionTest::kSize;

// The session under test is 200 x 200 at 25 fps and 250 frames long, and frameAt takes a frame
// index, so an index divided by 25 gives the time: frame 50 is 2 s.
class KyVideoEffectTest : public templatetest::PictureSessionTest {
protected:
    KyMediaTrackImpl* track(const std::string& path) { return edittest::groupedMediaTrack(*session, path, 10.0); }

    // The picture shrunk by scale onto blue, centred, as ImageMagick draws it.
    std::vector<uint8_t> framedReference(double scale, const std::string& name) {
        const std::string path = dir.file(name + ".png");
        // The cast truncates, but both scales in use come out whole: 0.5 gives 100 pixels and 0.25
        // gives 50.
        const int side = static_cast<int>(kSize * scale);
        // The canvas size is written out as 200x200 and must stay equal to kSize, because psnr
        // compares this picture with a drawn frame of kSize x kSize. Triangle is ImageMagick's
        // linear filter, and PNG24 writes the result without an alpha channel.
        edittest::run("convert -size 200x200 xc:blue \\( '" + picture + "' -filter Triangle -resize " +
                      std::to_string(side) + "x" + std::to_string(side) + " \\) -gravity center -composite PNG24:'" +
                      path + "'");
        return kytest::magickRGBA(path);
    }
};

}  // namespace

TEST_F(KyVideoEffectTest, TrackPictureIsDrawnInTheTemplatesInputSlot) {
    KyMediaTrackImpl* t = track(picture);
    ASSERT_NE(t, nullptr);
    // Starts as a failure, so the check for success below passes only if addVideoEffect really
    // writes the code.
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYVideoEffect* effect =
        t->addVideoEffect(templatetest::videoEffect(dir, "frame", 200, 200, 0, 0.5), 10.0, -1, &error);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_EQ(effect->type(), KyWYEffectTypeVideoEffect);
    // Template, track and session are all 200 x 200, so the slot's own 0.5 is the one scale in
    // play: a 100 pixel picture centred on blue. The 30 dB limit leaves room for the renderer and
    // ImageMagick resampling differently.
    EXPECT_GE(kytest::psnr(frameAt(5), framedReference(0.5, "half")), 30.0);
}

TEST_F(KyVideoEffectTest, TwoEffectsChainTheFirstOnesPictureIntoTheSecond) {
    KyMediaTrackImpl* t = track(picture);
    ASSERT_NE(t, nullptr);
    // The two durations differ on purpose: 10 s for the first and 4 s for the second, so one
    // session shows both the chained and the single state. Both templates have the same blue
    // ground, so the nested frames merge into one, and framedReference can stand for the chain
    // with the product of the scales, 0.5 * 0.5 = 0.25.
    KyWYVideoEffect* first =
        t->addVideoEffect(templatetest::videoEffect(dir, "a", 200, 200, 0, 0.5), 10.0, -1, nullptr);
    KyWYVideoEffect* second =
        t->addVideoEffect(templatetest::videoEffect(dir, "b", 200, 200, 0, 0.5), 4.0, -1, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both at 2 s: the picture at a quarter, inside a blue frame inside the blue ground.
    EXPECT_GE(kytest::psnr(frameAt(50), framedReference(0.25, "quarter")), 30.0);
    // At 6 s only the first covers the time.
    EXPECT_GE(kytest::psnr(frameAt(150), framedReference(0.5, "half")), 30.0);
}

// One combination of track size, template size and adaptation setting, with the scales expected
// from it. The layer scale belongs to the template's layer on the track, the adapter scale to the
// track's picture inside the adapter composition.
struct AdaptCase {
    int trackWidth, trackHeight, templateWidth, templateHeight, sizeAdapt;
    float layerScaleX, layerScaleY;
    float adapterScale;  // 0: bound directly, no adapter
};

class KyVideoEffectAdaptTest : public KyVideoEffectTest, public ::testing::WithParamInterface<AdaptCase> {};

TEST_P(KyVideoEffectAdaptTest, SizeAdaptationScalesTheLayerAndTheAdapter) {
    const AdaptCase c = GetParam();
    const std::string path = dir.file("track.png");
    // A plain colour is enough here, since the test reads sizes and scales and compares no pixels.
    edittest::run("convert -size " + std::to_string(c.trackWidth) + "x" + std::to_string(c.trackHeight) +
                  " xc:red PNG24:'" + path + "'");
    KyMediaTrackImpl* t = track(path);
    ASSERT_NE(t, nullptr);
    // The expected scales are worked out from the track's size, so the test stops here if the
    // track did not take the size of its picture.
    ASSERT_EQ(t->trackWidth(), c.trackWidth);
    auto* effect = static_cast<KyVideoEffectImpl*>(t->addVideoEffect(
        templatetest::videoEffect(dir, "adapt", c.templateWidth, c.templateHeight, c.sizeAdapt), 10.0, -1, nullptr));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->sizeAdapt(), c.sizeAdapt) << "the template's setting";
    const KyTemplateEffectRender::RenderData* data = effect->templateRender().shownRender();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->inputSource, nullptr);
    EXPECT_NEAR(data->layer->getScale(0).x, c.layerScaleX, 1e-3);
    EXPECT_NEAR(data->layer->getScale(0).y, c.layerScaleY, 1e-3);
    // The last name in compNames tells the two ways of binding apart: it is the adapter
    // composition where one was made, and the template's main composition otherwise.
    RenderComp* last = render()->comp(data->compNames.back());
    ASSERT_NE(last, nullptr);
    if (c.adapterScale > 0.0f) {
        ASSERT_NE(last, data->mainComp) << "an adapter composition";
        ASSERT_EQ(last->layers().size(), 1u);
        EXPECT_NEAR(last->layers()[0]->getScale(0).x, c.adapterScale, 1e-4);
        EXPECT_NEAR(last->layers()[0]->getScale(0).y, c.adapterScale, 1e-4);
        // With an adapter the input source keeps the track's width and the adapter's single layer
        // does the scaling. Bound directly, as in the other branch, the source itself has the
        // template's width.
        EXPECT_EQ(data->inputSource->width(false), c.trackWidth);
    } else {
        EXPECT_EQ(last, data->mainComp) << "bound directly";
        EXPECT_EQ(data->inputSource->width(false), c.templateWidth);
    }
    // The first frame finds the track's size changed and lays the effect out again: the size
    // adaptation's scale stays.
    frameAt(1);
    EXPECT_NEAR(data->layer->getScale(0).x, c.layerScaleX, 1e-3);
    EXPECT_NEAR(data->layer->getScale(0).y, c.layerScaleY, 1e-3);
}

// With adaptation the layer takes the larger of the two track to template ratios, so that it
// covers the track: max(1080 / 1920, 1920 / 1080) = 1.7778. The adapter takes the smaller of the
// inverse ratios, so that the picture fits the slot: 0.5625. At 540 x 960 the proportions match,
// so the layer scales by 2 and no adapter is needed. Without adaptation each axis is stretched on
// its own, 0.5625 across and 1.7778 down.
INSTANTIATE_TEST_SUITE_P(Sizes, KyVideoEffectAdaptTest,
                         ::testing::Values(AdaptCase{1080, 1920, 1920, 1080, 1, 1.7778f, 1.7778f, 0.5625f},
                                           AdaptCase{1080, 1920, 540, 960, 1, 2.0f, 2.0f, 0.0f},
                                           AdaptCase{1080, 1920, 1920, 1080, 0, 0.5625f, 1.7778f, 0.0f}));

// Counts the compositions and sources at three points: before the track exists, with two effects
// on it, and after one effect and then the whole track are gone. The project document is saved and
// loaded in between, while one effect is left.
TEST_F(KyVideoEffectTest, RegistrationsReturnToTheirBaselineAndTheDocumentKeepsEffects) {
    // A frame is drawn before counting, so that whatever the session registers for its first frame
    // belongs to the baseline.
    frameAt(0);
    const size_t comps = render()->allComps().size();
    const size_t sources = render()->allSources().size();
    KyMediaTrackImpl* t = track(picture);
    ASSERT_NE(t, nullptr);
    // A 300 x 200 template on a square 200 x 200 track differs in proportions, so with adaptation
    // on each of the two effects needs an adapter beside its main composition. That is where the
    // two names expected below come from.
    auto* effect = static_cast<KyVideoEffectImpl*>(
        t->addVideoEffect(templatetest::videoEffect(dir, "keep", 300, 200, 1), 10.0, -1, nullptr));
    auto* removed = static_cast<KyVideoEffectImpl*>(
        t->addVideoEffect(templatetest::videoEffect(dir, "drop", 300, 200, 1), 10.0, -1, nullptr));
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(removed, nullptr);
    frameAt(1);
    frameAt(1);
    // Names and keys are copied while the effect is still on the track, because they are compared
    // after removeVideoEffect, when the pointer must no longer be used.
    const std::vector<std::string> names = removed->templateRender().shownRender()->compNames;
    const std::vector<std::string> keys = removed->templateRender().shownRender()->sourceKeys;
    EXPECT_EQ(names.size(), 2u) << "the template's and the adapter";
    const size_t compsWithBoth = render()->allComps().size();
    const size_t sourcesWithBoth = render()->allSources().size();
    ASSERT_TRUE(t->removeVideoEffect(removed->uuid()));
    frameAt(2);
    for (const std::string& k : keys) EXPECT_EQ(render()->source(k), nullptr) << k;
    // The count must fall by exactly what the removed effect had registered. A smaller drop would
    // be a leak, a larger one would mean that the remaining effect lost something.
    EXPECT_EQ(render()->allComps().size(), compsWithBoth - names.size());
    EXPECT_EQ(render()->allSources().size(), sourcesWithBoth - keys.size());

    const std::string json = session->toJson();
    EXPECT_NE(json.find("\"v_eff\""), std::string::npos);
    EXPECT_NE(json.find("\"s_adapt\":1"), std::string::npos);
    auto loaded = edittest::newSession(kSize, kSize, 25, false);
    ASSERT_TRUE(loaded->loadFromJson(json));
    KyMediaTrackImpl* reloaded = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(reloaded, nullptr);
    std::vector<KyWYVideoEffect*> list;
    reloaded->getVideoEffects(list);
    // Only the kept effect may come back: the other was removed before the save.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(static_cast<KyVideoEffectImpl*>(list[0])->sizeAdapt(), 1);
    EXPECT_EQ(list[0]->uuid(), effect->uuid());

    // Deleting the track has to take its remaining effect along. The counts are compared with
    // those from before the track was added, so both the track's and the effect's registrations
    // must be gone.
    session->deleteTrack(t->trackId());
    frameAt(3);
    frameAt(4);
    EXPECT_EQ(render()->allComps().size(), comps);
    EXPECT_EQ(render()->allSources().size(), sources);
}

TEST_F(KyVideoEffectTest, UnusableTemplateLogsAndTheNextFrameStillDraws) {
    KyMediaTrackImpl* t = track(picture);
    ASSERT_NE(t, nullptr);
    // Writes a regular folder first, then replaces its config.json with one whose main composition
    // cannot be found.
    const std::string folder = templatetest::writeTemplate(dir, "nomain", 3, 200, 200, 50, "", "");
    // The main composition is named but not among "comps".
    kytest::writeText(folder + "/config.json",
                      R"({"version":"2.4.0","type":1,"mod_type":3,"uuid":"nomain","size":[200,200],"fps":25,)"
                      R"("duration":50,"main":"main","assets":[],"comps":[{"name":"other","size":[200,200],)"
                      R"("fps":25,"duration":50,"layers":[]}]})");
    // Taken after the track was added, so that a difference below can come only from the failed
    // effect.
    const size_t comps = render()->allComps().size();
    KyWYVideoEffect* effect = nullptr;
    const std::string log = kytest::captureLog(
        [&]() { effect = t->addVideoEffect(KyWYResource(KyWYResourceTypeVideoEffect, folder), 10.0, -1, nullptr); });
    EXPECT_NE(log.find("video effect template error"), std::string::npos) << log;
    // Adding still returns an effect: a template that cannot be used shows up in the log, not as a
    // null result.
    ASSERT_NE(effect, nullptr);
    // The composition that the template does hold must not stay registered when its main one is
    // missing.
    EXPECT_EQ(render()->comp("other"), nullptr);
    EXPECT_LE(render()->allComps().size(), comps + 1) << "at most the track's effect composition";
    // The track must look as if it had no effect. The picture is drawn at its own size, without
    // resampling, so the limit can be stricter than the 30 dB of the scaled tests.
    EXPECT_GE(kytest::psnr(frameAt(3), kytest::magickRGBA(picture)), 40.0);
}

// A portrait track under a landscape template that adapts: the picture is fitted into the slot
// (x 1.125) and the template covers the track (x 0.889), so the track shows its own picture again.
TEST_F(KyVideoEffectTest, AdaptedPictureIsDrawnThroughTheAdapter) {
    const std::string path = dir.file("portrait.png");
    // The disc sits off the centre, so a shifted or flipped picture would not match.
    edittest::run(
        "convert -size 90x160 gradient:'#F02010'-'#1040E0' -fill '#30C050' -draw 'circle 40,50 40,70' "
        "PNG24:'" +
        path + "'");
    KyMediaTrackImpl* t = track(path);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->addVideoEffect(templatetest::videoEffect(dir, "wide", 320, 180, 1), 10.0, -1, nullptr), nullptr);
    const std::vector<uint8_t> out = frameAt(2);
    std::vector<uint8_t> box;
    // Cuts the track's own area out of the frame, four bytes a pixel. A 90 x 160 picture centred
    // in 200 x 200 spans columns 55 to 144, from (200 - 90) / 2, and rows 20 to 179, from (200 -
    // 160) / 2. The cut thus has the same size as the reference.
    for (int y = 20; y < 180; ++y)
        box.insert(box.end(), out.begin() + (y * kSize + 55) * 4, out.begin() + (y * kSize + 145) * 4);
    const std::vector<uint8_t> reference = kytest::magickRGBA(path);
    // The picture is resampled twice, up by 1.125 and down by 0.889, which softens its edges,
    // hence the lower limit.
    EXPECT_GE(kytest::psnr(box, reference), 25.0);
}

// The package gives its own timing (from the track's start, looped) when the effect is added; the
// host then times it over the whole track, stretched. A load used to take the package's timing
// again: the effect was missing where it had been drawn and the next save wrote the package's.
TEST_F(KyVideoEffectTest, AProjectsOwnTimingWinsOverThePackagesOnLoad) {
    KyMediaTrackImpl* t = track(picture);
    ASSERT_NE(t, nullptr);
    KyWYVideoEffect* effect = t->addVideoEffect(
        templatetest::videoEffect(dir, "timed", 200, 200, 0, 0.5, R"(,"follow_type":1,"time_extend":1)"), 0.5, -1,
        nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->followType(), KyWYEffectTimeFollowBegin) << "the package's own when added";
    // Both values must differ from the package's, otherwise a load that took the package's timing
    // again would go unnoticed.
    effect->setEffectFollowType(KyWYEffectTimeFollowWhole);
    effect->setEffectExtendType(KyWYEffectTimeExtendOnce);
    const std::string json = session->toJson();
    // Whole and once are each written as 3, where the package says 1 for both of its members.
    ASSERT_NE(json.find(R"("fo_type":3,"ext_type":3)"), std::string::npos) << json;
    auto loaded = edittest::newSession(kSize, kSize, 25, false);
    ASSERT_TRUE(loaded->loadFromJson(json));
    KyMediaTrackImpl* reloaded = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(reloaded, nullptr);
    std::vector<KyWYVideoEffect*> list;
    reloaded->getVideoEffects(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->followType(), KyWYEffectTimeFollowWhole);
    EXPECT_EQ(list[0]->extendType(), KyWYEffectTimeExtendOnce);
    // Saving the loaded session must give the same text, so a load followed by a save changes
    // nothing in the project.
    EXPECT_EQ(loaded->toJson(), json);
    // Drawn where the saved session draws it: past the package's half second too.
    for (int64_t frame : {2, 15, 22}) {
        const std::vector<uint8_t> before = frameAt(frame);
        const std::vector<uint8_t> after = edittest::drawnFrame(*loaded, frame, kSize, kSize);
        EXPECT_GE(kytest::psnr(before, after), 45.0) << "frame " << frame;
    }
}
