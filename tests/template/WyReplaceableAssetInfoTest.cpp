/*
 * Checks the defaults of a replaceable asset's settings and the thresholds at which clipping and
 * looping count as enabled.
 */
#include "template/WyReplaceableAssetInfo.h"

#include <gtest/gtest.h>

using Orrin::Core::WyReplaceableAssetInfo;

namespace {

TEST(WyReplaceableAssetInfoTest, Defaults) {
    WyReplaceableAssetInfo info;
    EXPECT_TRUE(info.filePath.empty());
    EXPECT_EQ(info.loop, 0);
    EXPECT_FLOAT_EQ(info.volume, 1.0f);
    EXPECT_DOUBLE_EQ(info.clipStart, -1);
    EXPECT_DOUBLE_EQ(info.clipEnd, -1);
    EXPECT_FALSE(info.clipEnabled());
    EXPECT_FLOAT_EQ(WyReplaceableAssetInfo(0.25f).volume, 0.25f);
}

TEST(WyReplaceableAssetInfoTest, ClipAndLoop) {
    struct Case {
        double start, end;
        // One end above 0.001 is enough: 0.0011 enables the clip even when the other end is -1,
        // while 0.001 at both ends does not.
        bool enabled;
    } cases[] = {{0, 0, false}, {0.001, 0.001, false}, {0.0011, -1, true}, {-1, 0.0011, true}, {1.5, 3, true}};
    for (const Case& c : cases) {
        WyReplaceableAssetInfo info;
        info.clipStart = c.start;
        info.clipEnd = c.end;
        EXPECT_EQ(info.clipEnabled(), c.enabled) << c.start << ".." << c.end;
    }
    WyReplaceableAssetInfo info;
    // Looping is not a plain non-zero test: -1 and 2 leave it off.
    for (int loop : {-1, 0, 2}) {
        info.loop = loop;
        EXPECT_FALSE(info.loopEnabled()) << loop;
    }
    info.loop = 1;
    EXPECT_TRUE(info.loopEnabled());
}

}  // namespace
