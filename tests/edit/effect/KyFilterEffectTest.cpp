// Filters on a track: the template drawn over the track picture (ImageMagick's negation as the
// reference), alpha, chaining in list order, the template clock, the release of everything a
// filter registered, an unusable template, and the project document.
#include <gtest/gtest.h>

#include <algorithm>

#include "EffectTestUtil.h"
#include "TemplateEffectTestUtil.h"
#include "comp/RenderComp.h"
#include "edit/KyMediaTrackImpl.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyFilterEffectComp.h"
#include "edit/effect/KyFilterEffectImpl.h"
#include "edit/effect/KyFilterManager.h"
#include "support/LogCapture.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

// Test bodies are members of classes derived from the fixture, so kSize inside them finds the
// inherited member before this one. The attribute keeps the compiler from warning that this
// constant is unused.
[[maybe_unused]] constexpr int kSize = templatetest::PictureSessionTest::kSize;

class KyFilterEffectTest : public templatetest::PictureSessionTest {
protected:
    // Each call makes another 10-second track of the same picture in the session, which is how a
    // test gets a second track. The session deletes it, not the caller.
    KyMediaTrackImpl* pictureTrack() { return edittest::groupedMediaTrack(*session, picture, 10.0); }
};

}  // namespace

TEST_F(KyFilterEffectTest, InvertingTemplateMatchesImageMagickNegation) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    // Starting from a failure code proves that addFilter writes the success itself. The refusal
    // tests start from success for the same reason.
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    KyWYFilterEffect* filter = track->addFilter(templatetest::invertFilter(dir), 10.0, -1, &error);
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_EQ(filter->type(), KyWYEffectTypeFilter);
    EXPECT_DOUBLE_EQ(filter->duration(), 10.0);

    const std::vector<uint8_t> out = frameAt(10);
    const std::vector<uint8_t> reference = kytest::magickRGBA(picture, "-negate");
    const double db = kytest::psnr(out, reference);
    EXPECT_GE(db, 35.0) << "against convert -negate";
}

TEST_F(KyFilterEffectTest, AlphaZeroHandsTheSourceTextureOnUntouched) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    KyWYFilterEffect* filter = track->addFilter(templatetest::invertFilter(dir), 10.0, -1, nullptr);
    ASSERT_NE(filter, nullptr);
    // Alpha is clamped to 0..1, so -0.5 becomes 0. At 0 the filter counts as not visible, although
    // 1.0 is inside its window of 10 seconds.
    filter->setAlpha(-0.5f);
    EXPECT_EQ(filter->getAlpha(), 0.0f);
    EXPECT_FALSE(static_cast<KyFilterEffectImpl*>(filter)->visibleAtTime(1.0));

    const std::vector<uint8_t> out = frameAt(10);
    // The manager is looked at only after a frame was drawn, since drawing is what gives it a
    // source texture. With no visible filter the output is that same texture by id, not a copy of
    // it.
    KyFilterManager* manager = track->existingFilterManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_NE(manager->sourceTexture().id, 0u);
    EXPECT_EQ(manager->getOutputTexture().id, manager->sourceTexture().id);
    EXPECT_EQ(manager->inputLayer(), nullptr) << "nothing was rendered";
    EXPECT_GE(kytest::psnr(out, kytest::magickRGBA(picture)), 40.0);

    // 3.0 is clamped to 1, and the filter draws again on the next frame without being added anew.
    filter->setAlpha(3.0f);
    EXPECT_EQ(filter->getAlpha(), 1.0f);
    EXPECT_GE(kytest::psnr(frameAt(11), kytest::magickRGBA(picture, "-negate")), 35.0);
}

