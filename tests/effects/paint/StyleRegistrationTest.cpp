// The stylize and fill effects by match name: the registry makes each one's own class, and a
// clone (which declares its parameters again) draws what its original draws.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comp/RenderEffectManager.h"
#include "effects/EffectHarness.h"
#include "effects/paint/ShapeEcho.h"
#include "effects/paint/WYFill.h"
#include "effects/print/HalfTone.h"
#include "effects/print/Lego.h"
#include "effects/print/MoneyFilter.h"
#include "effects/print/StyleTestParams.h"

using namespace Orrin::Core;

namespace {

// Each registry-made effect is loaded from JSON, cloned through the manager, and then both objects
// are drawn over the same ramp. The class checks use ASSERT because the code after them
// dereferences the objects. Equality of the two pictures shows that the clone carries the loaded
// values, and a separate check on variation stops two flat pictures from passing as equal.
class StyleRegistrationTest : public kytest::EffectHarness {};

template <class Effect>
bool isA(RenderEffect* effect) {
    // A null pointer casts to null, so an effect that was not made yields false and the test stops
    // before using it.
    return dynamic_cast<Effect*>(effect) != nullptr;
}

TEST_F(StyleRegistrationTest, EachNameMakesItsClassAndACloneDrawsTheSame) {
    constexpr int kW = 96;
    constexpr int kH = 64;
    const struct {
        const char* name;
        // A plain function pointer lets one table hold checks for five unrelated template
        // arguments.
        bool (*check)(RenderEffect*);
        std::vector<kytest::GeneralParam> params;
    } cases[] = {
        {"WY_Half_Tone", &isA<HalfTone>, {{1, {14}}, {2, {20}}, {4, {0, 0, 0, 1}}}},
        {"WY_Lego", &isA<Lego>, {{1, {16}}}},
        {"WY_Money_Filter", &isA<MoneyFilter>, {{1, {8}}, {3, {90}}, {4, {0, 0, 0, 1}}}},
        {"WY_Shape_Echo", &isA<ShapeEcho>, {{1, {6}}, {2, {20}}, {4, {48, 32}}, {7, {0}}, {18, {3}}, {21, {8}}}},
        {"WY_Fill",
         &isA<WYFill>,
         {{1, {2}},
          {4, {96, 0}},
          {10, {2}},
          {11, {1}},
          {13, {1, 0, 0, 1}},
          {14, {100}},
          {15, {0}},
          {18, {0, 0, 1, 1}},
          {19, {100}},
          {20, {100}}}},
    };
    makeLayer(kW, kH);
    const kytest::Picture ramp = kytest::uvRamp(kW, kH);
    for (const auto& c : cases) {
        std::unique_ptr<RenderEffect> effect(RenderEffectManager::createEffect(c.name, &layer()));
        ASSERT_TRUE(c.check(effect.get())) << c.name;
        effect->loadFromJson(kytest::json(kytest::generalEffectJson(c.name, c.params)), mConfig.get());
        EXPECT_EQ(effect->matchName(), c.name);
        // Cloned after loading and before any draw, so the copy has to take its values from the
        // loaded parameters.
        std::unique_ptr<RenderEffect> clone(RenderEffectManager::cloneEffect(effect.get(), &layer()));
        ASSERT_TRUE(c.check(clone.get())) << c.name;
        const kytest::Picture original = drawEffect(*effect, texture(ramp, kW, kH));
        const kytest::Picture copied = drawEffect(*clone, texture(ramp, kW, kH));
        EXPECT_GT(kytest::variedShare(original), 0.1) << c.name;
        // Compared byte for byte with no tolerance, since both draws use the same size and input.
        EXPECT_EQ(original, copied) << c.name;
    }
}

}  // namespace
