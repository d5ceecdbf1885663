// Masks of media tracks on the real GL context: each figure of the public shape cuts the picture
// as ImageMagick's drawing of the same figure does, inverted masks keep the outside, the mask
// transform places the outline, and masks are saved in the project and copied with the track.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "edit/KyMediaTrackImpl.h"
#include "support/PictureUtil.h"

using namespace KyEdit;

namespace {

constexpr int kSize = 400;

struct Figure {
    const char* name;
    void (*draw)(KyWYShape&);
    const char* magick;  // the same outline for ImageMagick's -draw
};

const Figure kFigures[] = {
    {"ellipse", [](KyWYShape& s) { s.ellipse(200.0f, 200.0f, 120.0f, 80.0f); }, "ellipse 200,200 120,80 0,360"},
    {"circle", [](KyWYShape& s) { s.circle(180.0f, 220.0f, 100.0f); }, "circle 180,220 280,220"},
    {"rect", [](KyWYShape& s) { s.rect(60.0f, 100.0f, 250.0f, 150.0f); }, "rectangle 60,100 310,250"},
    {"roundRect", [](KyWYShape& s) { s.roundRect(60.0f, 100.0f, 250.0f, 150.0f, 40.0f); },
     "roundrectangle 60,100 310,250 40,40"},
};

class KyMediaTrackMaskTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        KY_REQUIRE_TOOLS("convert");
        picture = dir.file("gradient.png");
        edittest::run("convert -size 400x400 gradient:yellow-blue '" + picture + "'");
        session = edittest::newSession(kSize, kSize, 30);
        session->setDurationInFrame(30);
        track = edittest::groupedMediaTrack(*session, picture, 1.0);
        ASSERT_NE(track, nullptr);
    }

    std::vector<uint8_t> frame() { return edittest::drawnFrame(*session, 0, kSize, kSize); }

    // The picture multiplied by ImageMagick's drawing of the outline (white inside, black
    // outside); inverted, by its negation.
    std::vector<uint8_t> reference(const std::string& draw, bool inverse = false) {
        const std::string mask =
            "\\( -size 400x400 xc:black -fill white -draw '" + draw + "'" + (inverse ? " -negate" : "") + " \\)";
        return kytest::magickRGBA(picture, mask + " -compose multiply -composite -alpha off");
    }

    static std::vector<uint8_t> pixel(const std::vector<uint8_t>& rgba, int x, int y) {
        const auto at = rgba.begin() + (static_cast<std::ptrdiff_t>(y) * kSize + x) * 4;
        return {at, at + 4};
    }

    kytest::TempDir dir;
    std::string picture;
    std::unique_ptr<KyWYEditManager> session;
    KyMediaTrackImpl* track = nullptr;
};

class KyMediaTrackMaskFigureTest : public KyMediaTrackMaskTest, public ::testing::WithParamInterface<Figure> {};

}  // namespace

TEST_P(KyMediaTrackMaskFigureTest, FigureCutsThePictureAsImageMagickDrawsIt) {
    const Figure& figure = GetParam();
    KyWYShape shape;
    figure.draw(shape);
    track->setMaskShape(shape);
    EXPECT_TRUE(track->hasMask());
    const auto picture = frame();
    EXPECT_GE(kytest::psnr(picture, reference(figure.magick)), 28.0) << figure.name;
    track->setMaskShapeInverse(true);
    EXPECT_GE(kytest::psnr(frame(), reference(figure.magick, true)), 28.0) << figure.name;
}

INSTANTIATE_TEST_SUITE_P(Figures, KyMediaTrackMaskFigureTest, ::testing::ValuesIn(kFigures),
                         [](const ::testing::TestParamInfo<Figure>& info) { return std::string(info.param.name); });

TEST_F(KyMediaTrackMaskTest, EllipseLeavesTheOutsideAtTheBackground) {
    const auto unmasked = frame();
    KyWYShape shape;
    shape.ellipse(200.0f, 200.0f, 120.0f, 80.0f);
    track->setMaskShape(shape);
    const auto masked = frame();
    const std::vector<uint8_t> background{0, 0, 0, 255};
    EXPECT_EQ(pixel(masked, 10, 10), background);
    EXPECT_EQ(pixel(masked, 200, 110), background);  // just above the ellipse
    EXPECT_EQ(pixel(masked, 200, 200), pixel(unmasked, 200, 200));
    EXPECT_EQ(pixel(masked, 300, 200), pixel(unmasked, 300, 200));
    // Removed, the whole picture shows again; the inverse flag stays for the next mask.
    track->setMaskShapeInverse(true);
    track->setMaskTransform(KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, 20.0f, 0.0f});
    track->removeMaskShape();
    EXPECT_FALSE(track->hasMask());
    EXPECT_EQ(track->maskShape(), nullptr);
    EXPECT_TRUE(track->isMaskShapeInverse());
    EXPECT_FLOAT_EQ(track->maskTransform().tx, 0.0f);
    EXPECT_EQ(frame(), unmasked);
}

