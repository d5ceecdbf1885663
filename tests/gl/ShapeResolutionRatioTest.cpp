/*
 * Checks that a shape's outline is scaled in the same object by a ratio given in percent.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gl/shape/Shape.h"
#include "template/RenderSettings.h"

using namespace Orrin::Core;

TEST(ShapeResolutionRatioTest, ScalesTheOutlineInPlace) {
    struct Case {
        int ratio;
        Rect expected;
    };
    const Case cases[] = {
        {100, {10, 20, 30, 40}},
        {50, {5, 10, 15, 20}},
        {200, {20, 40, 60, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        RenderSettings settings;
        settings.setResolutionRatio(c.ratio);
        std::unique_ptr<Shape> shape(Shape::createRect(10, 20, 30, 40));
        // Committed first, so that a dirty shape afterwards can be put down to the conversion.
        shape->commitShape();
        EXPECT_EQ(Shape::convertByResolutionRatio(shape.get(), settings), shape.get());
        EXPECT_EQ(shape->isDirty(), c.ratio != 100);  // ratio 100 leaves it untouched
        // Position and size both scale: at ratio 50, x 10 becomes 5 and width 30 becomes 15.
        const Rect box = shape->getBbox();
        EXPECT_FLOAT_EQ(box.x, c.expected.x);
        EXPECT_FLOAT_EQ(box.y, c.expected.y);
        EXPECT_FLOAT_EQ(box.width, c.expected.width);
        EXPECT_FLOAT_EQ(box.height, c.expected.height);
    }
    RenderSettings half;
    half.setResolutionRatio(50);
    // A null shape comes back as null, even at a ratio that would scale.
    EXPECT_EQ(Shape::convertByResolutionRatio(nullptr, half), nullptr);
}
