/*
 * Tests the edit options as a plain value: defaults, copies, stored switches, and the limits that
 * constructor and setters put on their arguments. Sizes can be read in two ways, as set or scaled
 * by the preview percentage, and the cache size in megabytes or in bytes. The tables concentrate
 * on rounding and on values beyond 32 bits.
 */
#include <gtest/gtest.h>

#include <climits>

#include "edit/public/KyWYOptions.h"

using KyEdit::KyWYOptions;
using KyEdit::KyWYPreviewScale;

namespace {

// The expected size is width * scale / 100 rounded down: 1281 at 50 gives 640.5 and so 640, 333 at
// 30 gives 99.9 and so 99.
struct ScaledCase {
    int width;
    int scale;
    int expected;
};

class OptionsScaledWidthTest : public testing::TestWithParam<ScaledCase> {};

TEST_P(OptionsScaledWidthTest, FloorOfScaledSizePlusOneThousandth) {
    const ScaledCase c = GetParam();
    // One number serves as width and height, so a single expected value checks both.
    KyWYOptions options(c.width, c.width);
    options.setPreviewScale(static_cast<KyWYPreviewScale>(c.scale));
    EXPECT_EQ(options.width(true), c.expected);
    EXPECT_EQ(options.height(true), c.expected);
    // The preview scale must leave the unscaled size alone.
    EXPECT_EQ(options.width(false), c.width);
}

INSTANTIATE_TEST_SUITE_P(Table, OptionsScaledWidthTest,
                         testing::Values(ScaledCase{1280, 50, 640}, ScaledCase{1281, 50, 640},
                                         ScaledCase{1280, 75, 960}, ScaledCase{333, 30, 99},
                                         ScaledCase{1280, 100, 1280}, ScaledCase{1919, 100, 1919},
                                         // 30,000,000 * 80 does not fit 32 bits.
                                         ScaledCase{30000000, 80, 24000000}));

TEST(KyWYOptionsTest, DefaultsOfWidthAndHeight) {
    const KyWYOptions options(720, 1280);
    EXPECT_EQ(options.fps(), 30);
    EXPECT_TRUE(options.audioManagerEnabled());
    EXPECT_FALSE(options.sourceManagerEnabled());
    EXPECT_EQ(options.sourceManagerCacheSize(), 300);
    EXPECT_EQ(options.previewScale(), 100);
    EXPECT_EQ(options.defaultFont(), "");
    EXPECT_EQ(options.width(false), 720);
    EXPECT_EQ(options.height(false), 1280);
    EXPECT_EQ(KyWYOptions(720, 1280, 25).fps(), 25);
}

TEST(KyWYOptionsTest, CopiesAreDeep) {
    KyWYOptions original(100, 200, 24);
    original.setDefaultFontFile("/fonts/a.ttf");
    KyWYOptions copy(original);
    KyWYOptions assigned(1, 1);
    assigned = original;
    // Every setter runs after both copies were made, so any state still shared with the original
    // would show up in them.
    original.setSize(5, 6);
    original.setFps(60);
    original.setDefaultFontFile("/fonts/b.ttf");
    original.setEnableAudio(false);
    for (const KyWYOptions* o : {&copy, &assigned}) {
        EXPECT_EQ(o->width(false), 100);
        EXPECT_EQ(o->height(false), 200);
        EXPECT_EQ(o->fps(), 24);
        EXPECT_EQ(o->defaultFont(), "/fonts/a.ttf");
        EXPECT_TRUE(o->audioManagerEnabled());
    }
    assigned = *&assigned;  // the self-assignment under test, written so the compiler takes it as meant
    EXPECT_EQ(assigned.fps(), 24);
}

TEST(KyWYOptionsTest, SwitchesAreStored) {
    KyWYOptions options(10, 10);
    options.setEnableSourceManager(true);
    options.setEnableAudio(false);
    options.setSourceManagerCacheSize(512);
    EXPECT_TRUE(options.sourceManagerEnabled());
    EXPECT_FALSE(options.audioManagerEnabled());
    EXPECT_EQ(options.sourceManagerCacheSize(), 512);
    // Megabytes to bytes is a shift by 20: 512 becomes 536870912.
    EXPECT_EQ(options.sourceManagerCacheBytes(), 512LL << 20);
}

// A cache of 2 GB or more must not wrap to a negative byte count.
TEST(KyWYOptionsTest, LargeCacheSizeInBytesDoesNotOverflow) {
    struct Case {
        int megabytes;
        long long bytes;
    };
    // 2047 MB is the last size whose byte count fits a signed 32-bit integer; 2048 MB is 2^31, one
    // more than INT_MAX. The last case widens INT_MAX before shifting for the same reason.
    for (const Case c : {Case{2047, 2146435072LL}, Case{2048, 2147483648LL}, Case{4096, 4294967296LL},
                         Case{INT_MAX, static_cast<long long>(INT_MAX) << 20}}) {
        KyWYOptions options(10, 10);
        options.setSourceManagerCacheSize(c.megabytes);
        EXPECT_EQ(options.sourceManagerCacheBytes(), c.bytes) << c.megabytes;
        EXPECT_GT(options.sourceManagerCacheBytes(), 0);
    }
}

// Setters keep their values in range: no negative sizes, frame rates or cache sizes, and the
// preview scale stays a percentage of the edit size.
TEST(KyWYOptionsTest, SettersKeepValuesInRange) {
    struct Case {
        int fps, width, height, scale, cache;
        int wantFps, wantWidth, wantHeight, wantScale, wantCache;
    };
    // Each row lists the five inputs, then the five values expected back. Negative sizes, rates
    // and caches become 0, the scale is held between 1 and 100, and too high a rate falls to
    // kMaxFps. The last row is in range and passes unchanged.
    const Case cases[] = {
        {-5, -1, -2, 0, -100, 0, 0, 0, 1, 0},
        {0, 0, 0, -50, 0, 0, 0, 0, 1, 0},
        {100000, 7, 9, 250, 50, KyWYOptions::kMaxFps, 7, 9, 100, 50},
        {60, 1920, 1080, 50, 300, 60, 1920, 1080, 50, 300},
    };
    for (const Case& c : cases) {
        // The frame rate goes in through the constructor, so its limits must apply there too.
        KyWYOptions options(c.width, c.height, c.fps);
        options.setPreviewScale(static_cast<KyWYPreviewScale>(c.scale));
        options.setSourceManagerCacheSize(c.cache);
        EXPECT_EQ(options.fps(), c.wantFps);
        EXPECT_EQ(options.width(false), c.wantWidth);
        EXPECT_EQ(options.height(false), c.wantHeight);
        EXPECT_EQ(options.previewScale(), c.wantScale);
        EXPECT_EQ(options.sourceManagerCacheSize(), c.wantCache);
        EXPECT_GE(options.width(true), 0);
    }
}

}  // namespace
