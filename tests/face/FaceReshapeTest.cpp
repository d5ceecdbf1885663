/*
 * Compares the two reshape effects, the 468-point one fed by the landmark graph and the 68-point
 * one fed by the host, with a reference model of the warp. The input is a ramp whose colours
 * encode position, so an output pixel tells where it was sampled from, and compareWithModel sets
 * that against the model's answer. The other tests cover which faces are kept, which of those are
 * drawn, and what a clone carries over. Tests that use the library load it before they make the
 * layer.
 */
#include "face/FaceReshape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "face/FaceReshapeEffect.h"
#include "face/FaceStandIn.h"
#include "face/FaceWarpReference.h"

using namespace Orrin::Core;
using namespace kytest;
using namespace kytest::facewarp;

namespace {

constexpr int kSide = 256;

class FaceReshapeTest : public FaceEffectTest {
protected:
    // The share of pixels whose decoded ramp sample lies within 1 px of the model's, and whether
    // every pixel that far(p) calls far is exactly the input's.
    void compareWithModel(const Picture& out, const Picture& ramp, const std::vector<std::vector<double>>& faces,
                          const Layout& layout, const Strengths& s, double eyeStrength,
                          const std::function<bool(V)>& far) {
        int close = 0, farCount = 0, farChanged = 0;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const V p0{x + 0.5, y + 0.5};
                V p = warp(p0, faces, layout, s, eyeStrength);
                // A warp can point outside the picture, where the nearest edge pixel is what gets
                // sampled; the model is held to the outermost pixel centres, 0.5 and 255.5, to
                // match.
                p.x = std::clamp(p.x, 0.5, kSide - 0.5);
                p.y = std::clamp(p.y, 0.5, kSide - 0.5);
                const size_t at = (static_cast<size_t>(y) * kSide + x) * 4;
                // Turns the pixel's colour back into the ramp position it came from; the tolerance
                // of 1 px is applied to x and y separately.
                const Point got = rampSource(&out[at], kSide, kSide);
                if (std::abs(got.x - p.x) <= 1.0 && std::abs(got.y - p.y) <= 1.0) ++close;
                if (far(p0)) {
                    ++farCount;
                    // Outside the warps the comparison is exact in all four channels, so even a
                    // resampling that shifts a value by one step is noticed.
                    for (int c = 0; c < 4; ++c) farChanged += out[at + c] != ramp[at + c];
                }
            }
        }
        // Of 65536 pixels at least 64881 must agree, which leaves room for 655 that do not.
        EXPECT_GE(close, 0.99 * kSide * kSide) << "pixels within 1 px of the model";
        // Keeps the next check meaningful: a predicate that called hardly any pixel far would pass
        // it with nothing compared.
        EXPECT_GT(farCount, 1000);
        EXPECT_EQ(farChanged, 0);
    }
};

TEST_F(FaceReshapeTest, SlimAndEyesOnTheStandInFaceFollowTheWarpModel) {
    ASSERT_TRUE(loadStandIn());
    const Picture ramp = uvRamp(kSide, kSide);
    makeFaceLayer(kSide, kSide, ramp, 1);
    ASSERT_NE(mSource->faceLandmarkGraph(), 0);
    FaceReshape effect(&layer());
    effect.updateFaceSlimStrength(1.0f);
    effect.updateEyeEnlargeStrength(0.5f);
    const Picture out = drawEffect(effect, texture(ramp, kSide, kSide));
    ASSERT_EQ(effect.faces().size(), 1u);
    const std::vector<std::vector<double>> faces = standInFaces(kSide, kSide);
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(faces[0].size(), 936u);
    Strengths s;
    s.slim = 1.0;
    s.eye = 0.5;
    // Only the face lift (cheeks within d, jaw within 0.8 d) and the eyes (0.33 d) move anything.
    const FaceWarpEffect::FaceInfo& face = effect.faces()[0];
    const double d = face.eyeDistance;
    auto L = [&](int k) { return V{faces[0][2 * k], faces[0][2 * k + 1]}; };
    const V el{face.leftEyeCenter.x, face.leftEyeCenter.y}, er{face.rightEyeCenter.x, face.rightEyeCenter.y};
    // The radii are a little wider than those of the warps, 1.02 for 1, 0.82 for 0.8 and 0.4 for
    // 0.33, so pixels at the rim of a warp are not demanded to be untouched. With d = 50 a cheek's
    // warp ends at 50 px and far begins beyond 51.
    auto far = [&](V p) {
        return dist(p, L(93)) > 1.02 * d && dist(p, L(323)) > 1.02 * d && dist(p, L(136)) > 0.82 * d &&
               dist(p, L(365)) > 0.82 * d && dist(p, el) > 0.4 * d && dist(p, er) > 0.4 * d;
    };
    compareWithModel(out, ramp, faces, kMesh468, s, 0.5, far);
    // The warp moved pixels: the face is slimmer than the input.
    EXPECT_GT(meanAbsDifference(out, ramp, kSide, kSide, [](int, int) { return true; }), 0.1);
}

