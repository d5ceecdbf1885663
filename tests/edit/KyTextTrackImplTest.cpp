/*
 * Exercises a text track inside a small editing session: its defaults, the change bits its setters
 * raise, character spacing, font choice, hit testing, styles and saving to JSON. The tests start
 * from a track made by the fixture, edit it, then either read its fields, prepare one frame, draw
 * the session and look at pixels, or write the project and load it into a second manager. Edits
 * collect in the change bits until a frame is prepared, so measured sizes and builder values are
 * read after a draw or an explicit reset.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyTextEffectInternal.h"
#include "edit/KyTextTrackImpl.h"
#include "edit/WyEditRender.h"
#include "support/LogCapture.h"
#include "template/RenderSettings.h"
#include "text/TextBuilder.h"

using namespace KyEdit;

namespace {

// The composite's centre is (320, 180), which the ink and hit tests take as the place where a
// newly made text lies.
constexpr int kW = 640;
constexpr int kH = 360;
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Gives each test its own GL context setup, session and temporary directory, so edits in one test
// can't reach another. The track pointers handed out by textTrack are plain pointers used while
// the session is alive.
class KyTextTrackImplTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        // The base SetUp runs first because the session draws through GL.
        session = edittest::newSession(kW, kH, 30, false);
        // 90 frames at 30 fps make 3 s, the same length as the tracks that textTrack creates.
        session->setDurationInFrame(90);
    }

    // A grouped text track of the root composite, 3 s long.
    KyTextTrackImpl* textTrack(const std::string& content) {
        // Starting from the failure code means the success check below passes only if
        // createTextTrack really writes its result.
        KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
        auto* track = static_cast<KyTextTrackImpl*>(session->createTextTrack(3.0, &error));
        EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
        // EXPECT_EQ does not stop the helper, so null is handed back for the caller's ASSERT_NE
        // instead of being used here.
        if (track == nullptr) return nullptr;
        session->addGroupAtIndex(-1)->addTrack(track->trackId(), 0.0);
        track->setContent(content);
        return track;
    }

    // The session's picture at frame 0, rows top first.
    std::vector<uint8_t> draw() {
        // The frame is chosen before drawing, and the output texture is read back after it, as the
        // pixels come from that draw.
        session->setCurrentFrame(0);
        session->draw();
        return kytest::readTextureRGBA(session->outputTexture(), kW, kH);
    }

    // One frame preparation of the track alone (its change bits are cleared).
    static void settle(KyTextTrackImpl* track) {
        // Frame 0 at 30 fps lies inside the track. Without this step the bits left by creation or
        // an earlier edit would mix with those of the edit under test.
        track->preparePropertyForFrame(Orrin::Core::TimeUnit(int64_t(0), 30.0));
    }

    // The options of the session, for reloading its project.
    static KyWYOptions options() { return edittest::silentOptions(kW, kH, 30); }

    kytest::TempDir dir;
    std::unique_ptr<KyWYEditManager> session;
};

// Columns [first, last] whose pixels are brighter than the black background.
std::pair<int, int> inkColumns(const std::vector<uint8_t>& rgba, int width, int height) {
    // These starting values are the result for a picture without ink: {width, -1}. Then last is
    // less than first, which callers test before they use the range.
    int first = width, last = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // The brightest of the three colour channels decides and alpha is ignored. The
            // threshold of 64 leaves out faint antialiased edge pixels, so the range can be
            // slightly narrower than the glyphs.
            if (std::max({p[0], p[1], p[2]}) > 64) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

// The sum of the advances that HarfBuzz's own shaper reports for text at size.
double hbAdvanceSum(const std::string& font, int size, const std::string& text) {
    // Font and text are put between single quotes in a shell command, so neither may contain a
    // single quote itself.
    std::string out;
    kytest::runCommand(
        "hb-shape --font-size=" + std::to_string(size) + " --output-format=json '" + font + "' '" + text + "'", &out);
    rapidjson::Document doc;
    doc.Parse(out.c_str());
    double sum = 0.0;
    // If the command gives no JSON array the sum is 0, which the caller rejects with ASSERT_GT
    // before comparing widths.
    if (!doc.IsArray()) return 0.0;
    // HarfBuzz reports one record per glyph, and "ax" is its horizontal advance at the requested
    // font size.
    for (const auto& glyph : doc.GetArray()) sum += glyph["ax"].GetDouble();
    return sum;
}

}  // namespace

// The empty content passed to the helper equals the default, so these values are those of a track
// nobody has edited.
TEST_F(KyTextTrackImplTest, NewTrackHoldsTheDefaultsAndAllChangeBits) {
    KyTextTrackImpl* track = textTrack("");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->trackType(), KyWYTrackTypeText);
    EXPECT_EQ(track->content(), "");
    EXPECT_EQ(track->textData().fillColor, 0xFFFFFFFFu);
    EXPECT_EQ(track->textData().strokeColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(track->strokeWidth(), 0.0f);
    EXPECT_FLOAT_EQ(track->fontSize(), 40.0f);
    EXPECT_EQ(track->fontFile(), Orrin::Core::RenderSettings::getDefaultFont());
    EXPECT_EQ(track->tracking(), 0);
    EXPECT_EQ(track->strokeStyle(), KyWYTextStrokeStyleUnderFill);
    EXPECT_EQ(track->textDirection(), KyWYTextDirectionHorizontal);
    EXPECT_EQ(track->alignment(), KyWYTextAlignmentLeft);
    // 15 is 8 + 4 + 2 + 1, the four bits that the setter cases below expect singly or in pairs. A
    // new track thus counts as changed in every one of them.
    EXPECT_EQ(track->changeFlags(), 15u);
    EXPECT_NEAR(track->trackDuration(), 3.0, 1e-6);
    EXPECT_TRUE(track->isValid());
    EXPECT_EQ(track->trackSourceDuration(), 0.0);
}

// Runs one table of edits on a single track and compares the resulting bits exactly, so a surplus
// bit fails as well as a missing one.
TEST_F(KyTextTrackImplTest, SettersSetTheirChangeBits) {
    KyTextTrackImpl* track = textTrack("a");
    ASSERT_NE(track, nullptr);
    // The order of the cases matters because the track keeps its values from one to the next. For
    // example, "stroke 2 -> 3" needs the width 2 set by the case before it, and "same content"
    // needs the "b" set just above it. Crossing zero width in either direction gives 8 | 1 = 9,
    // while a change between two non-zero widths gives 1.
    struct Case {
        const char* what;
        std::function<void()> edit;
        uint32_t bits;
    } table[] = {
        {"stroke 0 -> 2", [&] { track->setStrokeWidth(2.0f); }, 8u | 1u},
        {"stroke 2 -> 3", [&] { track->setStrokeWidth(3.0f); }, 1u},
        {"stroke 3 -> 0", [&] { track->setStrokeWidth(0.0f); }, 8u | 1u},
        {"stroke style at width 0", [&] { track->setStrokeStyle(KyWYTextStrokeStyleOverFill); }, 0u},
        {"content twice",
         [&] {
             // The first call changes "a" to "b" and raises bit 1. The second changes nothing, and
             // must not clear the bit that is still waiting for a frame.
             track->setContent("b");
             track->setContent("b");
         },
         1u},
        {"same content", [&] { track->setContent("b"); }, 0u},
        {"fill colour",
         [&] {
             track->setFillColor(KyWYColor{1.0f, 0.0f, 0.0f, 1.0f});
         },
         4u},
        {"same packed fill",
         [&] {
             // The colour packs to the same 32-bit value, 0xFFFF0000, that the previous case
             // stored, so no bit is raised.
             track->setFillColor(KyWYColor{1.0f, 0.0f, 0.0f, 1.0f});
         },
         0u},
        {"stroke colour", [&] { track->setStrokeColor("#00FF00"); }, 4u},
        {"font size", [&] { track->setFontSize(30.0f); }, 1u},
        {"font file", [&] { track->setFontFile(dir.file("other.ttf")); }, 1u},
        {"tracking", [&] { track->setTracking(100); }, 2u | 1u},
        {"direction", [&] { track->setTextDirection(KyWYTextDirectionVertical); }, 2u | 1u},
        {"alignment", [&] { track->setAlignment(KyWYTextAlignmentCenter); }, 2u},
        {"stroke style at width 2",
         [&] {
             // Stroke style raises a bit only when there is a stroke to draw, so the width is made
             // non-zero first. Settling then removes the 8 | 1 of that width change. The style has
             // been OverFill since the earlier case at width 0, so UnderFill is a real change.
             track->setStrokeWidth(2.0f);
             settle(track);
             track->setStrokeStyle(KyWYTextStrokeStyleUnderFill);
         },
         8u},
    };
    for (const Case& c : table) {
        // Clearing before each edit leaves just that edit's bits to compare, and the assertion
        // proves that the clearing worked.
        settle(track);
        ASSERT_EQ(track->changeFlags(), 0u) << c.what;
        c.edit();
        EXPECT_EQ(track->changeFlags(), c.bits) << c.what;
    }
}

TEST_F(KyTextTrackImplTest, ColourStringsArePackedAlphaFirst) {
    KyTextTrackImpl* track = textTrack("a");
    ASSERT_NE(track, nullptr);
    // Eight digits are read as alpha, red, green, blue. Six digits get full alpha, so "#0000FF"
    // becomes 0xFF0000FF. Text that is not such a number, like "red", gives opaque white instead
    // of keeping the previous colour.
    struct Case {
        const char* text;
        uint32_t packed;
    } table[] = {
        {"#80FF0000", 0x80FF0000u}, {"#FF00FF00", 0xFF00FF00u}, {"#0000FF", 0xFF0000FFu}, {"red", 0xFFFFFFFFu}};
    for (const Case& c : table) {
        track->setFillColor(c.text);
        EXPECT_EQ(track->textData().fillColor, c.packed) << c.text;
        track->setStrokeColor(c.text);
        EXPECT_EQ(track->textData().strokeColor, c.packed) << c.text;
    }
    // The last case left opaque white, so the alpha byte 0xFF must come back as 1.0.
    EXPECT_NEAR(track->fillColor().a, 1.0f, 1e-6f);
}

// Checks the formula alone first, then that resetTextProperty passes its result to a builder.
TEST_F(KyTextTrackImplTest, TrackingBecomesCharacterSpaceInThousandthsOfTheSize) {
    // The space is tracking * 1000 / size: 100 * 1000 / 40 = 2500, 100 * 1000 / 30 gives 3333, and
    // -50 * 1000 / 40 = -1250. A size of zero or less gives 0.
    struct Case {
        int32_t tracking;
        float size;
        int32_t space;
    } table[] = {{100, 40.0f, 2500}, {100, 30.0f, 3333}, {-50, 40.0f, -1250}, {100, 0.0f, 0}, {100, -5.0f, 0}};
    for (const Case& c : table) {
        EXPECT_EQ(KyTextTrackImpl::characterSpace(c.tracking, c.size), c.space) << c.tracking << " " << c.size;
    }
    KyTextTrackImpl* track = textTrack("Hi");
    ASSERT_NE(track, nullptr);
    track->setTracking(100);
    Orrin::Core::TextBuilder builder(Orrin::Core::TextBuilder::kFontCacheNone);
    // With true the track's font size is written to the builder along with the spacing.
    track->resetTextProperty(&builder, true);
    EXPECT_EQ(builder.characterSpace(), 2500);
    EXPECT_FLOAT_EQ(builder.fontSize(), 40.0f);
    track->setFontSize(30.0f);
    // With false the builder keeps its size of 40, yet the spacing is still worked out from the
    // track's own new size of 30.
    track->resetTextProperty(&builder, false);
    EXPECT_EQ(builder.characterSpace(), 3333);
    EXPECT_FLOAT_EQ(builder.fontSize(), 40.0f) << "the size is left to a bubble";
}

// Font size 0 used to divide the tracking by zero on the way to the builder.
TEST_F(KyTextTrackImplTest, FontSizeZeroDrawsWithoutDividing) {
    KyTextTrackImpl* track = textTrack("Hello");
    ASSERT_NE(track, nullptr);
    // Tracking has to be non-zero here, as with 0 the spacing would be 0 at any size and the test
    // would show nothing.
    track->setTracking(100);
    track->setFontSize(0.0f);
    const auto picture = draw();
    // Drawing consumed the change bits, so the size of 0 went all the way through frame
    // preparation.
    EXPECT_EQ(track->changeFlags(), 0u);
    Orrin::Core::TextBuilder* builder = track->textEffect()->getCurrentTextBuilder();
    ASSERT_NE(builder, nullptr);
    EXPECT_EQ(builder->characterSpace(), 0);
    track->setFontSize(40.0f);
    draw();
    // The builder fetched before the second draw is read again, so this also relies on the text
    // effect keeping the same builder. The spacing recovers to 100 * 1000 / 40 once the size is
    // valid.
    EXPECT_EQ(builder->characterSpace(), 2500);
}

// Compares the drawn ink with an independent measurement, hb-shape run on the same font file, size
// and text.
TEST_F(KyTextTrackImplTest, HelloInDejaVuIsAsWideAsHarfBuzzShapesIt) {
    KY_REQUIRE_TOOLS("hb-shape");
    KyTextTrackImpl* track = textTrack("Hello");
    ASSERT_NE(track, nullptr);
    track->setFontFile(kDejaVu);
    track->setFontSize(40.0f);
    const auto picture = draw();
    const auto [first, last] = inkColumns(picture, kW, kH);
    ASSERT_GE(last, first) << "no glyph was drawn";
    // Both columns belong to the ink, hence the + 1.
    const double ink = last - first + 1;
    const double advance = hbAdvanceSum(kDejaVu, 40, "Hello");
    ASSERT_GT(advance, 0.0);
    // Advances include the empty space beside the outer glyphs and the ink does not, so the two
    // agree only within a tolerance.
    EXPECT_NEAR(ink, advance, advance * 0.05) << "ink " << ink << " advance " << advance;
    // The text lies around the track position (the composite's centre).
    EXPECT_LT(first, kW / 2);
    EXPECT_GT(last, kW / 2);
    EXPECT_NEAR(track->trackWidth(), advance, advance * 0.1);
    EXPECT_GT(track->trackHeight(), 20);
}

// A project names any path as the font: only a regular file is opened; anything else falls back to
// the default font with a log line.
TEST_F(KyTextTrackImplTest, FontFromAProjectIsOpenedOnlyAsAFile) {
    const std::string missing = dir.file("missing.ttf");
    // The paths are a file that does not exist, a device that can be read without end, a directory
    // and a real font. Checking merely that the path exists would let the device and the directory
    // through.
    for (const std::string& path : {missing, std::string("/dev/zero"), dir.path(), std::string(kDejaVu)}) {
        const std::string json =
            R"({"type":2,"base":{"t_dur":3},"text_o":{"t_attr":{"cont":"Hi","f_file":")" + path + R"("}}})";
        rapidjson::Document doc;
        doc.Parse(json.c_str());
        KyWYTrack* made = nullptr;
        const std::string log =
            kytest::captureLog([&] { made = session->internal()->createTrackFromJson(doc, nullptr); });
        // The cast gives null both for a failed creation and for a track of another type, so one
        // assertion covers the two.
        auto* track = dynamic_cast<KyTextTrackImpl*>(made);
        ASSERT_NE(track, nullptr) << path;
        // An unusable font costs the track only its font; the rest of the text attributes are
        // still read.
        EXPECT_EQ(track->content(), "Hi");
        if (path == kDejaVu) {
            EXPECT_EQ(track->fontFile(), kDejaVu);
            EXPECT_EQ(log.find("is not a readable file"), std::string::npos) << log;
        } else {
            EXPECT_EQ(track->fontFile(), Orrin::Core::RenderSettings::getDefaultFont()) << path;
            EXPECT_NE(log.find("is not a readable file"), std::string::npos) << path << ": " << log;
        }
    }
}

// Probes points two pixels either side of the text's edge, then turns the text and moves past its
// end.
TEST_F(KyTextTrackImplTest, HitTestFollowsTheTextAndItsRotation) {
    KyTextTrackImpl* track = textTrack("Hello world");
    ASSERT_NE(track, nullptr);
    track->setFontFile(kDejaVu);
    // The size of the text is known once it has been laid out, so it is drawn before its width and
    // height are read.
    draw();
    const float w = static_cast<float>(track->trackWidth());
    const float h = static_cast<float>(track->trackHeight());
    // The text must be much wider than high, otherwise the point w / 2 - 2 below the centre could
    // lie inside the unrotated box as well.
    ASSERT_GT(w, 2.0f * h);
    const float cx = kW / 2.0f, cy = kH / 2.0f;
    EXPECT_TRUE(track->trackHitTest(cx, cy));
    EXPECT_TRUE(track->trackHitTest(cx + w / 2 - 2, cy));
    EXPECT_FALSE(track->trackHitTest(cx + w / 2 + 2, cy));
    EXPECT_FALSE(track->trackHitTest(cx, cy + w / 2 - 2));
    // A quarter turn swaps the two answers. Nothing is drawn in between, so the hit test has to
    // use the current rotation and not that of the last frame.
    track->setTrackRotation(90.0f);
    EXPECT_FALSE(track->trackHitTest(cx + w / 2 - 2, cy));
    EXPECT_TRUE(track->trackHitTest(cx, cy + w / 2 - 2));
    // Past its end the track is not shown and never hit.
    track->setDuration(1.0);
    // 0.9 s is just inside the shortened track and 2.0 s is past it but still within the 3 s
    // session. Each time is drawn before the hit test.
    session->setCurrentTime(0.9);
    session->draw();
    EXPECT_TRUE(track->trackHitTest(cx, cy + w / 2 - 2));
    session->setCurrentTime(2.0);
    session->draw();
    EXPECT_FALSE(track->trackHitTest(cx, cy));
}

// Sets each text attribute away from its default, so a value lost in saving or loading would show
// up as the default.
TEST_F(KyTextTrackImplTest, ProjectRoundTripKeepsTheText) {
    KyTextTrackImpl* track = textTrack("Round trip");
    ASSERT_NE(track, nullptr);
    track->setFontFile(kDejaVu);
    track->setFontSize(32.0f);
    track->setFillColor("#80FF0000");
    track->setStrokeColor("#FF0000FF");
    track->setStrokeWidth(2.5f);
    track->setTracking(50);
    track->setStrokeStyle(KyWYTextStrokeStyleOverFill);
    track->setTextDirection(KyWYTextDirectionVertical);
    track->setAlignment(KyWYTextAlignmentCenter);
    track->setTrackPosition(100.0f, 80.0f);
    track->setStartTime(0.5);
    const std::string json = session->toJson();
    // Writing twice keeps one font record.
    EXPECT_EQ(session->toJson(), json);

    KyWYEditManager reloaded(options(), json, false, 0u, -1);
    auto* copy = dynamic_cast<KyTextTrackImpl*>(reloaded.track(track->trackId()));
    ASSERT_NE(copy, nullptr) << json;
    const KyWYTextData a = track->getCurrentTextProperty();
    const KyWYTextData b = copy->getCurrentTextProperty();
    EXPECT_EQ(b.content, a.content);
    EXPECT_EQ(copy->textData().fillColor, 0x80FF0000u);
    EXPECT_EQ(copy->textData().strokeColor, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(b.strokeWidth, 2.5f);
    EXPECT_FLOAT_EQ(b.fontSize, 32.0f);
    EXPECT_EQ(b.fontFile, kDejaVu);
    EXPECT_EQ(b.tracking, 50);
    // The data structure holds plain numbers: OverFill is 0, Vertical is 1 and Center is 2.
    EXPECT_EQ(b.strokeStyle, 0);
    EXPECT_EQ(b.direction, 1);
    EXPECT_EQ(b.alignment, 2);
    EXPECT_NEAR(copy->trackStartTime(), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(copy->trackPosition().x, 100.0f);
    // A loaded track starts with the four bits set, as a new one does, so its first frame prepares
    // everything.
    EXPECT_EQ(copy->changeFlags(), 15u);
    // Saving the loaded project must give the same text again, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(reloaded.toJson(), json);

    // The font record wins over the attribute's path.
    std::string other = json;
    const std::string saved = std::string(R"("f_file":")") + kDejaVu + "\"";
    // The search must succeed, because replace with an npos position would throw.
    ASSERT_NE(other.find(saved), std::string::npos);
    // Only the attribute's path is changed here; the separate font record still names the real
    // font, and the loaded track takes that.
    other.replace(other.find(saved), saved.size(), R"("f_file":"/nowhere/font.ttf")");
    KyWYEditManager again(options(), other, false, 0u, -1);
    auto* third = dynamic_cast<KyTextTrackImpl*>(again.track(track->trackId()));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->fontFile(), kDejaVu);
}

// A text without a font of its own draws in the default font; its first save used to write the
// fallback face's file as its font, and the reloaded text was drawn in that face instead (narrower
// and lower). It keeps "no font" through any number of saves and loads and draws the same.
TEST_F(KyTextTrackImplTest, ATextWithoutAFontKeepsNoFontThroughRoundTrips) {
    KyTextTrackImpl* track = textTrack("Default font title");
    ASSERT_NE(track, nullptr);
    const std::vector<uint8_t> drawn = draw();
    const auto [first, last] = inkColumns(drawn, kW, kH);
    // Without this check, two blank pictures would pass the pixel comparison below.
    ASSERT_GT(last, first) << "no glyph was drawn";
    std::string json = session->toJson();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The saved form of "no font" is an empty path and no font record. Even so, fontFile()
        // reports the default font after loading.
        EXPECT_NE(json.find(R"("f_file":"")"), std::string::npos) << json;
        EXPECT_EQ(json.find(R"("t_font")"), std::string::npos) << json;
        KyWYEditManager reloaded(options(), json, false, 0u, -1);
        EXPECT_EQ(reloaded.loadError(), "");
        EXPECT_TRUE(reloaded.unusableResources().empty());
        auto* copy = dynamic_cast<KyTextTrackImpl*>(reloaded.track(track->trackId()));
        ASSERT_NE(copy, nullptr) << json;
        EXPECT_EQ(copy->fontFile(), Orrin::Core::RenderSettings::getDefaultFont());
        reloaded.setCurrentFrame(0);
        reloaded.draw();
        // Same font, same text and same frame, so the bytes have to match exactly and no tolerance
        // is given.
        EXPECT_TRUE(kytest::readTextureRGBA(reloaded.outputTexture(), kW, kH) == drawn);
        const std::string again = reloaded.toJson();
        EXPECT_EQ(again, json);
        // The next round loads what this one saved, so a drift that builds up over several saves
        // would be seen.
        json = again;
    }
}

// Follows a style through applying, rejected replacements, reloading, cloning and resetting.
TEST_F(KyTextTrackImplTest, StyleColoursWinOverTheSavedAttributes) {
    kytest::TempDir style;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before setTextStyle reads it.
    std::ofstream(style.file("config.json"))
        << R"({"version":"1.0","mod_type":7,"uuid":"style-1","width":100,"height":50,"fps":25,"duration":50,)"
           R"("comps":[],"style":{"fill":"#FF00FF00","stroke":"#FFFF0000","width":3,"strokeOverFill":true}})";
    KyTextTrackImpl* track = textTrack("Styled");
    ASSERT_NE(track, nullptr);
    KyWY_ERROR_CODE error = KyWY_ERROR_FAILED;
    ASSERT_TRUE(track->setTextStyle(KyWYResource(KyWYResourceTypeTextStyle, style.path()), &error));
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    EXPECT_EQ(track->textData().fillColor, 0xFF00FF00u);
    EXPECT_EQ(track->textData().strokeColor, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(track->strokeWidth(), 3.0f);
    EXPECT_EQ(track->strokeStyle(), KyWYTextStrokeStyleOverFill);
    ASSERT_NE(track->styleResource(), nullptr);
    // A resource of the wrong type and a style path that does not exist give different errors.
    // Neither removes the style already set, as the reload below still finds it.
    EXPECT_FALSE(track->setTextStyle(KyWYResource(KyWYResourceTypeFontFile, kDejaVu), &error));
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    EXPECT_FALSE(track->setTextStyle(KyWYResource(KyWYResourceTypeTextStyle, dir.file("none")), &error));
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);

    // The saved attributes say blue; the style read after them says green and red.
    rapidjson::Document doc;
    doc.Parse(session->toJson().c_str());
    rapidjson::Value* tracks = rapidjson::Pointer("/base/tracks").Get(doc);
    ASSERT_TRUE(tracks != nullptr && tracks->IsArray());
    bool found = false;
    for (auto& t : tracks->GetArray()) {
        rapidjson::Value* attr = rapidjson::Pointer("/text_o/t_attr").Get(t);
        // Tracks without text attributes are passed over.
        if (attr == nullptr) continue;
        (*attr)["f_color"].SetUint(0xFF0000FFu);
        (*attr)["s_color"].SetUint(0xFF0000FFu);
        (*attr)["s_width"].SetDouble(9.0);
        found = true;
    }
    // If no track had been altered, the reload would pass without testing which source wins.
    ASSERT_TRUE(found);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    KyWYEditManager reloaded(options(), buffer.GetString(), false, 0u, -1);
    auto* copy = dynamic_cast<KyTextTrackImpl*>(reloaded.track(track->trackId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->textData().fillColor, 0xFF00FF00u);
    EXPECT_EQ(copy->textData().strokeColor, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(copy->strokeWidth(), 3.0f);
    ASSERT_NE(copy->styleResource(), nullptr);

    // A copy carries the style's colours over later edits of its source.
    track->setFillColor("#FF123456");
    auto* clone = dynamic_cast<KyTextTrackImpl*>(session->cloneTrack(track->trackId()));
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->trackId(), track->trackId());
    EXPECT_EQ(clone->content(), "Styled");
    // The source's fill is 0xFF123456 by now, but the clone gets the style's green.
    EXPECT_EQ(clone->textData().fillColor, 0xFF00FF00u);

    // Resetting returns to the defaults of a new track, not to the colours from before the style
    // or the edit made since.
    track->resetTextStyle();
    EXPECT_EQ(track->styleResource(), nullptr);
    EXPECT_EQ(track->textData().fillColor, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(track->strokeWidth(), 0.0f);
    EXPECT_EQ(track->strokeStyle(), KyWYTextStrokeStyleUnderFill);
}
