/*
 * Wraps one engine Variant in the public value class and turns it into JSON text and back.
 * Constructors convert public records with toEngine, and getters convert them back with toPublic.
 * The type queries and getters forward to the held value, and toJsonString picks its output form
 * through them. setFromJsonString works on the engine value directly: it parses, checks the type
 * code against the JSON value, and assigns only once a branch has a complete value, so a rejected
 * text leaves the old one.
 */
#include "edit/public/KyWYVariant.h"

#include <rapidjson/document.h>

#include <vector>

#include "edit/KyUtilTools.h"
#include "edit/public/KyWYValueConvert.h"
#include "foundation/CoreLog.h"
#include "foundation/math/Variant.h"
#include "template/JsonUtil.h"

using Orrin::Core::Variant;

namespace KyEdit {

namespace {

// Numbers of a JSON array as floats; false when an element is not a number.
bool readFloats(const rapidjson::Value& array, std::vector<float>* out) {
    out->reserve(array.Size());
    for (const rapidjson::Value& element : array.GetArray()) {
        // Floats read before the bad element stay in out; setFromJsonString drops the whole list
        // on false.
        if (!element.IsNumber()) return false;
        out->push_back(static_cast<float>(element.GetDouble()));
    }
    return true;
}

void writeFloats(KyJsonWriter& writer, std::initializer_list<float> values) {
    writer.StartArray();
    for (float v : values) KyUtilTools::writeNumber(writer, v);
    writer.EndArray();
}

}  // namespace

// Each constructor allocates a Variant, and the declared copy operations leave the class without a
// move, so std::move copies and mValue is never null. The methods below dereference it unchecked
// on that ground.
KyWYVariant::KyWYVariant() : mValue(std::make_unique<Variant>()) {}
KyWYVariant::KyWYVariant(bool value) : mValue(std::make_unique<Variant>(value)) {}
// The casts to fixed-width types name the engine constructor exactly; a bare long or long long
// could match none of the fixed-width overloads and make the call ambiguous on some platforms.
KyWYVariant::KyWYVariant(int value) : mValue(std::make_unique<Variant>(static_cast<int32_t>(value))) {}
KyWYVariant::KyWYVariant(unsigned int value) : mValue(std::make_unique<Variant>(static_cast<uint32_t>(value))) {}
KyWYVariant::KyWYVariant(long value) : mValue(std::make_unique<Variant>(static_cast<int64_t>(value))) {}
KyWYVariant::KyWYVariant(unsigned long value) : mValue(std::make_unique<Variant>(static_cast<uint64_t>(value))) {}
KyWYVariant::KyWYVariant(long long value) : mValue(std::make_unique<Variant>(static_cast<int64_t>(value))) {}
KyWYVariant::KyWYVariant(unsigned long long value) : mValue(std::make_unique<Variant>(static_cast<uint64_t>(value))) {}
KyWYVariant::KyWYVariant(float value) : mValue(std::make_unique<Variant>(value)) {}
KyWYVariant::KyWYVariant(double value) : mValue(std::make_unique<Variant>(value)) {}
// Without this overload a string literal would become a bool, since the built-in pointer-to-bool
// conversion is preferred over building a std::string.
KyWYVariant::KyWYVariant(const char* value) : mValue(std::make_unique<Variant>(value)) {}
KyWYVariant::KyWYVariant(const std::string& value) : mValue(std::make_unique<Variant>(value)) {}
KyWYVariant::KyWYVariant(const KyWYVec2& value) : mValue(std::make_unique<Variant>(toEngine(value))) {}
KyWYVariant::KyWYVariant(const KyWYVec3& value) : mValue(std::make_unique<Variant>(toEngine(value))) {}
KyWYVariant::KyWYVariant(const KyWYVec4& value) : mValue(std::make_unique<Variant>(toEngine(value))) {}
KyWYVariant::KyWYVariant(const KyWYColor& value) : mValue(std::make_unique<Variant>(toEngine(value))) {}
KyWYVariant::KyWYVariant(const KyWYAffine& value) : mValue(std::make_unique<Variant>(toEngine(value))) {}
KyWYVariant::KyWYVariant(const KyWYVariant& other) : mValue(std::make_unique<Variant>(*other.mValue)) {}

// Assigns into the existing Variant instead of replacing the pointer, so a reference got earlier
// from engineValue() stays valid and shows the new value.
KyWYVariant& KyWYVariant::operator=(const KyWYVariant& other) {
    *mValue = *other.mValue;
    return *this;
}

// Defined here because the header only forward-declares Variant, and unique_ptr needs the complete
// type to delete it.
KyWYVariant::~KyWYVariant() = default;

bool KyWYVariant::operator==(const KyWYVariant& other) const { return *mValue == *other.mValue; }
bool KyWYVariant::operator!=(const KyWYVariant& other) const { return *mValue != *other.mValue; }

int32_t KyWYVariant::type() const { return mValue->type(); }
bool KyWYVariant::isNull() const { return mValue->isNull(); }
bool KyWYVariant::isBool() const { return mValue->isBool(); }
bool KyWYVariant::isInt() const { return mValue->isInt(); }
bool KyWYVariant::isUInt() const { return mValue->isUInt(); }
bool KyWYVariant::isInt64() const { return mValue->isInt64(); }
bool KyWYVariant::isUInt64() const { return mValue->isUInt64(); }
bool KyWYVariant::isFloat() const { return mValue->isFloat(); }
bool KyWYVariant::isDouble() const { return mValue->isDouble(); }
bool KyWYVariant::isString() const { return mValue->isString(); }
bool KyWYVariant::isVec2() const { return mValue->isVec2(); }
bool KyWYVariant::isVec3() const { return mValue->isVec3(); }
bool KyWYVariant::isVec4() const { return mValue->isVec4(); }
bool KyWYVariant::isColor() const { return mValue->isColor(); }
bool KyWYVariant::isAffine() const { return mValue->isAffine(); }
bool KyWYVariant::isNumber() const { return mValue->isNumber(); }
bool KyWYVariant::isInteger() const { return mValue->isInteger(); }

bool KyWYVariant::getBool() const { return mValue->getBool(); }
int32_t KyWYVariant::getInt() const { return mValue->getInt(); }
uint32_t KyWYVariant::getUInt() const { return mValue->getUInt(); }
int64_t KyWYVariant::getInt64() const { return mValue->getInt64(); }
uint64_t KyWYVariant::getUInt64() const { return mValue->getUInt64(); }
float KyWYVariant::getFloat() const { return mValue->getFloat(); }
double KyWYVariant::getDouble() const { return mValue->getDouble(); }
std::string KyWYVariant::getString() const { return mValue->getString(); }
KyWYVec2 KyWYVariant::getVec2() const { return toPublic(mValue->getVec2()); }
KyWYVec3 KyWYVariant::getVec3() const { return toPublic(mValue->getVec3()); }
KyWYVec4 KyWYVariant::getVec4() const { return toPublic(mValue->getVec4()); }
KyWYColor KyWYVariant::getColor() const { return toPublic(mValue->getColor()); }
KyWYAffine KyWYVariant::getAffine() const { return toPublic(mValue->getAffine()); }

std::string KyWYVariant::toJsonString() const {
    rapidjson::StringBuffer buffer;
    KyJsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("type");
    writer.Int(type());
    writer.Key("value");
    if (isNull()) {
        writer.Null();
    } else if (isBool()) {
        writer.Bool(getBool());
    } else if (isString()) {
        const std::string text = getString();
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    } else if (isUInt64()) {
        // Must come before the general integer branch: an unsigned value above 9223372036854775807
        // does not fit the int64 that branch writes.
        writer.Uint64(getUInt64());
    } else if (isInteger()) {
        // Reached by int, unsigned and int64, all of which fit in int64; the type code keeps which
        // of them it was.
        writer.Int64(getInt64());
    } else if (isFloat()) {
        // Passed on as a float: widened to double, 0.1f would be spelled 0.10000000149011612.
        KyUtilTools::writeNumber(writer, getFloat());
    } else if (isDouble()) {
        KyUtilTools::writeNumber(writer, getDouble());
    } else if (isVec2()) {
        const KyWYVec2 v = getVec2();
        // A vector (1.5, 2.5) gives {"type":256,"value":[1.5,2.5]}.
        writeFloats(writer, {v.x, v.y});
    } else if (isVec3()) {
        const KyWYVec3 v = getVec3();
        writeFloats(writer, {v.x, v.y, v.z});
    } else if (isVec4()) {
        const KyWYVec4 v = getVec4();
        writeFloats(writer, {v.x, v.y, v.z, v.w});
    } else if (isColor()) {
        const KyWYColor c = getColor();
        writeFloats(writer, {c.r, c.g, c.b, c.a});
    } else if (isAffine()) {
        const KyWYAffine m = getAffine();
        writeFloats(writer, {m.a, m.b, m.c, m.d, m.tx, m.ty});
    } else {
        // A kind this class never makes (the engine's quaternion).
        writer.Null();
    }
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

void KyWYVariant::setFromJsonString(const std::string& text) {
    rapidjson::Document document;
    if (!Orrin::Core::JsonUtil::parse(document, text.data(), text.size()) || !document.IsObject()) {
        WYLogWarn("KyWYVariant: value text is not a JSON object");
        return;
    }
    const auto typeMember = document.FindMember("type");
    const auto valueMember = document.FindMember("value");
    int32_t t = 0;
    // The presence test runs before toInt because the end iterator must not be dereferenced; t is
    // usable only past this check.
    if (typeMember == document.MemberEnd() || !Orrin::Core::JsonUtil::toInt(typeMember->value, t) ||
        valueMember == document.MemberEnd()) {
        WYLogWarn("KyWYVariant: value text lacks an integer \"type\" or a \"value\"");
        return;
    }
    const rapidjson::Value& value = valueMember->value;
    using namespace Orrin::Core;
    // Bools are saved as JSON true or false, so they are taken before the numeric branch, which
    // turns away any value that is not a JSON number.
    if ((t & kVariantBool) != 0 && value.IsBool()) {
        *mValue = Variant(value.GetBool());
        return;
    }
    if ((t & kVariantNumberMask) != 0) {
        // A numeric code settles the kind, kept as saved; a number that its integer kind cannot
        // hold is read as the widest kind that holds it. A value that is no number leaves the
        // variant as it was.
        if (!value.IsNumber()) return;
        int64_t whole = 0;
        const bool integer = (t & kVariantIntegerMask) != 0;
        // IsInt, IsUint and IsUint64 are true only when the number fits that type. With code 8, 5
        // stays an int, but 3000000000 fails IsInt, has no unsigned bit to match, and goes on to
        // toInt64, becoming int64; code 16 with -5 takes the same path.
        if (integer && (t & kVariantInt) != 0 && value.IsInt()) {
            *mValue = Variant(static_cast<int32_t>(value.GetInt()));
        } else if (integer && (t & kVariantUInt) != 0 && value.IsUint()) {
            *mValue = Variant(static_cast<uint32_t>(value.GetUint()));
        } else if (integer && (t & kVariantUInt64) != 0 && value.IsUint64()) {
            *mValue = Variant(static_cast<uint64_t>(value.GetUint64()));
        } else if (integer && JsonUtil::toInt64(value, whole)) {
            *mValue = Variant(whole);
        } else if ((t & kVariantDouble) != 0) {
            *mValue = Variant(value.GetDouble());
        } else {
            *mValue = Variant(static_cast<float>(value.GetDouble()));
        }
        return;
    }
    if ((t & kVariantString) != 0 && value.IsString()) {
        *mValue = Variant(std::string(value.GetString(), value.GetStringLength()));
        return;
    }
    // The remaining kinds are written as arrays, so any other value, such as a number under the
    // string code, ends here with the variant unchanged.
    if (!value.IsArray()) return;
    std::vector<float> f;
    if (!readFloats(value, &f)) return;
    const size_t n = f.size();
    // The code and the length must both fit: {"type":256,"value":[1,2,3]} gives the vector (1, 2)
    // with the extra number dropped, while code 512 with two numbers matches no branch and leaves
    // the variant as it was. The affine takes its six numbers in the a, b, c, d, tx, ty order that
    // toJsonString writes.
    if ((t & kVariantVec2) != 0 && n >= 2) {
        *mValue = Variant(Vec2(f[0], f[1]));
    } else if ((t & kVariantVec3) != 0 && n >= 3) {
        *mValue = Variant(Vec3(f[0], f[1], f[2]));
    } else if ((t & kVariantVec4) != 0 && n >= 4) {
        *mValue = Variant(Vec4(f[0], f[1], f[2], f[3]));
    } else if ((t & kVariantColor) != 0 && n >= 4) {
        *mValue = Variant(Color(f[0], f[1], f[2], f[3]));
    } else if ((t & kVariantAffine) != 0 && n >= 6) {
        *mValue = Variant(Affine(f[0], f[1], f[2], f[3], f[4], f[5]));
    }
}

}  // namespace KyEdit