TEST_F(FaceReshapeTest, TwoFacesAreWarpedInTurnAndAThirdIsLeftOut) {
    ASSERT_TRUE(loadStandIn());
    const Picture ramp = uvRamp(kSide, kSide);
    makeFaceLayer(kSide, kSide, ramp, 3);
    FaceReshape effect(&layer());
    effect.updateEyeEnlargeStrength(1.0f);
    effect.updateForeHeadStrength(1.0f);
    effect.updateMouthAdjustStrength(-0.5f);
    const Picture out = drawEffect(effect, texture(ramp, kSide, kSide));
    ASSERT_EQ(effect.faces().size(), 3u);
    // The effect keeps the three faces it was given but draws two, so faces() and drawnFaces() are
    // not interchangeable.
    EXPECT_EQ(effect.drawnFaces().size(), 2u);
    std::vector<std::vector<double>> faces = standInFaces(kSide, kSide);
    ASSERT_EQ(faces.size(), 3u);
    // The model gets the first two faces only and so predicts no movement from the third.
    faces.pop_back();
    Strengths s;
    s.eye = 1.0;
    s.forehead = 1.0;
    s.mouth = -0.5;
    // The third face (right third of the picture) keeps its pixels.
    auto far = [](V p) { return p.x > kSide * 0.75; };
    compareWithModel(out, ramp, faces, kMesh468, s, 1.0, far);
}

TEST_F(FaceReshapeTest, AllStrengthsZeroMagnifyOnlyATraceInsideTheEyes) {
    ASSERT_TRUE(loadStandIn());
    const Picture ramp = uvRamp(kSide, kSide);
    makeFaceLayer(kSide, kSide, ramp, 1);
    FaceReshape effect(&layer());
    // No strength is set, so what is drawn comes from the effect's defaults.
    const Picture out = drawEffect(effect, texture(ramp, kSide, kSide));
    const std::vector<std::vector<double>> faces = standInFaces(kSide, kSide);
    // The eye strength 0 is drawn as 0.01; below the eyes nothing moves.
    compareWithModel(out, ramp, faces, kMesh468, Strengths(), 0.01, [](V p) { return p.y > 150; });
}

// A 68-point face on a 256 canvas whose mouth is as wide (0.6 of its half width) as it is high:
// the ellipse distance meets equal axes.
std::vector<float> roundMouthFace() {
    std::vector<float> f(136);
    // The step 0.0924 is about a 68th of a full turn, so the points go round the ring once. The
    // calls below then overwrite the ones that matter.
    for (int k = 0; k < 68; ++k) {  // points no step reads: a ring
        f[2 * k] = 128.0f + 90.0f * std::cos(k * 0.0924f);
        f[2 * k + 1] = 128.0f + 110.0f * std::sin(k * 0.0924f);
    }
    // Writes point k in place. The mouth corners at x 78 and 178 give a half width of 50, and 0.6
    // of that is 30; the lips at y 150 and 210 give a half height of 30 too.
    auto set = [&](int k, float x, float y) { f[2 * k] = x, f[2 * k + 1] = y; };
    set(36, 70, 100), set(39, 110, 100), set(42, 146, 100), set(45, 186, 100);  // eyes
    set(48, 78, 180), set(54, 178, 180), set(51, 128, 150), set(57, 128, 210);  // mouth: 0.6 * 50 = 30
    set(31, 112, 150), set(35, 144, 150), set(30, 128, 140), set(33, 128, 152), set(29, 128, 115);
    set(28, 128, 105), set(2, 50, 150), set(14, 206, 150), set(5, 70, 200), set(11, 186, 200);
    set(6, 95, 225), set(10, 161, 225), set(8, 128, 240), set(19, 85, 80), set(24, 171, 80);
    set(0, 40, 90), set(16, 216, 90);
    return f;
}