// Invert then halve gives (255 - x) / 2; halve then invert gives 255 - x / 2.
TEST_F(KyFilterEffectTest, TwoFiltersChainInListOrderInOneDrawing) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    KyWYFilterEffect* invert = track->addFilter(templatetest::invertFilter(dir), 10.0, -1, nullptr);
    KyWYFilterEffect* halve = track->addFilter(templatetest::halveFilter(dir), 10.0, -1, nullptr);
    ASSERT_NE(invert, nullptr);
    ASSERT_NE(halve, nullptr);
    std::vector<KyWYFilterEffect*> list{nullptr};
    track->getFilters(list);
    ASSERT_EQ(list, (std::vector<KyWYFilterEffect*>{nullptr, invert, halve})) << "appended after what was there";

    const std::vector<uint8_t> source = kytest::magickRGBA(picture);
    // Only the colour bytes change; every fourth byte is alpha and stays. The two orders are far
    // apart, so a swapped chain cannot pass: a source value of 100 gives (255 - 100) / 2 = 77
    // here, and 255 - 50 = 205 in the reverse order below.
    std::vector<uint8_t> expected = source;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 4 != 3) expected[i] = static_cast<uint8_t>((255 - source[i]) / 2);
    }
    EXPECT_GE(kytest::psnr(frameAt(5), expected), 35.0);
    KyFilterManager* manager = track->existingFilterManager();
    EXPECT_EQ(manager->getOutputTexture().id, track->getEffectTempTexture().id) << "one stage result";

    // The same pair the other way round.
    ASSERT_TRUE(track->removeFilter(halve->uuid()));
    // Index 0 puts the new filter before invert, which has stayed in the list. The list is cleared
    // below because getFilters appends to what the vector holds.
    KyWYFilterEffect* first = track->addFilter(templatetest::halveFilter(dir, "halve2"), 10.0, 0, nullptr);
    ASSERT_NE(first, nullptr);
    list.clear();
    track->getFilters(list);
    ASSERT_EQ(list, (std::vector<KyWYFilterEffect*>{first, invert}));
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % 4 != 3) expected[i] = static_cast<uint8_t>(255 - source[i] / 2);
    }
    EXPECT_GE(kytest::psnr(frameAt(6), expected), 35.0);
}

