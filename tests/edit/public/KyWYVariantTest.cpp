/*
 * Runs KyWYVariant through its JSON text form and back, and pins down its kind tags, conversions
 * and equality. Most tests are tables: a row holds a variant or a text with the expected tag and
 * value, and a loop calls toJsonString or setFromJsonString on it and prints the row on a
 * mismatch. The tags are powers of two, with 0 for the null kind. setFromJsonString returns
 * nothing that the tests look at, so a refused text shows by the variant keeping its earlier tag
 * and value.
 */
#include <gtest/gtest.h>

#include <limits>

#include "edit/public/KyWYVariant.h"

using KyEdit::KyWYAffine;
using KyEdit::KyWYColor;
using KyEdit::KyWYVariant;
using KyEdit::KyWYVec2;
using KyEdit::KyWYVec3;
using KyEdit::KyWYVec4;

namespace {

// The tag stands both in type and inside json, so type() and the written text are checked
// separately and cannot drift apart unnoticed.
struct WriteCase {
    const char* name;
    KyWYVariant value;
    int type;
    const char* json;
};

TEST(KyWYVariantTest, WritesTypeAndValue) {
    // The whole text is compared, so key order, spacing and number form count: whole floats in an
    // array keep a ".0", as in [1.0,2.0], while integers have none. Widened to double, 0.1f would
    // print as about 0.10000000149, which is why the row expects a plain 0.1. 18446744073709551615
    // is the largest unsigned 64-bit number and would lose digits if it passed through a double.
    const WriteCase cases[] = {
        {"null", KyWYVariant(), 0, R"({"type":0,"value":null})"},
        {"bool", KyWYVariant(true), 1, R"({"type":1,"value":true})"},
        {"float", KyWYVariant(0.5f), 2, R"({"type":2,"value":0.5})"},
        {"double", KyWYVariant(2.5), 4, R"({"type":4,"value":2.5})"},
        {"int", KyWYVariant(7), 8, R"({"type":8,"value":7})"},
        {"uint", KyWYVariant(7u), 16, R"({"type":16,"value":7})"},
        {"int64", KyWYVariant(-9000000000LL), 32, R"({"type":32,"value":-9000000000})"},
        {"uint64", KyWYVariant(9ULL), 64, R"({"type":64,"value":9})"},
        {"string", KyWYVariant("a\"b"), 128, R"({"type":128,"value":"a\"b"})"},
        {"vec2", KyWYVariant(KyWYVec2{1, 2}), 256, R"({"type":256,"value":[1.0,2.0]})"},
        {"vec3", KyWYVariant(KyWYVec3{1, 2, 3}), 512, R"({"type":512,"value":[1.0,2.0,3.0]})"},
        {"vec4", KyWYVariant(KyWYVec4{1, 2, 3, 4}), 1024, R"({"type":1024,"value":[1.0,2.0,3.0,4.0]})"},
        {"colour", KyWYVariant(KyWYColor{1, 0, 0, 1}), 4096, R"({"type":4096,"value":[1.0,0.0,0.0,1.0]})"},
        {"affine", KyWYVariant(KyWYAffine{1, 2, 3, 4, 5, 6}), 8192,
         R"({"type":8192,"value":[1.0,2.0,3.0,4.0,5.0,6.0]})"},
        // A float is written in its own shortest form, which reads back to the same float.
        {"float 0.1", KyWYVariant(0.1f), 2, R"({"type":2,"value":0.1})"},
        {"float 0.7", KyWYVariant(0.7f), 2, R"({"type":2,"value":0.7})"},
        {"double 0.7", KyWYVariant(0.7), 4, R"({"type":4,"value":0.7})"},
        {"uint64 max", KyWYVariant(18446744073709551615ULL), 64, R"({"type":64,"value":18446744073709551615})"},
        // JSON holds no NaN: the document stays valid.
        {"nan", KyWYVariant(std::numeric_limits<float>::quiet_NaN()), 2, R"({"type":2,"value":null})"},
    };
    for (const WriteCase& c : cases) {
        EXPECT_EQ(c.value.type(), c.type) << c.name;
        EXPECT_EQ(c.value.toJsonString(), c.json) << c.name;
    }
}