TEST_F(FaceReshapeTest, SixtyEightPointFacesFollowTheModelAlsoWithARoundMouth) {
    const Picture ramp = uvRamp(kSide, kSide);
    makeLayer(kSide, kSide);
    FaceReshapeEffect effect(&layer());
    const std::vector<float> face = roundMouthFace();
    effect.addFace(face.data(), face.size());
    effect.updateMouthAdjustStrength(1.0f);
    effect.updateNoseWidthStrength(0.5f);
    effect.updateChinChangeStrength(1.0f);
    const Picture out = drawEffect(effect, texture(ramp, kSide, kSide));
    std::vector<double> model(face.begin(), face.end());
    Strengths s;
    s.mouth = 1.0;
    s.noseWidth = 0.5;
    s.chin = 1.0;
    // The eye strength passed is 0 here, while the 468-point effect at zero strength is modelled
    // with 0.01. The far zone, the top 40 rows, lies well above the highest fixed point at y = 80.
    compareWithModel(out, ramp, {model}, kPoints68, s, 0.0, [](V p) { return p.y < 40; });
    // Faces stay until cleared; a flipped input is warped at the same place and comes out upright.
    const Picture again = drawEffect(effect, texture(ramp, kSide, kSide));
    // An unchanged second draw shows that the points are not altered or added again by drawing.
    EXPECT_EQ(again, out);
    EXPECT_EQ(drawEffect(effect, texture(ramp, kSide, kSide, true)), out);
    effect.clearFaces();
    // The strengths are still set, so it is the lack of faces alone that brings the input back.
    EXPECT_EQ(drawEffect(effect, texture(ramp, kSide, kSide)), ramp);
}

TEST_F(FaceReshapeTest, FacesWithTooFewPointsAreSkipped) {
    const Picture ramp = uvRamp(kSide, kSide);
    makeLayer(kSide, kSide);
    FaceReshapeEffect old(&layer());
    const std::vector<float> shortFace(40, 128.0f);  // 20 points: the warp reads up to point 57
    old.addFace(shortFace.data(), shortFace.size());
    old.updateMouthAdjustStrength(1.0f);
    // The 68-point effect accepts the short face into its list and leaves it out later, when it
    // picks the faces to draw; the 468-point effect below refuses it on adding.
    ASSERT_EQ(old.faces().size(), 1u);
    EXPECT_TRUE(old.drawnFaces().empty());
    EXPECT_EQ(drawEffect(old, texture(ramp, kSide, kSide)), ramp);
    // The 468-point effect takes nothing but 936 values.
    FaceReshape mesh(&layer());
    mesh.addFace(shortFace.data(), shortFace.size());
    EXPECT_TRUE(mesh.faces().empty());
}

TEST_F(FaceReshapeTest, ShortOrNullFacesFromTheLibraryAreLeftOut) {
    ASSERT_TRUE(loadStandIn());
    const Picture ramp = uvRamp(kSide, kSide);
    makeFaceLayer(kSide, kSide, ramp, 2);
    auto setPoints = standInControl<void (*)(int)>("ky_standin_setPointCount");
    auto setNull = standInControl<void (*)(int)>("ky_standin_setNullFace");
    ASSERT_NE(setPoints, nullptr);
    ASSERT_NE(setNull, nullptr);
    FaceReshape effect(&layer());
    // With a strength of 1 a face that slipped through would visibly move pixels, so the equality
    // with the ramp below means something.
    effect.updateFaceSlimStrength(1.0f);
    setPoints(68);
    // The faces are fetched anew at each draw: the same effect has none with 68 points and finds
    // one again after the settings change below.
    EXPECT_EQ(drawEffect(effect, texture(ramp, kSide, kSide)), ramp);
    EXPECT_TRUE(effect.faces().empty());
    setPoints(468);
    setNull(0);
    // The picture is not needed; the draw is made to refresh faces(). Face 0 is null now, so the
    // one left must be the second.
    drawEffect(effect, texture(ramp, kSide, kSide));
    ASSERT_EQ(effect.faces().size(), 1u);
    EXPECT_GT(effect.faces()[0].getLandmark(4).x, kSide / 2.0f);  // the second face, right half
}

TEST_F(FaceReshapeTest, ClonesKeepStrengthsButNoFaces) {
    makeLayer(32, 32);
    // The caller owns the raw pointer it gets and deletes it below; the clone is a separate object
    // with its own owner.
    RenderEffect* made = RenderEffectManager::createEffect("WY_Face_ReShape_Mediapipe", &layer());
    ASSERT_NE(dynamic_cast<FaceReshape*>(made), nullptr);
    auto* reshape = static_cast<FaceReshape*>(made);
    reshape->updateNoseWidthStrength(-0.5f);
    // 936 values are accepted as a full face, so the source really has one to lose when it is
    // cloned.
    std::vector<float> face(936, 4.0f);
    reshape->addFace(face.data(), face.size());
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(made, &layer()));
    auto* cloned = dynamic_cast<FaceReshape*>(copy.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_FLOAT_EQ(cloned->noseWidthStrength(), -0.5f);
    EXPECT_TRUE(cloned->faces().empty());
    delete made;
    std::unique_ptr<RenderEffect> old(RenderEffectManager::createEffect("WY_Face_ReShape", &layer()));
    // The two registered names differ by a suffix but make different classes, so each is checked
    // for its own type.
    EXPECT_NE(dynamic_cast<FaceReshapeEffect*>(old.get()), nullptr);
    EXPECT_EQ(old->matchName(), "WY_Face_ReShape");
}

}  // namespace