TEST_F(KyFilterEffectTest, InsertRuleAndRefusals) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    const KyWYResource resource = templatetest::invertFilter(dir);
    KyWYFilterEffect* a = track->addFilter(resource, 1.0, -1, nullptr);
    KyWYFilterEffect* b = track->addFilter(resource, 1.0, -1, nullptr);
    struct Case {
        int index;
        size_t position;
    };
    // With a and b in the list, 0 and 1 insert before an existing entry and 2 is the end. An index
    // past the end, such as 7, and the negative -1 both append, so they land at position 2 as
    // well. Each round removes what it added, so the next one starts from the same two.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 2}, Case{-1, 2}}) {
        KyWYFilterEffect* added = track->addFilter(resource, 1.0, c.index, nullptr);
        std::vector<KyWYFilterEffect*> list;
        track->getFilters(list);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[c.position], added) << "index " << c.index;
        std::vector<KyWYFilterEffect*> rest;
        // Taking the new filter out must leave a and b in their old order, whichever place it went
        // to.
        std::copy_if(list.begin(), list.end(), std::back_inserter(rest), [&](auto* f) { return f != added; });
        EXPECT_EQ(rest, (std::vector<KyWYFilterEffect*>{a, b}));
        ASSERT_TRUE(track->removeFilter(added->uuid()));
    }
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    // Two different refusals: an empty resource is invalid in itself, while the picture is usable
    // but of a type that is not a filter.
    EXPECT_EQ(track->addFilter(KyWYResource(), 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_EQ(track->addFilter(KyWYResource(KyWYResourceTypeMediaFile, picture), 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    EXPECT_FALSE(track->removeFilter("absent"));
    EXPECT_EQ(track->getFilter("absent"), nullptr);

    // The resource is the one accepted above, so the refusal comes from the kind of track, and
    // nothing is left in its list.
    auto* text = session->createTextTrack(3.0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->addFilter(resource, 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
    EXPECT_EQ(text->numFilters(), 0);
}

// The template clock by extend type (template of 2 s).
TEST_F(KyFilterEffectTest, TemplateClockFollowsTheExtendType) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    auto* filter =
        static_cast<KyFilterEffectImpl*>(track->addFilter(templatetest::invertFilter(dir), 4.0, -1, nullptr));
    ASSERT_NE(filter, nullptr);
    // The clock is fetched once and kept, while the extend type and speed are changed on the
    // filter. The results show that it works from the filter's current settings each time it is
    // set.
    auto* clock = dynamic_cast<KyFilterEffectComp*>(filter->getCurrentRender());
    ASSERT_NE(clock, nullptr);
    EXPECT_DOUBLE_EQ(clock->duration(), 2.0);
    struct Case {
        int extend;
        float speed;
        double t;
        double expected;
    };
    // With D = 2 for the template and 4 for the filter: type 1 loops, 5 mod 2 = 1 and 4 mod 2 = 0;
    // type 2 stretches, 1 x 2 / 4 = 0.5; type 0 loops at the filter's speed, 1.5 x 2 = 3 and 3 mod
    // 2 = 1; type 3 passes 1.2 through.
    for (const Case& c : {Case{1, 1.0f, 5.0, 1.0}, Case{2, 1.0f, 1.0, 0.5}, Case{0, 2.0f, 1.5, 1.0},
                          Case{3, 1.0f, 1.2, 1.2}, Case{1, 1.0f, 4.0, 0.0}}) {
        filter->setEffectExtendType(c.extend);
        filter->setSpeed(c.speed);
        clock->setCurrentCompTime(Orrin::Core::TimeUnit(c.t, 25.0));
        EXPECT_NEAR(clock->currentLocalTime().seconds(), c.expected, 1e-6) << "extend " << c.extend << " t " << c.t;
    }
    // An unknown extend type gives no template time, which the clock reports by returning false.
    filter->setEffectExtendType(9);
    EXPECT_FALSE(clock->setCurrentCompTime(Orrin::Core::TimeUnit(1.0, 25.0)));
}

// Everything a filter registered goes when it is removed, and everything the track's filters
// registered goes with the track.
TEST_F(KyFilterEffectTest, RegistrationsReturnToTheirBaseline) {
    // A frame is drawn before counting so that what the session registers for its own drawing is
    // already part of the baseline.
    frameAt(0);
    const size_t comps = render()->allComps().size();
    const size_t sources = render()->allSources().size();

    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    auto* kept = static_cast<KyFilterEffectImpl*>(track->addFilter(templatetest::invertFilter(dir), 10.0, -1, nullptr));
    auto* removed =
        static_cast<KyFilterEffectImpl*>(track->addFilter(templatetest::halveFilter(dir), 10.0, -1, nullptr));
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(removed, nullptr);
    frameAt(1);
    frameAt(1);  // what the first frame's size change queued has gone
    const auto* data = removed->templateRender().shownRender();
    ASSERT_NE(data, nullptr);
    // Copied by value, because data is reached through the filter that is about to be removed and
    // must not be read after that.
    const std::vector<std::string> names = data->compNames;
    const std::vector<std::string> keys = data->sourceKeys;
    // Without these two checks the loops after the removal could run over nothing and prove
    // nothing.
    ASSERT_FALSE(names.empty());
    ASSERT_GE(keys.size(), 2u);
    const size_t compsWithBoth = render()->allComps().size();
    const size_t sourcesWithBoth = render()->allSources().size();

    ASSERT_TRUE(track->removeFilter(removed->uuid()));
    frameAt(2);  // the queued deletion runs first
    for (const std::string& n : names) EXPECT_EQ(render()->comp(n), nullptr) << n;
    for (const std::string& k : keys) EXPECT_EQ(render()->source(k), nullptr) << k;
    // The totals drop by exactly what the removed filter had registered, so the registrations of
    // the kept filter are still there.
    EXPECT_EQ(render()->allComps().size(), compsWithBoth - names.size());
    EXPECT_EQ(render()->allSources().size(), sourcesWithBoth - keys.size());

    // The track goes with a filter still on it, and the counts must return to those taken before
    // the track existed. Frames are drawn before counting because deletions are queued until a
    // drawing.
    session->deleteTrack(track->trackId());
    frameAt(3);
    frameAt(4);
    EXPECT_EQ(render()->allComps().size(), comps);
    EXPECT_EQ(render()->allSources().size(), sources);
}

// A template whose Config cannot be used logs the error; the filter keeps its package but draws
// nothing, and the frame shows the track as it is.
TEST_F(KyFilterEffectTest, UnusableTemplateLogsAndTheNextFrameStillDraws) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    // Readable for the package, refused by the template reader: a frame of no width.
    const std::string folder = dir.file("broken");
    kytest::runCommand("mkdir -p '" + folder + "'");
    kytest::writeText(folder + "/config.json",
                      R"({"version":"2.4.0","type":1,"mod_type":2,"uuid":"broken","size":[0,100],"fps":25,)"
                      R"("duration":50,"main":"main","assets":[],"comps":[]})");
    KyWYFilterEffect* filter = nullptr;
    // The log is captured around addFilter alone, so the error has to be reported when the
    // template is loaded and not at the first drawing.
    const std::string log = kytest::captureLog(
        [&]() { filter = track->addFilter(KyWYResource(KyWYResourceTypeFilter, folder), 10.0, -1, nullptr); });
    EXPECT_NE(log.find("filter template error"), std::string::npos) << log;
    ASSERT_NE(filter, nullptr) << "the package counts: the effect is valid";
    EXPECT_TRUE(filter->isValid());
    // A null render layer is what marks the filter as having nothing to draw, even though
    // isValid() is true and it stays in the track's list.
    EXPECT_EQ(static_cast<KyFilterEffectImpl*>(filter)->getRenderLayer(), nullptr);
    EXPECT_GE(kytest::psnr(frameAt(3), kytest::magickRGBA(picture)), 40.0);
}

TEST_F(KyFilterEffectTest, CopiesAndTheProjectDocumentKeepFilters) {
    KyMediaTrackImpl* track = pictureTrack();
    ASSERT_NE(track, nullptr);
    KyWYFilterEffect* filter = track->addFilter(templatetest::invertFilter(dir), 6.0, -1, nullptr);
    ASSERT_NE(filter, nullptr);
    // 0.25 has an exact binary form, so the alpha can be compared with EXPECT_EQ after the copy
    // and after the trip through the document.
    filter->setAlpha(0.25f);
    filter->setStartTime(1.0);

    KyMediaTrackImpl* other = pictureTrack();
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    // The copy gets an id of its own but the same template path, alpha and window; the window is
    // checked on both tracks after loading.
    KyWYFilterEffect* copy = other->addFilterByCopy(filter, -1, &error);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_NE(copy->uuid(), filter->uuid());
    EXPECT_EQ(copy->getAlpha(), 0.25f);
    ASSERT_NE(copy->resource(), nullptr);
    EXPECT_EQ(copy->resource()->resourcePath(), filter->resource()->resourcePath());
    EXPECT_EQ(other->addFilterByCopy(nullptr, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);

    const std::string json = session->toJson();
    EXPECT_NE(json.find("\"f_eff\""), std::string::npos);
    auto loaded = edittest::newSession(kSize, kSize, 25, false);
    ASSERT_TRUE(loaded->loadFromJson(json));
    // The count guards the loop: if no media track had been loaded, its body would check nothing
    // and the test would still pass. Two are expected, one for the original filter and one for the
    // copy.
    int filters = 0;
    for (auto& [id, t] : loaded->tracks()) {
        auto* media = dynamic_cast<KyMediaTrackImpl*>(t);
        if (media == nullptr) continue;
        std::vector<KyWYFilterEffect*> list;
        media->getFilters(list);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->getAlpha(), 0.25f);
        EXPECT_DOUBLE_EQ(list[0]->duration(), 6.0);
        EXPECT_DOUBLE_EQ(list[0]->startTime(), 1.0);
        ASSERT_NE(list[0]->resource(), nullptr);
        ++filters;
    }
    EXPECT_EQ(filters, 2);
}