TEST(KyWYVariantTest, ReadsBackKindsAsThePublicFormKeepsThem) {
    struct Case {
        const char* name;
        KyWYVariant written;
        int readType;
    };
    // The string row gives its length, 3, because a std::string built from the bare literal would
    // stop at the zero byte and hold just "x". With the length, the row shows that a zero byte in
    // the middle survives writing and reading.
    const Case cases[] = {
        {"bool", KyWYVariant(false), 1},
        {"float", KyWYVariant(1.25f), 2},
        {"double", KyWYVariant(2.5), 4},
        {"int", KyWYVariant(7), 8},
        {"uint", KyWYVariant(7u), 16},
        {"int64", KyWYVariant(-9000000000LL), 32},
        {"uint64", KyWYVariant(7ULL), 64},
        {"uint64 max", KyWYVariant(18446744073709551615ULL), 64},
        {"float 0.7", KyWYVariant(0.7f), 2},
        {"double 0.1", KyWYVariant(0.1), 4},
        {"string", KyWYVariant(std::string("x\0y", 3)), 128},
        {"vec2", KyWYVariant(KyWYVec2{1, 2}), 256},
        {"vec3", KyWYVariant(KyWYVec3{1, 2, 3}), 512},
        {"vec4", KyWYVariant(KyWYVec4{1, 2, 3, 4}), 1024},
        {"colour", KyWYVariant(KyWYColor{0.25f, 0.5f, 0.75f, 1}), 4096},
        {"affine", KyWYVariant(KyWYAffine{1, 2, 3, 4, 5, 6}), 8192},
    };
    for (const Case& c : cases) {
        KyWYVariant read;
        read.setFromJsonString(c.written.toJsonString());
        EXPECT_EQ(read.type(), c.readType) << c.name;
        // Comparing from the word "value" onward leaves the tag out, since type() has checked it
        // just above. Both sides are written text, so this shows that a second write repeats the
        // first, not that the numbers in memory are equal; the next test covers that.
        EXPECT_EQ(read.toJsonString().substr(read.toJsonString().find("value")),
                  c.written.toJsonString().substr(c.written.toJsonString().find("value")))
            << c.name;
    }
}

