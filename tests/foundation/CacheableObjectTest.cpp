/*
 * Checks the dirty flag that decides whether updateCache calls cache. Counting overrides cache to
 * count its calls, so a test can tell a real build from a skipped one, while updateCache's result
 * says whether the object was dirty.
 */
#include "foundation/CacheableObject.h"

#include <gtest/gtest.h>

using Orrin::Core::CacheableObject;

namespace {
class Counting : public CacheableObject {
public:
    int builds = 0;
    void cache() override { ++builds; }
};
}  // namespace

TEST(CacheableObjectTest, NewObjectIsDirtyAndBuildsOnce) {
    Counting object;
    EXPECT_TRUE(object.isDirty());
    EXPECT_TRUE(object.updateCache());
    EXPECT_EQ(object.builds, 1);
    EXPECT_FALSE(object.isDirty());
    EXPECT_FALSE(object.updateCache());
    EXPECT_EQ(object.builds, 1);
    object.markDirty();
    EXPECT_TRUE(object.updateCache());
    EXPECT_EQ(object.builds, 2);
}

TEST(CacheableObjectTest, MarkDirtyWithValue) {
    Counting object;
    // Clearing the flag by hand counts as being up to date, so even an object that was never built
    // skips its build.
    object.markDirty(false);
    EXPECT_FALSE(object.isDirty());
    EXPECT_FALSE(object.updateCache());
    EXPECT_EQ(object.builds, 0);
    object.markDirty(true);
    EXPECT_TRUE(object.updateCache());
    EXPECT_EQ(object.builds, 1);
}

TEST(CacheableObjectTest, CopyKeepsFlagAndBaseCacheDoesNothing) {
    CacheableObject clean;
    // The base class reports true although its cache builds nothing; the call still clears the
    // flag, which the copy then takes over.
    EXPECT_TRUE(clean.updateCache());
    CacheableObject copy(clean);
    EXPECT_FALSE(copy.isDirty());
    CacheableObject dirty;
    CacheableObject dirtyCopy(dirty);
    EXPECT_TRUE(dirtyCopy.isDirty());
}

TEST(CacheableObjectTest, CacheIsVirtualThroughBase) {
    Counting derived;
    CacheableObject& base = derived;
    EXPECT_TRUE(base.updateCache());
    EXPECT_EQ(derived.builds, 1);
}
