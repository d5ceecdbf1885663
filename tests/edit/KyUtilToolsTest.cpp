/*
 * Checks the conversions of KyUtilTools: paths and shapes to JSON and back, to the engine's shapes
 * and back, string fields to and from "extra_data", and the mixing of two variants. Most tests are
 * round trips, with writeJson producing text, parse turning it into a document and expectSamePath
 * comparing point by point. The rest feed malformed or empty input and pin down what is dropped,
 * clamped or left alone. The tests share no state.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "edit/KyUtilTools.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "gl/shape/Shape.h"
#include "support/TestUtil.h"

using KyEdit::KyJsonWriter;
using KyEdit::KyUtilTools;
using KyEdit::KyWYFields;
using KyEdit::KyWYSegmentPath;
using KyEdit::KyWYShape;
using KyEdit::KyWYVariant;
using KyEdit::KyWYVec2;

namespace {

// The callback has to write one complete JSON value. The text is copied out before the buffer it
// lives in goes away.
template <typename Write>
std::string writeJson(Write write) {
    rapidjson::StringBuffer buffer;
    KyJsonWriter writer(buffer);
    write(writer);
    return buffer.GetString();
}

// Does not report parse errors, so a typo in a test's JSON shows up only as an unexpected result.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    return d;
}

void expectSamePath(const KyWYSegmentPath& a, const KyWYSegmentPath& b, float tolerance = 1e-6f) {
    // Fatal, since the loop indexes b by a's size. It ends only this helper, though, and the
    // calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a.isClosed(), b.isClosed());
    for (size_t i = 0; i < a.size(); ++i) {
        // Goes through the three getters by member pointer, so points and both kinds of tangent
        // get the same comparison.
        for (auto v : {&KyWYSegmentPath::points, &KyWYSegmentPath::inTangents, &KyWYSegmentPath::outTangents}) {
            EXPECT_NEAR((a.*v)()[i].x, (b.*v)()[i].x, tolerance) << i;
            EXPECT_NEAR((a.*v)()[i].y, (b.*v)()[i].y, tolerance) << i;
        }
    }
}

// Gives three segments of different kinds: a closed rounded rectangle, an open contour of a line
// and a curve, and an ellipse. Other tests rely on that count and order.
KyWYShape sampleShape() {
    KyWYShape shape;
    shape.roundRect(0, 0, 100, 50, 10);
    shape.moveTo(1, 1);
    shape.lineTo(2, 3);
    shape.bezierTo(4, 4, 5, 6);
    shape.ellipse(10, 10, 3, 4);
    return shape;
}

TEST(KyUtilToolsTest, SegmentPathDocument) {
    KyWYSegmentPath path;
    path.moveTo(0, 0);
    // The control points are absolute here but stored relative to their ends: (3, 0) less the
    // start (0, 0) is the out tangent (3, 0), and (10, 0) less the end (10, 0) is the in tangent
    // (0, 0).
    path.bezierTo(3, 0, 10, 0, 10, 0);
    const std::string json = writeJson([&](KyJsonWriter& w) { KyUtilTools::KySegmentPathToJson(path, w); });
    // The first point is a plain pair; a point after it holds the out tangent of the point before,
    // its own in tangent and then its position.
    EXPECT_EQ(json, R"({"close":false,"points":[[0.0,0.0],[3.0,0.0,0.0,0.0,10.0,0.0]]})");
    expectSamePath(KyUtilTools::CreatePathFromJson(parse(json)), path);
}

TEST(KyUtilToolsTest, ReadingPathDocuments) {
    struct Case {
        const char* json;
        size_t points;
        bool closed;
    };
    // A bad point further on is skipped and reading continues, so [3,"y"] leaves two of three. A
    // bad first point empties the whole path, as there is nothing to start from. "close" counts
    // only as a real boolean, so 1 leaves the path open.
    const Case cases[] = {
        {R"({"close":true,"points":[[1,2]]})", 1, false},  // one point cannot close
        {R"({"close":true,"points":[[1,2],[3,4]]})", 2, true},
        {R"({"close":1,"points":[[1,2],[3,4]]})", 2, false},
        {R"({"points":[[1,2],[3,4,5],[1,1,1,1,6,6],"x",[7,8]]})", 3, false},
        {R"({"points":[[1,2],[3,"y"],[7,8]]})", 2, false},
        {R"({"points":[]})", 0, false},
        {R"({"points":[["a",2],[3,4]]})", 0, false},
        {R"({"close":true})", 0, false},
        {R"([1,2])", 0, false},
    };
    for (const Case& c : cases) {
        const KyWYSegmentPath path = KyUtilTools::CreatePathFromJson(parse(c.json));
        EXPECT_EQ(path.size(), c.points) << c.json;
        EXPECT_EQ(path.isClosed(), c.closed) << c.json;
    }
    // Coordinates beyond the engine's bound are clamped to it, not turned into infinities.
    const KyWYSegmentPath huge =
        KyUtilTools::CreatePathFromJson(parse(R"({"points":[[1e300,-1e39],[1,1,1,1,3e38,2]]})"));
    ASSERT_EQ(huge.size(), 2u);
    EXPECT_EQ(huge.points()[0].x, Orrin::Core::Shape::kMaxCoordinate);
    EXPECT_EQ(huge.points()[0].y, -Orrin::Core::Shape::kMaxCoordinate);
    EXPECT_EQ(huge.points()[1].x, Orrin::Core::Shape::kMaxCoordinate);
    // The tangents land on different points: the first pair leaves point 0, the second arrives at
    // point 1.
    const KyWYSegmentPath curved = KyUtilTools::CreatePathFromJson(parse(R"({"points":[[1,2],[1,1,-1,0,6,6]]})"));
    EXPECT_FLOAT_EQ(curved.outTangents()[0].x, 1);
    EXPECT_FLOAT_EQ(curved.inTangents()[1].x, -1);
}

TEST(KyUtilToolsTest, ShapeDocumentRoundTripsAndIsValidJson) {
    KY_REQUIRE_TOOLS("python3");
    KyWYShape shape = sampleShape();
    shape.moveTo(50, 50);  // a lone point: written, read back open
    const std::string json = writeJson([&](KyJsonWriter& w) { KyUtilTools::KyShapeToJson(shape, w); });
    const KyWYShape back = KyUtilTools::CreateShapeFromJson(parse(json));
    // Fatal, so that the loop below cannot index past the end of the shorter list.
    ASSERT_EQ(back.segments().size(), shape.segments().size());
    for (size_t i = 0; i < back.segments().size(); ++i) expectSamePath(*back.segments()[i], *shape.segments()[i]);

    kytest::TempDir dir;
    ASSERT_TRUE(kytest::writeText(dir.file("shape.json"), json));
    std::string pretty;
    // json.tool exits with an error on malformed text, so a result of 0 shows that a parser other
    // than rapidjson accepts the output.
    ASSERT_EQ(kytest::runCommand("python3 -m json.tool " + dir.file("shape.json"), &pretty), 0) << json;
    // The outside parser's rewriting reads back to the same shape.
    const KyWYShape reparsed = KyUtilTools::CreateShapeFromJson(parse(pretty));
    ASSERT_EQ(reparsed.segments().size(), shape.segments().size());
    for (size_t i = 0; i < reparsed.segments().size(); ++i) {
        expectSamePath(*reparsed.segments()[i], *shape.segments()[i]);
    }
}

TEST(KyUtilToolsTest, EngineConversionsKeepTheGeometry) {
    const KyWYShape shape = sampleShape();
    const std::unique_ptr<Orrin::Core::Shape> engine = KyUtilTools::ConvertKyShapeToWyShape(shape);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->getPaths().size(), 3u);
    // The rounded rectangle comes first and is closed; the moveTo after it starts an open contour,
    // which must not take over that state.
    EXPECT_TRUE(engine->getPaths()[0]->isClosed());
    EXPECT_FALSE(engine->getPaths()[1]->isClosed());
    // The rounded rectangle: four curves and four lines.
    int curves = 0;
    // Order 3 marks a cubic curve; the comparison adds 1 for each, and the straight sides add
    // nothing.
    for (const Orrin::Core::Line* segment : engine->getPaths()[0]->getSegments()) curves += segment->getOrder() == 3;
    EXPECT_EQ(curves, 4);

    const KyWYShape back = KyUtilTools::ConvertWyShapeToKyShape(*engine);
    ASSERT_EQ(back.segments().size(), 3u);
    // The tolerance is looser than for JSON because tangents are turned into absolute control
    // points and back, which costs some float precision.
    for (size_t i = 0; i < 3; ++i) expectSamePath(*back.segments()[i], *shape.segments()[i], 1e-5f);

    // A path converted alone must give the same geometry as within its shape.
    for (const KyWYSegmentPath* path : shape.segments()) {
        const auto wy = KyUtilTools::ConvertKyPathToWyPath(*path);
        expectSamePath(KyUtilTools::ConvertWyPathToKyPath(*wy), *path, 1e-5f);
    }
}

TEST(KyUtilToolsTest, EmptyShapesAndPathsConvert) {
    // An empty shape gives null, so callers have to test the result. An empty path differs: it
    // gives a real path object with no segments.
    EXPECT_EQ(KyUtilTools::ConvertKyShapeToWyShape(KyWYShape()), nullptr);
    KyWYShape withEmpty;
    withEmpty.moveTo(0, 0);
    withEmpty.lineTo(1, 0);
    const auto engine = KyUtilTools::ConvertKyShapeToWyShape(withEmpty);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getPaths().size(), 1u);
    EXPECT_EQ(KyUtilTools::ConvertKyPathToWyPath(KyWYSegmentPath())->getNumOfSegments(), 0u);
    EXPECT_TRUE(KyUtilTools::ConvertWyPathToKyPath(Orrin::Core::Path()).empty());
    // A contour without segments adds nothing and closes nothing of its neighbour.
    Orrin::Core::Shape mixed;
    mixed.moveTo(0, 0);
    mixed.lineTo(1, 0);
    mixed.moveTo(5, 5);
    mixed.closePath();
    const KyWYShape back = KyUtilTools::ConvertWyShapeToKyShape(mixed);
    ASSERT_EQ(back.segments().size(), 1u);
    EXPECT_FALSE(back.segments()[0]->isClosed());
}

TEST(KyUtilToolsTest, ExtraData) {
    // Given as b, a but expected as a, b: the fields are written in key order, which keeps the
    // text stable.
    KyWYFields fields{{"b", "2"}, {"a", "1"}};
    const std::string json = writeJson([&](KyJsonWriter& w) {
        // extraDataToJson writes only a key and its value, so the caller must have an object open.
        w.StartObject();
        KyUtilTools::extraDataToJson(fields, w);
        w.EndObject();
    });
    EXPECT_EQ(json, R"({"extra_data":{"a":"1","b":"2"}})");
    // Reading merges into what is there: the present "a" stays "kept" although the document says
    // "1", and only "b" is added.
    KyWYFields read{{"a", "kept"}};
    KyUtilTools::jsonToExtraData(parse(json), read);
    EXPECT_EQ(read, (KyWYFields{{"a", "kept"}, {"b", "2"}}));

    // Without fields not even the key is written, and the surrounding object stays empty.
    EXPECT_EQ(writeJson([](KyJsonWriter& w) {
                  w.StartObject();
                  KyUtilTools::extraDataToJson({}, w);
                  w.EndObject();
              }),
              "{}");
    KyWYFields skipped;
    // Values that are not strings are passed over one by one, so "s" still gets in between a
    // number and an object.
    KyUtilTools::jsonToExtraData(parse(R"({"extra_data":{"n":1,"s":"x","o":{}}})"), skipped);
    EXPECT_EQ(skipped, (KyWYFields{{"s", "x"}}));
    // An array in place of the fields, or as the whole document, leaves the earlier content alone,
    // hence still one field.
    KyUtilTools::jsonToExtraData(parse(R"({"extra_data":[1]})"), skipped);
    KyUtilTools::jsonToExtraData(parse(R"([1])"), skipped);
    EXPECT_EQ(skipped.size(), 1u);
}

TEST(KyUtilToolsTest, Lerp) {
    struct Case {
        const char* name;
        KyWYVariant a, b;
        float t;
        int type;
        float x, y;
    };
    // Numbers of any kind mix as floats, so 1 and 2 meet at 1.5 and true counts as 1. The ratio is
    // not clamped: 2.0 between 0 and 1 gives 2. Pairs that cannot be mixed give an empty variant
    // of type 0.
    const Case cases[] = {
        {"floats", KyWYVariant(0.0f), KyWYVariant(10.0f), 0.25f, 2, 2.5f, 0},
        {"ints", KyWYVariant(1), KyWYVariant(2), 0.5f, 2, 1.5f, 0},
        {"mixed numbers", KyWYVariant(true), KyWYVariant(3.0), 0.5f, 2, 2.0f, 0},
        {"extrapolated", KyWYVariant(0.0f), KyWYVariant(1.0f), 2.0f, 2, 2.0f, 0},
        {"vectors", KyWYVariant(KyWYVec2{0, 10}), KyWYVariant(KyWYVec2{10, 20}), 0.5f, 256, 5, 15},
        {"number and vector", KyWYVariant(1.0f), KyWYVariant(KyWYVec2{1, 1}), 0.5f, 0, 0, 0},
        {"strings", KyWYVariant("a"), KyWYVariant("b"), 0.5f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const KyWYVariant v = KyUtilTools::Lerp(c.a, c.b, c.t);
        // Checked for each row, because the value checks below run only when the result is a float
        // or a vector.
        EXPECT_EQ(v.type(), c.type) << c.name;
        if (v.isFloat()) {
            EXPECT_FLOAT_EQ(v.getFloat(), c.x) << c.name;
        }
        if (v.isVec2()) {
            EXPECT_FLOAT_EQ(v.getVec2().x, c.x) << c.name;
            EXPECT_FLOAT_EQ(v.getVec2().y, c.y) << c.name;
        }
    }
}

}  // namespace
