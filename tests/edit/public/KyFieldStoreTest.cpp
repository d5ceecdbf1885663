/*
 * Tests the string fields that an object inherits from KyWYNoneCopyable: reading, overwriting,
 * removing and clearing them, and the order in which they iterate. Static assertions hold the base
 * to being neither copyable nor assignable.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "edit/public/KyWYNoneCopyable.h"

using KyEdit::KyWYNoneCopyable;

namespace {

class Object : public KyWYNoneCopyable {};

static_assert(!std::is_copy_constructible_v<KyWYNoneCopyable>);
static_assert(!std::is_copy_assignable_v<KyWYNoneCopyable>);
// Needed by DeletedThroughTheBase, where a unique_ptr to the base destroys an Object.
static_assert(std::has_virtual_destructor_v<KyWYNoneCopyable>);

TEST(KyFieldStoreTest, AbsentKeyReadsEmptyAndIsNotInserted) {
    Object o;
    EXPECT_TRUE(o.fields().empty());
    EXPECT_EQ(o.getField("missing"), "");
    // Checked again after the read, because a lookup like std::map's operator[] would have
    // inserted the key.
    EXPECT_TRUE(o.fields().empty());
}

TEST(KyFieldStoreTest, SetOverwriteRemoveClear) {
    Object o;
    o.setField("k", "1");
    o.setField("k", "2");
    EXPECT_EQ(o.fields().size(), 1u);
    EXPECT_EQ(o.getField("k"), "2");
    o.setField("empty", "");
    EXPECT_EQ(o.getField("empty"), "");
    // A field set to an empty string reads like an absent one, so only the count tells them apart.
    EXPECT_EQ(o.fields().count("empty"), 1u);
    o.removeField("absent");
    EXPECT_EQ(o.fields().size(), 2u);
    o.removeField("k");
    EXPECT_EQ(o.fields().size(), 1u);
    o.clearFields();
    EXPECT_TRUE(o.fields().empty());
}

// Keys iterate in ascending byte order whatever the insertion order (bytes above 0x7f after ASCII).
TEST(KyFieldStoreTest, KeysIterateInByteOrder) {
    Object o;
    for (const char* key : {"z", "\xc3\xa9", "B", "a", "A", "aa"}) o.setField(key, key);
    std::vector<std::string> keys;
    for (const auto& entry : o.fields()) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"A", "B", "a", "aa", "z", "\xc3\xa9"}));
}

TEST(KyFieldStoreTest, DeletedThroughTheBase) {
    std::unique_ptr<KyWYNoneCopyable> o = std::make_unique<Object>();
    o->setField("x", "y");
    EXPECT_EQ(o->getField("x"), "y");
}

}  // namespace
