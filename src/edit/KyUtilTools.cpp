/*
 * Converts paths and shapes between their public, engine and JSON forms, and writes numbers, extra
 * data and resources as JSON. Whatever comes from the engine or from JSON is drawn into a public
 * shape by pen calls; a single path is then the first one of a scratch shape. Toward the engine,
 * walkSegments replays a public path on either target type. The reader and the writer of paths
 * share one point layout, so a change to one needs the same change in the other.
 */
#include "edit/KyUtilTools.h"

#include <rapidjson/pointer.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "edit/public/KyWYValueConvert.h"
#include "foundation/CoreLog.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "gl/shape/Shape.h"

using Orrin::Core::Line;
using Orrin::Core::Path;
using Orrin::Core::Shape;
using Orrin::Core::Vec2;

namespace KyEdit {

namespace {

KyWYVec2 plus(const KyWYVec2& a, const KyWYVec2& b) { return {a.x + b.x, a.y + b.y}; }

// Per segment i -> i + 1 of a non-empty path: lineTo(end) or bezierTo(c1, c2, end), in engine
// points, through the callbacks of the target kind.
template <typename Line_, typename Bezier_>
void walkSegments(const KyWYSegmentPath& path, Line_ lineTo, Bezier_ bezierTo) {
    const auto& points = path.points();
    for (size_t i = 1; i < points.size(); ++i) {
        const Vec2 end = toEngine(points[i]);
        // Segment i - 1 runs from point i - 1 to point i. The first point is not sent from here,
        // so the caller has to moveTo it beforehand.
        if (path.isBezierCurve(i - 1)) {
            bezierTo(toEngine(path.controlPoint1(i - 1)), toEngine(path.controlPoint2(i - 1)), end);
        } else {
            lineTo(end);
        }
    }
}

// Feeds the straight and cubic segments of an engine contour to a public shape as one sub-path;
// false when the contour has none of them.
bool appendContour(const Path& path, KyWYShape& shape) {
    bool started = false;
    for (const Line* segment : path.getSegments()) {
        const uint32_t order = segment->getOrder();
        const std::vector<Vec2>& p = segment->getPoints();
        // A line needs order 1 and two points, a cubic order 3 and four; a segment of another
        // order, such as a quadratic, is left out.
        if ((order != 1 || p.size() < 2) && (order != 3 || p.size() < 4)) continue;
        // The start comes from the first segment that is kept, so a contour without one leaves the
        // shape untouched.
        if (!started) {
            shape.moveTo(p.front().x, p.front().y);
            started = true;
        }
        if (order == 1) {
            shape.lineTo(p.back().x, p.back().y);
        } else {
            shape.bezierTo(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
        }
    }
    // Closing only a contour of our own: closePath acts on the current sub-path.
    if (started && path.isClosed()) shape.closePath();
    return started;
}

bool isPointArray(const rapidjson::Value& element, rapidjson::SizeType size) {
    if (!element.IsArray() || element.Size() != size) return false;
    for (const rapidjson::Value& number : element.GetArray()) {
        if (!number.IsNumber()) return false;
    }
    return true;
}

// element[i] must be a number, which the callers check first. One flag goes through all
// coordinates of a path, so a path gives at most one clamping warning.
float at(const rapidjson::Value& element, rapidjson::SizeType i, bool& clamped) {
    return Shape::boundCoordinate(element[i].GetDouble(), clamped);
}

// Adds one path document to the shape as a new sub-path (nothing for a document without points).
void readPathInto(const rapidjson::Value& value, KyWYShape& shape) {
    if (!value.IsObject()) return;
    const rapidjson::Value* closeValue = rapidjson::Pointer("/close").Get(value);
    const rapidjson::Value* points = rapidjson::Pointer("/points").Get(value);
    if (points == nullptr || !points->IsArray() || points->Empty()) return;
    const rapidjson::Value& first = (*points)[0];
    // Unlike the later points, the first may hold more than two numbers; the rest are ignored.
    // Without a start nothing can be drawn, so the whole path is dropped.
    if (!first.IsArray() || first.Size() < 2 || !first[0].IsNumber() || !first[1].IsNumber()) {
        WYLogWarn("KyUtilTools: path document whose first point is not a pair of numbers, skipped");
        return;
    }
    bool clamped = false;
    KyWYVec2 prev{at(first, 0, clamped), at(first, 1, clamped)};
    shape.moveTo(prev.x, prev.y);
    for (rapidjson::SizeType i = 1; i < points->Size(); ++i) {
        const rapidjson::Value& element = (*points)[i];
        if (isPointArray(element, 2)) {
            prev = {at(element, 0, clamped), at(element, 1, clamped)};
            shape.lineTo(prev.x, prev.y);
        } else if (isPointArray(element, 6)) {
            // Six numbers are two handles and the end point; the first handle is relative to the
            // previous point, the second to the end. From (10, 0), the element 5, 0, -5, 0, 30, 0
            // gives the controls (15, 0) and (25, 0) and the end (30, 0).
            const KyWYVec2 end{at(element, 4, clamped), at(element, 5, clamped)};
            const KyWYVec2 c1 = plus(prev, {at(element, 0, clamped), at(element, 1, clamped)});
            const KyWYVec2 c2 = plus(end, {at(element, 2, clamped), at(element, 3, clamped)});
            shape.bezierTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
            prev = end;
        }
    }
    if (clamped)
        WYLogWarn("KyUtilTools: path coordinates beyond %g clamped", static_cast<double>(Shape::kMaxCoordinate));
    // Runs after the last point, and only for a true boolean: a missing close, or one given as 1,
    // leaves the path open.
    if (closeValue != nullptr && closeValue->IsBool() && closeValue->GetBool()) shape.closePath();
}

// Opens no array of its own, so that one point element can hold a single pair or three.
void writePair(KyJsonWriter& writer, const KyWYVec2& v) {
    KyUtilTools::writeNumber(writer, v.x);
    KyUtilTools::writeNumber(writer, v.y);
}

}  // namespace

// Null when the shape has no paths, which the caller must check; a shape whose paths are all empty
// gives an engine shape without contours instead.
std::unique_ptr<Shape> KyUtilTools::ConvertKyShapeToWyShape(const KyWYShape& shape) {
    const std::vector<KyWYSegmentPath*> paths = shape.segments();
    if (paths.empty()) return nullptr;
    std::unique_ptr<Shape> out(Shape::create());
    Shape* target = out.get();
    for (const KyWYSegmentPath* path : paths) {
        if (path->empty()) continue;
        target->moveTo(toEngine(path->points().front()));
        walkSegments(
            *path, [target](Vec2 end) { target->lineTo(end); },
            [target](Vec2 c1, Vec2 c2, Vec2 end) { target->bezierTo(c1, c2, end); });
        if (path->isClosed()) target->closePath();
    }
    return out;
}

// An empty path gives an empty engine path, not null as the shape conversion does.
std::unique_ptr<Path> KyUtilTools::ConvertKyPathToWyPath(const KyWYSegmentPath& path) {
    auto out = std::make_unique<Path>();
    if (path.empty()) return out;
    Path* target = out.get();
    target->moveTo(toEngine(path.points().front()));
    walkSegments(
        path, [target](Vec2 end) { target->lineTo(end); },
        [target](Vec2 c1, Vec2 c2, Vec2 end) { target->bezierTo(c1, c2, end); });
    if (path.isClosed()) target->closePath();
    return out;
}

KyWYSegmentPath KyUtilTools::ConvertWyPathToKyPath(const Path& path) {
    KyWYShape scratch;
    appendContour(path, scratch);
    const std::vector<KyWYSegmentPath*> paths = scratch.segments();
    KyWYSegmentPath out = paths.empty() ? KyWYSegmentPath() : *paths.front();
    // The engine's flag holds even for a single segment.
    if (!out.empty()) out.closePath(path.isClosed());
    return out;
}

KyWYShape KyUtilTools::ConvertWyShapeToKyShape(const Shape& shape) {
    KyWYShape out;
    AppendWyShape(shape, out);
    return out;
}

// Contours are added to what target already holds; ConvertWyShapeToKyShape does the same from an
// empty shape.
void KyUtilTools::AppendWyShape(const Shape& shape, KyWYShape& target) {
    for (const Path* path : shape.getPaths()) {
        if (path != nullptr) appendContour(*path, target);
    }
}

KyWYSegmentPath KyUtilTools::CreatePathFromJson(const rapidjson::Value& value) {
    KyWYShape scratch;
    readPathInto(value, scratch);
    const std::vector<KyWYSegmentPath*> paths = scratch.segments();
    return paths.empty() ? KyWYSegmentPath() : *paths.front();
}

KyWYShape KyUtilTools::CreateShapeFromJson(const rapidjson::Value& value) {
    KyWYShape shape;
    if (!value.IsArray()) return shape;
    // An element that cannot be read adds nothing, and the ones after it are still read.
    for (const rapidjson::Value& element : value.GetArray()) readPathInto(element, shape);
    return shape;
}

void KyUtilTools::KySegmentPathToJson(const KyWYSegmentPath& path, KyJsonWriter& writer) {
    writer.StartObject();
    writer.Key("close");
    writer.Bool(path.isClosed());
    writer.Key("points");
    writer.StartArray();
    const auto& points = path.points();
    for (size_t i = 0; i < points.size(); ++i) {
        writer.StartArray();
        // The first point stays a plain pair, and i > 0 also keeps i - 1 from wrapping around. A
        // curve from (10, 0) to (30, 0) with tangents (5, 0) and (-5, 0) becomes the elements
        // [10.0,0.0] and [5.0,0.0,-5.0,0.0,30.0,0.0].
        if (i > 0 && path.isBezierCurve(i - 1)) {
            writePair(writer, path.outTangents()[i - 1]);
            writePair(writer, path.inTangents()[i]);
        }
        writePair(writer, points[i]);
        writer.EndArray();
    }
    writer.EndArray();
    writer.EndObject();
}

void KyUtilTools::KyShapeToJson(const KyWYShape& shape, KyJsonWriter& writer) {
    writer.StartArray();
    for (const KyWYSegmentPath* path : shape.segments()) {
        if (!path->empty()) KySegmentPathToJson(*path, writer);
    }
    writer.EndArray();
}

// Writes a member into an object the caller has already opened, and nothing at all without fields.
void KyUtilTools::extraDataToJson(const KyWYFields& fields, KyJsonWriter& writer) {
    if (fields.empty()) return;
    writer.Key("extra_data");
    writer.StartObject();
    for (const auto& [key, value] : fields) {
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    }
    writer.EndObject();
}

void KyUtilTools::jsonToExtraData(const rapidjson::Value& value, KyWYFields& fields) {
    if (!value.IsObject()) return;
    const auto member = value.FindMember("extra_data");
    if (member == value.MemberEnd() || !member->value.IsObject()) return;
    for (const auto& entry : member->value.GetObject()) {
        if (!entry.value.IsString()) {
            WYLogWarn("KyUtilTools: extra data \"%s\" is not a string, skipped", entry.name.GetString());
            continue;
        }
        // Copied with their lengths, so text with a zero character inside stays whole.
        fields.emplace(std::string(entry.name.GetString(), entry.name.GetStringLength()),
                       std::string(entry.value.GetString(), entry.value.GetStringLength()));
    }
}

// t is not limited for numbers: from 10 to 20, 0.25 gives 7.5 + 5 = 12.5 and 1.5 gives 25. Values
// of different kinds give an empty variant.
KyWYVariant KyUtilTools::Lerp(const KyWYVariant& a, const KyWYVariant& b, float t) {
    if (a.isNumber() && b.isNumber()) return KyWYVariant(a.getFloat() * (1.0f - t) + b.getFloat() * t);
    if (a.isVec2() && b.isVec2()) {
        return KyWYVariant(toPublic(Vec2::lerp(toEngine(a.getVec2()), toEngine(b.getVec2()), t)));
    }
    return {};
}

namespace {
// The shortest text that reads back to value, with a fraction or an exponent so that a reader
// keeps it a floating number; 0 for both zeros, null for what JSON cannot hold.
template <typename Number>
void writeShortest(KyJsonWriter& writer, Number value) {
    if (!std::isfinite(value)) {
        writer.Null();
        return;
    }
    if (value == Number(0)) value = Number(0);
    char text[64];
    // Two characters are held back for the ".0" added below. The shortest form of a double is far
    // shorter than the buffer, so the result needs no error check.
    const std::to_chars_result made = std::to_chars(text, text + sizeof text - 2, value);
    char* end = made.ptr;
    // A value of 3 comes out as "3" and becomes "3.0"; "0.5" and "1e+20" stay as they are.
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    writer.RawValue(text, static_cast<size_t>(end - text), rapidjson::kNumberType);
}
}  // namespace

void KyUtilTools::writeNumber(KyJsonWriter& writer, double value) { writeShortest(writer, value); }

// Kept apart from the double form: 0.1f is written as 0.1, while widened to double it would read
// 0.10000000149011612.
void KyUtilTools::writeNumber(KyJsonWriter& writer, float value) { writeShortest(writer, value); }

void KyUtilTools::resourceToJson(const KyResourceData& data, const std::string* linkId, KyJsonWriter& writer) {
    // A texture that names a file is the placeholder of a media file that could not be opened: it
    // is written as that file, which a later load tries again.
    const bool placeholder = data.resourceType == KyWYResourceTypeTexture && !data.resourcePath.empty();
    writer.StartObject();
    writer.Key("type");
    writer.Int(placeholder ? KyWYResourceTypeMediaFile : data.resourceType);
    if (linkId != nullptr) {
        writer.Key("link_id");
        writer.String(*linkId);
    }
    writer.Key("w");
    writer.Int(data.width);
    writer.Key("h");
    writer.Int(data.height);
    // One source is written: the composite's id, the texture with its flip flag, or a path. A
    // texture with a path takes the last branch, matching the media file type written above.
    if (data.resourceType == KyWYResourceTypeComposite) {
        writer.Key("comp");
        writer.String(data.compositeId);
    } else if (data.resourceType == KyWYResourceTypeTexture && !placeholder) {
        writer.Key("tex");
        writer.Int64(data.textureId);
        writer.Key("flip");
        writer.Bool(data.flip);
    } else {
        writer.Key("path");
        writer.String(data.resourcePath);
    }
    extraDataToJson(data.fields.fields(), writer);
    writer.EndObject();
}

}  // namespace KyEdit
