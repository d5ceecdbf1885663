#pragma once
// Helpers shared by the edit layer's objects: conversions between the public shapes and paths and
// the engine's Shape and Path, their JSON documents, the host's extra data in every object's JSON,
// and the interpolation of two variants. Readers skip what they do not understand and never fail.
//
// Threading: stateless; callable from any thread on values the caller owns.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>

#include "edit/public/KyFieldStore.h"
#include "edit/public/KyWYResource.h"
#include "edit/public/KyWYSegmentPath.h"
#include "edit/public/KyWYShape.h"
#include "edit/public/KyWYVariant.h"
#include "gl/shape/Path.h"
#include "gl/shape/Shape.h"

namespace KyEdit {

using KyJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

class KyUtilTools {
public:
    // Null for a shape without sub-paths; empty sub-paths are skipped.
    static std::unique_ptr<Orrin::Core::Shape> ConvertKyShapeToWyShape(const KyWYShape& shape);
    // An empty path gives an empty engine path.
    static std::unique_ptr<Orrin::Core::Path> ConvertKyPathToWyPath(const KyWYSegmentPath& path);
    // Straight and cubic segments are taken; other orders are skipped.
    static KyWYSegmentPath ConvertWyPathToKyPath(const Orrin::Core::Path& path);
    static KyWYShape ConvertWyShapeToKyShape(const Orrin::Core::Shape& shape);
    // Adds every contour of the engine shape to target as a new sub-path (closed when the contour
    // is); contours without straight or cubic segments add nothing.
    static void AppendWyShape(const Orrin::Core::Shape& shape, KyWYShape& target);

    // {"close": bool, "points": [[x, y], [x, y] or [outX, outY, inX, inY, x, y], ...]}; the
    // tangents of a curved element are those of the segment arriving at its point. Numbers are
    // read as floats within the engine's coordinate bound (Shape::kMaxCoordinate).
    static KyWYSegmentPath CreatePathFromJson(const rapidjson::Value& value);
    // An array of path documents.
    static KyWYShape CreateShapeFromJson(const rapidjson::Value& value);
    static void KySegmentPathToJson(const KyWYSegmentPath& path, KyJsonWriter& writer);
    // Empty sub-paths are left out.
    static void KyShapeToJson(const KyWYShape& shape, KyJsonWriter& writer);

    // Writes "extra_data": {key: value, ...} (ascending keys) into the open object; nothing when
    // there are no fields.
    static void extraDataToJson(const KyWYFields& fields, KyJsonWriter& writer);
    // Adds the string members of the object's "extra_data"; keys already present keep their
    // values, members that are not strings are skipped.
    static void jsonToExtraData(const rapidjson::Value& value, KyWYFields& fields);

    // A resource entry: {"type", "link_id" (when given), "w", "h", then "comp" for a composite,
    // "tex" and "flip" for a texture or "path" for every other kind, then the extra data}.
    static void resourceToJson(const KyResourceData& data, const std::string* linkId, KyJsonWriter& writer);

    // Numbers (integers included) give the float a(1 - t) + bt, two-vectors the component-wise
    // lerp, anything else null. t is not clamped.
    static KyWYVariant Lerp(const KyWYVariant& a, const KyWYVariant& b, float t);

    // A JSON number, or null for NaN and infinities, which JSON cannot hold (the document stays
    // valid and the reader skips the value). A negative zero is written as 0: some members keep
    // the sign a document gave and others lose it on the way through their setters, so a project
    // saved, loaded and saved again would not give the same text. The number is written in the
    // shortest form that reads back to the same value (a float's shortest form for a float, which
    // a reader narrowing the double it parses to a float gets back exactly), never cut to a number
    // of decimals: a project saved, loaded and saved again gives the same text.
    static void writeNumber(KyJsonWriter& writer, double value);
    static void writeNumber(KyJsonWriter& writer, float value);
};

}  // namespace KyEdit