// A value read back is the value written, of the same kind: a project's generic-effect attributes
// keep their tags and digits through every save and load.
TEST(KyWYVariantTest, ValuesReadBackExactlyAndKeepTheirKind) {
    // The comparisons below are exact. The double 0.7 and the float 0.7f are different numbers,
    // the float being about 0.69999999, so reading one through the other's precision would fail
    // here.
    KyWYVariant d;
    d.setFromJsonString(KyWYVariant(0.7).toJsonString());
    EXPECT_TRUE(d.isDouble());
    EXPECT_EQ(d.getDouble(), 0.7);
    KyWYVariant f;
    f.setFromJsonString(KyWYVariant(0.7f).toJsonString());
    EXPECT_TRUE(f.isFloat());
    EXPECT_EQ(f.getFloat(), 0.7f);
    KyWYVariant i;
    i.setFromJsonString(KyWYVariant(7).toJsonString());
    EXPECT_EQ(i.type(), 8);
    EXPECT_EQ(i.getInt(), 7);
    // An integer its kind cannot hold is kept whole.
    KyWYVariant wide(9);
    // The tag says int, but 9000000000 is above 2147483647, the largest 32-bit int. The reader
    // moves the value up to tag 32 instead of cutting it off or refusing it.
    wide.setFromJsonString(R"({"type":8,"value":9000000000})");
    EXPECT_EQ(wide.type(), 32);
    EXPECT_EQ(wide.getInt64(), 9000000000LL);
    KyWYVariant m;
    m.setFromJsonString(KyWYVariant(KyWYAffine{1, 2, 3, 4, 5, 6}).toJsonString());
    const KyWYAffine a = m.getAffine();
    // The extra parentheses around each vector are needed: the preprocessor would otherwise split
    // the braced lists at their commas and pass too many arguments to the macro.
    EXPECT_EQ((std::vector<float>{a.a, a.b, a.c, a.d, a.tx, a.ty}), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(KyWYVariantTest, ReadingRules) {
    struct Case {
        const char* text;
        int type;           // after reading into the variant 9 (an int)
        const char* value;  // its JSON value text afterwards
    };
    // The value decides as much as the tag. A number under the bool tag becomes the float 3.0, and
    // 2.75 under the int tag becomes a float too, but a string under a number tag is refused.
    // Arrays may be too long, with the extra elements dropped, but not too short. The tag itself
    // may be written 2.0 but not 2.5 or "2".
    const Case cases[] = {
        {R"({"type":256,"value":[1]})", 8, "9"},
        {R"({"type":256,"value":[1,2,3]})", 256, "[1.0,2.0]"},
        {R"({"type":1,"value":3})", 2, "3.0"},
        {R"({"type":1,"value":true})", 1, "true"},
        {R"({"type":3,"value":false})", 1, "false"},
        {R"({"type":64,"value":18446744073709551615})", 64, "18446744073709551615"},
        {R"({"type":4,"value":0.1})", 4, "0.1"},
        {R"({"type":8,"value":2.75})", 2, "2.75"},
        {R"({"type":8,"value":"7"})", 8, "9"},
        {R"({"type":128,"value":"s"})", 128, "\"s\""},
        {R"({"type":128,"value":5})", 8, "9"},
        {R"({"type":4096,"value":[1,0,0]})", 8, "9"},
        {R"({"type":4096,"value":[1,0,0,1,7]})", 4096, "[1.0,0.0,0.0,1.0]"},
        {R"({"type":8192,"value":[1,2,3,4,5,6]})", 8192, "[1.0,2.0,3.0,4.0,5.0,6.0]"},
        {R"({"type":512,"value":[1,"x",3]})", 8, "9"},
        {R"({"type":0,"value":null})", 8, "9"},
        {R"({"type":2.0,"value":1})", 2, "1.0"},
        {R"({"type":2.5,"value":1})", 8, "9"},
        {R"({"type":"2","value":1})", 8, "9"},
        {R"({"type":2})", 8, "9"},
        {R"([1,2])", 8, "9"},
        {"not json", 8, "9"},
        {"", 8, "9"},
    };
    for (const Case& c : cases) {
        // A new variant for each row keeps one row's result from passing as the next row's
        // refusal.
        KyWYVariant v(9);
        v.setFromJsonString(c.text);
        EXPECT_EQ(v.type(), c.type) << c.text;
        const std::string json = v.toJsonString();
        // Cuts out the text after the colon that follows "value". From {"type":8,"value":9} this
        // leaves 9}, hence the brace added to the expected text.
        EXPECT_EQ(json.substr(json.find(":", json.find("value")) + 1), std::string(c.value) + "}") << c.text;
    }
}

// A value text nested far too deep is refused without recursing through it.
TEST(KyWYVariantTest, DeeplyNestedTextIsRefused) {
    KyWYVariant v(9);
    // The brackets balance, so depth is what sets this text apart from ordinary JSON. A reader
    // that called itself once per bracket would go 200000 levels down and could exhaust the stack.
    v.setFromJsonString(R"({"type":256,"value":)" + std::string(200000, '[') + std::string(200000, ']') + "}");
    EXPECT_EQ(v.type(), 8);
    // 1e400 is beyond the range of a double, about 1.8e308, and is refused rather than stored as
    // infinity. The check relies on v still holding the int from before the first refused text.
    v.setFromJsonString(R"({"type":2,"value":1e400})");
    EXPECT_EQ(v.type(), 8);
}

TEST(KyWYVariantTest, KindTests) {
    EXPECT_TRUE(KyWYVariant(true).isNumber());
    // A bool counts as a number but not as an integer, so isNumber() is the wider test of the two.
    EXPECT_FALSE(KyWYVariant(true).isInteger());
    EXPECT_TRUE(KyWYVariant(3u).isInteger());
    EXPECT_TRUE(KyWYVariant(3.0).isDouble());
    EXPECT_FALSE(KyWYVariant(3.0).isFloat());
    EXPECT_TRUE(KyWYVariant(std::string("s")).isString());
    // The cast selects the C string constructor. A null pointer there still gives a variant of the
    // string kind, not the null kind.
    EXPECT_TRUE(KyWYVariant(static_cast<const char*>(nullptr)).isString());
    // long has 32 bits on some platforms and 64 on others; these two lines fix it to the 64-bit
    // kinds either way.
    EXPECT_TRUE(KyWYVariant(5L).isInt64());
    EXPECT_TRUE(KyWYVariant(5UL).isUInt64());
    EXPECT_TRUE(KyWYVariant(KyWYColor{}).isColor());
    EXPECT_TRUE(KyWYVariant(KyWYAffine{}).isAffine());
    EXPECT_TRUE(KyWYVariant(2).getBool());
    // The fraction is cut off, not rounded: 2.9 gives 2, where rounding would give 3.
    EXPECT_EQ(KyWYVariant(2.9).getInt(), 2);
}

TEST(KyWYVariantTest, EqualityAndCopies) {
    // A null variant equals nothing, not even another null one, much as NaN does. Code that looks
    // for a null variant with == will not find it and has to test the kind.
    EXPECT_FALSE(KyWYVariant() == KyWYVariant());
    EXPECT_TRUE(KyWYVariant() != KyWYVariant());
    EXPECT_FALSE(KyWYVariant(1) == KyWYVariant(1.0f));
    // The two literals are neighbouring floats, about 0.00000012 apart, so float equality allows a
    // small tolerance. The line before shows that the kinds must match first: int 1 and float 1.0
    // are unequal.
    EXPECT_TRUE(KyWYVariant(1.0f) == KyWYVariant(1.0000001f));
    EXPECT_TRUE(KyWYVariant("a") == KyWYVariant(std::string("a")));
    KyWYVariant a(KyWYVec2{1, 2});
    KyWYVariant b(a);
    KyWYVariant c;
    c = a;
    // Overwriting the source after both copies were made shows that they are independent. A copy
    // sharing storage with it would now read as the int 3.
    a = KyWYVariant(3);
    EXPECT_TRUE(b.isVec2());
    EXPECT_TRUE(c == b);
    EXPECT_EQ(a.getInt(), 3);
}

}  // namespace