TEST_F(KyMediaTrackMaskTest, MaskTransformPlacesTheOutline) {
    KyWYShape shape;
    shape.ellipse(200.0f, 200.0f, 120.0f, 80.0f);
    track->setMaskShape(shape);
    frame();  // the still picture's masked frame is kept until the outline's placement changes
    track->setMaskTransform(KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, 50.0f, -30.0f});
    EXPECT_GE(kytest::psnr(frame(), reference("ellipse 250,170 120,80 0,360")), 28.0);
    // Scaled by 0.5 about the origin: the ellipse at (100, 100) with half the radii.
    track->setMaskTransform(KyWYAffine{0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f});
    EXPECT_GE(kytest::psnr(frame(), reference("ellipse 100,100 60,40 0,360")), 28.0);
}

TEST_F(KyMediaTrackMaskTest, ShapeWithoutOutlinesIsNoMask) {
    const auto unmasked = frame();
    track->setMaskShape(KyWYShape());
    EXPECT_EQ(frame(), unmasked);
}

TEST_F(KyMediaTrackMaskTest, MaskIsSavedLoadedAndCopied) {
    KyWYShape shape;
    shape.ellipse(200.0f, 200.0f, 120.0f, 80.0f);
    track->setMaskShape(shape);
    track->setMaskShapeInverse(true);
    track->setMaskTransform(KyWYAffine{1.0f, 0.0f, 0.0f, 1.0f, 50.0f, -30.0f});
    const auto masked = frame();
    const std::string text = session->toJson();
    EXPECT_NE(text.find(R"("mask":{"affine":[1.0,0.0,0.0,1.0,50.0,-30.0],"inverse":true,"shape":[)"), std::string::npos)
        << text;

    auto loaded = edittest::newSession(kSize, kSize, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->hasMask());
    EXPECT_TRUE(copy->isMaskShapeInverse());
    EXPECT_FLOAT_EQ(copy->maskTransform().tx, 50.0f);
    EXPECT_GE(kytest::psnr(edittest::drawnFrame(*loaded, 0, kSize, kSize), masked), 40.0);

    auto* clone = dynamic_cast<KyMediaTrackImpl*>(session->cloneTrack(track));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->trackId(), track->trackId());
    EXPECT_TRUE(clone->hasMask());
    EXPECT_TRUE(clone->isMaskShapeInverse());
    EXPECT_FLOAT_EQ(clone->maskTransform().ty, -30.0f);
    track->setEnable(false);
    session->addGroupAtIndex(-1)->addTrack(clone->trackId(), 0.0);
    EXPECT_GE(kytest::psnr(frame(), masked), 40.0);
}

// Malformed mask and crop members load what they can: missing transform elements stay those of
// the identity, a crop size that is not an integer leaves no crop, an empty shape sets no mask.
TEST_F(KyMediaTrackMaskTest, MalformedMaskAndCropMembersLoadSafely) {
    std::string text = session->toJson();
    const std::string pack = R"("pack":)";
    const size_t at = text.find(pack);
    ASSERT_NE(at, std::string::npos) << text;
    text.insert(at, R"("crop":{"width":100.5,"height":50,"affine":[2.0,"x"]},)"
                    R"("mask":{"affine":[2.0,0.0,0.0],"inverse":true,"shape":[]},)");
    auto loaded = edittest::newSession(kSize, kSize, 30);
    ASSERT_TRUE(loaded->loadFromJson(text));
    KyMediaTrackImpl* copy = edittest::onlyMediaTrack(*loaded);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->hasCrop());
    EXPECT_FLOAT_EQ(copy->cropTransform().a, 2.0f);
    EXPECT_FLOAT_EQ(copy->cropTransform().d, 1.0f);
    EXPECT_FALSE(copy->hasMask());
    EXPECT_TRUE(copy->isMaskShapeInverse());
    EXPECT_FLOAT_EQ(copy->maskTransform().a, 2.0f);
    EXPECT_FLOAT_EQ(copy->maskTransform().d, 1.0f);
    EXPECT_FLOAT_EQ(copy->maskTransform().ty, 0.0f);
}
