/*
 * Checks a tagged value type: which tag each constructor sets, how getters convert between numeric
 * types, what a getter gives on the wrong type, and when two values are equal. A value enters
 * through a constructor that fixes its tag, and the getters, the type tests and equality all
 * depend on that tag. Numeric tags convert into each other, whereas the other getters answer with
 * a default unless the tag matches. Copies are checked last, since text must survive changes to
 * the variant it came from.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/math/Variant.h"

using namespace Orrin::Core;

// Each row holds a value, the tag it must carry and its two group answers. Bool counts as a number
// but not as an integer, which matters to code that uses isInteger to pick a conversion. Text
// appears twice because a char pointer and a std::string must reach the same tag.
TEST(VariantTest, EveryTagAndTypeTest) {
    struct Case {
        Variant v;
        int32_t tag;
        bool number, integer;
    } cases[] = {
        {Variant(), kVariantNull, false, false},
        {Variant(true), kVariantBool, true, false},
        {Variant(1.5f), kVariantFloat, true, false},
        {Variant(2.5), kVariantDouble, true, false},
        {Variant(int32_t(-3)), kVariantInt, true, true},
        {Variant(uint32_t(3)), kVariantUInt, true, true},
        {Variant(int64_t(-4)), kVariantInt64, true, true},
        {Variant(uint64_t(4)), kVariantUInt64, true, true},
        {Variant("text"), kVariantString, false, false},
        {Variant(std::string("text")), kVariantString, false, false},
        {Variant(Vec2(1, 2)), kVariantVec2, false, false},
        {Variant(Vec3(1, 2, 3)), kVariantVec3, false, false},
        {Variant(Vec4(1, 2, 3, 4)), kVariantVec4, false, false},
        {Variant(Quaternion(0, 0, 1, 0)), kVariantQuaternion, false, false},
        {Variant(Color(0.1f, 0.2f, 0.3f, 0.4f)), kVariantColor, false, false},
        {Variant(Affine(1, 2, 3, 4, 5, 6)), kVariantAffine, false, false},
    };
    for (const auto& c : cases) {
        // The trace adds the tag to every failure in this pass, as the checks below do not name
        // the row themselves.
        SCOPED_TRACE(c.tag);
        const Variant& v = c.v;
        EXPECT_EQ(v.type(), c.tag);
        EXPECT_EQ(v.isNumber(), c.number);
        EXPECT_EQ(v.isInteger(), c.integer);
        // tests and tags are parallel arrays: entry i of one must belong to entry i of the other.
        // A new type needs an entry in both, a row above and a larger loop bound, or it goes
        // unchecked.
        const bool tests[] = {v.isNull(), v.isBool(),  v.isFloat(),      v.isDouble(), v.isInt(),
                              v.isUInt(), v.isInt64(), v.isUInt64(),     v.isString(), v.isVec2(),
                              v.isVec3(), v.isVec4(),  v.isQuaternion(), v.isColor(),  v.isAffine()};
        const int32_t tags[] = {kVariantNull, kVariantBool,  kVariantFloat,      kVariantDouble, kVariantInt,
                                kVariantUInt, kVariantInt64, kVariantUInt64,     kVariantString, kVariantVec2,
                                kVariantVec3, kVariantVec4,  kVariantQuaternion, kVariantColor,  kVariantAffine};
        // Comparing each answer with the tag match also proves the negatives: the test for the
        // row's own type must be true and all the others false.
        for (int i = 0; i < 15; ++i) EXPECT_EQ(tests[i], tags[i] == c.tag) << "test " << i;
        // A copy is equal to the original (except null, which equals nothing).
        const Variant copy(v);
        EXPECT_EQ(copy == v, c.tag != kVariantNull);
        // Assignment starts from a null variant, so the tag has to be replaced. The tag is
        // compared instead of the value because the null row would fail an equality check.
        Variant assigned;
        assigned = v;
        EXPECT_EQ(assigned.type(), c.tag);
    }
}

// Floating values are cut toward zero, so 2.5 gives 2 and -2.5 gives -2. getBool follows the same
// path: 0.5 is false, although a plain C++ conversion to bool would make it true.
TEST(VariantTest, NumericConversions) {
    EXPECT_EQ(Variant(2.5).getInt(), 2);
    EXPECT_FLOAT_EQ(Variant(2.5).getFloat(), 2.5f);
    EXPECT_EQ(Variant(-2.5).getInt(), -2);
    EXPECT_FALSE(Variant(0.5f).getBool());
    EXPECT_TRUE(Variant(1.5f).getBool());
    EXPECT_EQ(Variant(true).getInt(), 1);
    EXPECT_DOUBLE_EQ(Variant(false).getDouble(), 0.0);
    EXPECT_EQ(Variant(int64_t(0x100000005)).getInt(), 5);  // low bits kept
    // Integer sources keep their bits, so -1 becomes 0xffffffff. The floating source -3.0 further
    // down is clamped to 0 instead; the two paths must stay separate.
    EXPECT_EQ(Variant(int32_t(-1)).getUInt(), 0xffffffffu);
    EXPECT_EQ(Variant(uint64_t(7)).getInt64(), 7);
    EXPECT_DOUBLE_EQ(Variant(int32_t(-9)).getDouble(), -9.0);
    // Out-of-range floating values saturate instead of invoking undefined conversions.
    EXPECT_EQ(Variant(1e20).getInt(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(Variant(-1e20).getInt64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(Variant(-3.0).getUInt(), 0u);
    EXPECT_EQ(Variant(1e30f).getUInt64(), std::numeric_limits<uint64_t>::max());
    // NaN has no nearest limit to saturate to, so it maps to 0.
    EXPECT_EQ(Variant(std::nan("")).getInt(), 0);
}

// A getter never fails on a mismatched tag. Numbers fall back to zero and the vector types to
// their default-constructed value, while getAffine falls back to Affine(true).
TEST(VariantTest, WrongTypeGettersGiveDefaults) {
    const Variant s("hello"), v2(Vec2(1, 2)), null;
    EXPECT_EQ(s.getInt(), 0);
    EXPECT_EQ(s.getDouble(), 0.0);
    EXPECT_FALSE(s.getBool());
    EXPECT_EQ(null.getUInt64(), 0u);
    EXPECT_EQ(v2.getString(), "");
    EXPECT_TRUE(s.getVec2() == Vec2());
    EXPECT_TRUE(s.getVec3() == Vec3());
    EXPECT_TRUE(s.getVec4() == Vec4());
    EXPECT_TRUE(v2.getQuaternion() == Quaternion());
    EXPECT_TRUE(v2.getColor() == Color());
    EXPECT_TRUE(v2.getAffine() == Affine(true));
    EXPECT_TRUE(Variant(Vec3(1, 2, 3)).getVec2() == Vec2());  // never a reinterpretation of the union
    // A number is not spread over the components of a vector; the result is the default, not (2,
    // 2, 2).
    EXPECT_TRUE(Variant(2.0).getVec3() == Vec3());
    // The matching getters return the stored values, which shows that the defaults above come from
    // the tag mismatch and not from lost data.
    EXPECT_TRUE(v2.getVec2() == Vec2(1, 2));
    EXPECT_EQ(s.getString(), "hello");
}

// Tags must match before values are looked at, so 1.0f and 1.0 differ, as do signed and unsigned
// 5. The tolerance then depends on the type: floats 5e-7 apart are equal, doubles forgive the
// rounding of 0.1 + 0.2 but not a gap of 1e-6, and quaternions differ at 1e-9. Two colours with a
// negative first component are equal whatever their other components hold.
TEST(VariantTest, EqualityTable) {
    struct Case {
        const char* what;
        Variant a, b;
        bool equal;
    } cases[] = {
        {"null vs null", Variant(), Variant(), false},
        {"float within 1e-6", Variant(1.0f), Variant(1.0000005f), true},
        {"float vs double", Variant(1.0f), Variant(1.0), false},
        {"double sum", Variant(0.1 + 0.2), Variant(0.3), true},
        {"double 1e-6 apart", Variant(1.0), Variant(1.000001), false},
        {"int vs uint", Variant(int32_t(5)), Variant(uint32_t(5)), false},
        {"int64", Variant(int64_t(5)), Variant(int64_t(5)), true},
        {"bool", Variant(true), Variant(true), true},
        {"bool differs", Variant(true), Variant(false), false},
        {"strings", Variant("abc"), Variant(std::string("abc")), true},
        {"strings differ", Variant("abc"), Variant("abd"), false},
        {"vec2 tolerance", Variant(Vec2(0, 0)), Variant(Vec2(1e-6f, 0)), true},
        {"quaternion exact", Variant(Quaternion()), Variant(Quaternion(0, 0, 1e-9f, 1)), false},
        {"nil colours", Variant(Color(-1, 0, 0, 1)), Variant(Color(-2, 5, 5, 5)), true},
        {"affine", Variant(Affine(true)), Variant(Affine(true)), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Checked separately so that both operators stay exact opposites, including for null,
        // where == is false and != must be true.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
}

TEST(VariantTest, CopiesCarryText) {
    Variant s(std::string("copied text"));
    Variant copy(s);
    EXPECT_EQ(copy.getString(), "copied text");
    // The target starts as a vector so that assignment has to switch its type as well as take over
    // the text.
    Variant v(Vec2(3, 4));
    v = s;
    EXPECT_EQ(v.getString(), "copied text");
    // Replacing the source with a vector must not disturb the earlier copy, so the two cannot
    // share text that the assignment alters or releases.
    s = Variant(Vec2(1, 2));
    EXPECT_EQ(copy.getString(), "copied text");
    EXPECT_TRUE(s.getVec2() == Vec2(1, 2));
    // The cast gives the null a char pointer type, which selects the text constructor; that
    // constructor must accept a null pointer without reading through it.
    EXPECT_EQ(Variant(static_cast<const char*>(nullptr)).getString(), "");
}
