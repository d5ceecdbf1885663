/*
 * Checks the static table that creates and clones effects by match name, for known, unknown and
 * newly registered names, then the chain of effects on a layer. In the chain an effect is held
 * once, is cloned when the layer is copied and can enlarge the canvas for the effects after it.
 * Effects come out of the table as raw pointers: the tests add them to a layer, delete them or
 * hold them in a unique_ptr. The table outlives a test, so the registration test uses a name of
 * its own.
 */
#include "comp/RenderEffectManager.h"

#include <gtest/gtest.h>

#include <set>

#include "comp/CompTestUtil.h"
#include "comp/EffectMatchNames.h"
#include "comp/GeneralEffectBase.h"
#include "comp/PassThroughEffect.h"
#include "comp/RenderEffect.h"
#include "support/LogCapture.h"

using namespace Orrin::Core;

namespace {

using RenderEffectManagerTest = kytest::CompTest;

// The name an effect made under a table name answers to: the blur, the corner pin and the Bezier
// warp answer to their own names under every alias of the authoring tools, so that clones and
// look-ups find one effect.
std::string answeredName(const std::string& name) {
    for (const char* alias : {"ADBE Fast Blur", "ADBE Box Blur2", "ADBE Gaussian Blur 2", "ADBE Gaussian Blur"}) {
        if (name == alias) return "WY_Gaussian_Blur";
    }
    if (name == "ADBE Corner Pin" || name == "CC Power Pin") return "WY_Corner_Pin";
    if (name == "ADBE BEZMESH") return "WY_Bezier_Warp";
    // All other names are answered unchanged.
    return name;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(RenderEffectManagerTest, EveryTableNameCreatesAndClonesUnderItsOwnName) {
    const std::vector<std::string>& names = RenderEffectManager::knownMatchNames();
    ASSERT_EQ(names.size(), 53u);
    // A set drops duplicates, so an equal size shows that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 53u);
    RenderLayer* layer = addLayer("{}");
    RenderLayer* other = addLayer("{}");
    for (const std::string& name : names) {
        RenderEffect* effect = RenderEffectManager::createEffect(name, layer);
        ASSERT_NE(effect, nullptr) << name;
        EXPECT_EQ(effect->matchName(), answeredName(name));
        EXPECT_EQ(effect->parent(), layer);
        // Only the layer was passed in; the effect reaches the manager through it.
        EXPECT_EQ(effect->manager(), mManager.get());
        EXPECT_FALSE(effect->isIndependent());
        layer->addEffect(effect);
        RenderEffect* copy = RenderEffectManager::cloneEffect(effect, other);
        ASSERT_NE(copy, nullptr) << name;
        EXPECT_EQ(copy->matchName(), answeredName(name));
        EXPECT_EQ(copy->parent(), other);
        other->addEffect(copy);
    }
    EXPECT_EQ(layer->numEffects(), 53u);
    // Effects were added in table order, so the last name, "WY_Neon", sits at index 52.
    EXPECT_EQ(layer->getEffectByName("WY_Neon"), layer->getEffectByIndex(52));
    // A copied layer gets its own clones of every effect, and the same id.
    RenderLayer copied(*layer);
    EXPECT_EQ(copied.layerID(), layer->layerID());
    ASSERT_EQ(copied.numEffects(), 53u);
    for (size_t i = 0; i < 53; ++i) {
        EXPECT_NE(copied.getEffectByIndex(i), layer->getEffectByIndex(i));
        EXPECT_EQ(copied.getEffectByIndex(i)->matchName(), answeredName(names[i]));
        // Each clone must point at the copied layer; with the old parent it would work on the
        // canvas of the source layer.
        EXPECT_EQ(copied.getEffectByIndex(i)->parent(), &copied);
    }
}

TEST_F(RenderEffectManagerTest, AnUnbuiltClassSaysSoOncePerName) {
    RenderLayer* layer = addLayer("{}");
    std::string log = kytest::captureLog([&] {
        for (int round = 0; round < 2; ++round) {
            for (const std::string& name : RenderEffectManager::knownMatchNames()) {
                // Nothing is added to the layer, so each effect is deleted at once; a null result
                // would do no harm here.
                delete RenderEffectManager::createEffect(name, layer);
            }
        }
    });
    for (const std::string& name : RenderEffectManager::knownMatchNames()) {
        // None at all is fine too: a built class has nothing to report, and a name already
        // reported in this process stays quiet. The quotes belong to the search text, so "ADBE
        // Gaussian Blur" is not counted in the message for "ADBE Gaussian Blur 2".
        EXPECT_LE(occurrences(log, "\"" + name + "\" is not built yet"), 1u) << name;
    }
    // The loops above have asked for this name already, so a further request must add no message.
    std::string again = kytest::captureLog([&] { delete RenderEffectManager::createEffect("WY_Glow", layer); });
    EXPECT_EQ(again.find("not built yet"), std::string::npos) << again;
}

TEST_F(RenderEffectManagerTest, UnknownNamesAndEmptyMatchNamesGiveNull) {
    RenderLayer* layer = addLayer("{}");
    EXPECT_EQ(RenderEffectManager::createEffect("WY_Face_Sticker", layer), nullptr);
    EXPECT_EQ(RenderEffectManager::createEffect("", layer), nullptr);
    // The clone function is found through matchName, and this effect answers with an empty one, so
    // there is no entry to use.
    GeneralEffectBase unnamed(layer);
    EXPECT_EQ(RenderEffectManager::cloneEffect(&unnamed, layer), nullptr);
    EXPECT_EQ(RenderEffectManager::cloneEffect(nullptr, layer), nullptr);
}

class TestEffect : public RenderEffect {
public:
    explicit TestEffect(RenderLayer* layer) : RenderEffect(layer) {}
    TestEffect(const TestEffect&) = default;
    std::string matchName() const override { return "Test_Registered_Effect"; }
    // Tells a true copy from a new object: the test sets 11 before cloning, and an effect built
    // afresh would show 7.
    int marker = 7;
};

TEST_F(RenderEffectManagerTest, RegistrationIsOpenAndALaterOneReplacesTheFirst) {
    RenderLayer* layer = addLayer("{}");
    // Constructing this object is what enters the class in the table; being static, it does so
    // once.
    static const EffectRegistration<TestEffect> registration("Test_Registered_Effect");
    std::unique_ptr<RenderEffect> created(RenderEffectManager::createEffect("Test_Registered_Effect", layer));
    auto* typed = dynamic_cast<TestEffect*>(created.get());
    ASSERT_NE(typed, nullptr);
    typed->marker = 11;
    std::unique_ptr<RenderEffect> copy(RenderEffectManager::cloneEffect(typed, layer));
    ASSERT_NE(dynamic_cast<TestEffect*>(copy.get()), nullptr);
    EXPECT_EQ(dynamic_cast<TestEffect*>(copy.get())->marker, 11);

    // A real class registered under a table name replaces the pass-through default ...
    RenderEffectManager::registerEffect("Test_Registered_Effect", &EffectRegistration<TestEffect>::create, nullptr);
    // The new entry has no clone function, so null here shows that the whole entry was replaced
    // and not just its create function.
    EXPECT_EQ(RenderEffectManager::cloneEffect(typed, layer), nullptr);
    // ... while a default never replaces what is already there.
    RenderEffectManager::registerDefault("Test_Registered_Effect", nullptr, nullptr);
    // The default above carries null functions, so getting a TestEffect here proves that it was
    // not taken.
    std::unique_ptr<RenderEffect> still(RenderEffectManager::createEffect("Test_Registered_Effect", layer));
    EXPECT_NE(dynamic_cast<TestEffect*>(still.get()), nullptr);
    // The clone of a registration refuses an effect of another class instead of slicing it.
    PassThroughEffect stranger(layer, "Test_Registered_Effect");
    // The name matches but the class does not, so the check has to be on the type of the object.
    EXPECT_EQ(EffectRegistration<TestEffect>::clone(&stranger, layer), nullptr);
}

TEST_F(RenderEffectManagerTest, EffectChainKeepsOneEntryPerEffect) {
    RenderLayer* layer = addLayer("{}");
    RenderEffect* a = RenderEffectManager::createEffect("WY_Glow", layer);
    RenderEffect* b = RenderEffectManager::createEffect("WY_Neon", layer);
    RenderEffect* c = RenderEffectManager::createEffect("WY_Lego", layer);
    layer->addEffect(a);
    layer->addEffect(a);
    layer->addEffect(b);
    // Adding a a second time leaves one entry, so two effects remain after three calls.
    EXPECT_EQ(layer->numEffects(), 2u);
    layer->insertEffectAt(c, 99);
    // An index past the end is cut back to the end, here from 99 to 2.
    EXPECT_EQ(layer->getEffectByIndex(2), c);
    layer->removeEffect(b, true);
    EXPECT_EQ(layer->numEffects(), 2u);
    EXPECT_EQ(layer->getEffectByIndex(5), nullptr);
    // Clears the flag first, so the true seen below can only come from clearEffects.
    mManager->markContentDirty(false);
    layer->clearEffects();
    EXPECT_EQ(layer->numEffects(), 0u);
    EXPECT_TRUE(mManager->contentDirty());
}

TEST_F(RenderEffectManagerTest, CanvasRecordResetsAndTheChainReportsItsFinalSize) {
    LayerSizeExtendData d;
    d.reset(Vec2i(100, 50));
    d.offset = Vec2(3, 4);
    d.extendedSize = Vec2i(120, 70);
    // Goes back to the size given to reset and drops the offset, undoing what an effect has added.
    d.resetToSourceSize();
    EXPECT_EQ(d.extendedSize, Vec2i(100, 50));
    EXPECT_EQ(d.sizeBeforeEffect, Vec2i(100, 50));
    EXPECT_TRUE(d.offset.isZero());

    class Grow : public RenderEffect {
    public:
        using RenderEffect::RenderEffect;
        std::string matchName() const override { return "Test_Grow"; }
        bool willExtendLayerSize(LayerSizeExtendData& data, int64_t) override {
            data.extendedSize = data.sizeBeforeEffect + Vec2i(20, 10);
            // The offset adds up over the whole chain, while contentOffset is overwritten with the
            // share of this effect alone.
            data.offset += Vec2(10, 5);
            data.contentOffset = Vec2(10, 5);
            return true;
        }
    };
    RenderLayer* layer = addLayer("{}");
    layer->layerSizeExtendData().reset(Vec2i(100, 50));
    layer->addEffect(new Grow(layer));
    layer->addEffect(new Grow(layer));
    Mat4 matrix;
    const LayerSizeExtendData final = layer->calculateFinalSize(TimeUnit(int64_t(0), 25.0), matrix);
    // The second effect starts from the size the first one left: 100 by 50 becomes 120 by 60, then
    // 140 by 70. The offsets add up to 20 and 10, and the matrix takes them with the sign turned.
    EXPECT_EQ(final.extendedSize, Vec2i(140, 70));
    EXPECT_FLOAT_EQ(matrix.elements[12], -20.0f);
    EXPECT_FLOAT_EQ(matrix.elements[13], -10.0f);
    // The layer's own record is untouched.
    EXPECT_EQ(layer->layerSizeExtendData().extendedSize, Vec2i(100, 50));
}

}  // namespace
