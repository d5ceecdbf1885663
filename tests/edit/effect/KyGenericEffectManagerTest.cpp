/*
 * Drives the generic-effect and track-animation calls of bare tracks and checks what they return,
 * which error code they set and what the track lists afterwards. Effects added through a track are
 * read back through its lists, while the attribute tests make effects directly with create or
 * fromJson and look at the engine effect behind internalEffect(). Every track is built on the
 * composite of the fixture's session, so the session has to exist first. Where error codes are
 * compared, the variable is set beforehand so that a code left by an earlier call cannot satisfy
 * the check.
 */
#include <gtest/gtest.h>

#include "EffectTestUtil.h"
#include "edit/effect/KyGenericEffectManager.h"
#include "edit/effect/KyTrackAnimationManager.h"
#include "effects/blur/GaussianBlurEffect.h"
#include "effects/key/ChromaKeyEffect.h"
#include "effects/key/MultipleColorKeyEffect.h"
#include "effects/key/TrackMatteEffect.h"
#include "support/LogCapture.h"

using namespace KyEdit;
using effecttest::BareTrack;

namespace {

// Members are destroyed in reverse order, so dir goes before session. The tracks are locals of the
// test bodies and are gone before either of them.
class KyGenericEffectManagerTest : public kytest::GLTest {
protected:
    void SetUp() override {
        kytest::GLTest::SetUp();
        session = edittest::newSession(640, 360, 30, false);
    }
    KyCompositeImpl* root() { return session->internal(); }

    // Runs the effect's own toJson into a memory buffer and returns the text as a copy, because
    // the buffer ends with this call.
    static std::string effectJson(KyGenericEffectImpl& effect) {
        rapidjson::StringBuffer buffer;
        KyJsonWriter writer(buffer);
        effect.toJson(writer);
        return buffer.GetString();
    }

    std::unique_ptr<KyWYEditManager> session;
    kytest::TempDir dir;
};

}  // namespace

// Adding by kind and adding by copy must both be refused on text. The null manager after each call
// shows that the refusal comes before a manager is made.
TEST_F(KyGenericEffectManagerTest, TextTrackRefusesWithoutMakingAManager) {
    BareTrack text(root(), KyWYTrackTypeText);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(text.addGenericEffect(KyWYGenericEffectGaussianBlur, 2.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
    EXPECT_EQ(text.existingGenericEffectManager(), nullptr);
    EXPECT_EQ(text.numGenericEffects(), 0);
    BareTrack media(root(), KyWYTrackTypeMedia);
    // The copy needs a real effect as its source: a null source has its own error code, which
    // would hide the one for the track type.
    KyWYGenericEffect* source = media.addGenericEffect(KyWYGenericEffectGaussianBlur, 2.0, -1, nullptr);
    error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(text.addGenericEffectByCopy(source, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_EFFECT_NOT_ALLOWED);
    EXPECT_EQ(text.existingGenericEffectManager(), nullptr);
}

// The checks of a template effect add, in their order, for a filter resource on each track kind.
TEST_F(KyGenericEffectManagerTest, ResourceChecksAndTheirCodes) {
    const KyWYResource filter = effecttest::templateResource(dir, "filter", 2, KyWYResourceTypeFilter, "");
    const KyWYResource sticker = effecttest::templateResource(dir, "sticker", 66, KyWYResourceTypeSticker, "");
    // The type is the one asked for but no such file was created, so only validity can fail.
    const KyWYResource missing(KyWYResourceTypeFilter, dir.file("nothing"));
    ASSERT_TRUE(filter.isValid());
    ASSERT_TRUE(sticker.isValid());
    ASSERT_FALSE(missing.isValid());
    BareTrack text(root(), KyWYTrackTypeText);
    BareTrack media(root(), KyWYTrackTypeMedia);
    // The rows fix which check wins when several would fail: validity, then type, then permission
    // on text. A sticker on the text track breaks two rules, as its type is wrong and
    // allowedOnText is false, and it reports KyWY_ERROR_RESOURCE_TYPE. The flag matters for text
    // alone: the filter passes on media with allowedOnText false.
    struct Case {
        KyRenderTrackImpl* track;
        const KyWYResource* resource;
        bool allowedOnText;
        bool ok;
        KyWY_ERROR_CODE code;
    } table[] = {
        {&media, &missing, false, false, KyWY_ERROR_INVALID_RESOURCE},
        {&text, &missing, false, false, KyWY_ERROR_INVALID_RESOURCE},
        {&media, &sticker, false, false, KyWY_ERROR_RESOURCE_TYPE},
        {&text, &sticker, false, false, KyWY_ERROR_RESOURCE_TYPE},
        {&text, &filter, false, false, KyWY_ERROR_EFFECT_NOT_ALLOWED},
        {&text, &filter, true, true, KyWY_ERROR_SUCCESS},
        {&media, &filter, false, true, KyWY_ERROR_SUCCESS},
    };
    for (const Case& c : table) {
        KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
        EXPECT_EQ(c.track->checkEffectResource(*c.resource, KyWYResourceTypeFilter, c.allowedOnText, &error), c.ok);
        EXPECT_EQ(error, c.code);
        // The error pointer is optional, and leaving it out must not alter the verdict.
        EXPECT_EQ(c.track->checkEffectResource(*c.resource, KyWYResourceTypeFilter, c.allowedOnText, nullptr), c.ok);
    }
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(media.addTrackAnimation(missing, 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    // The filter is a valid resource, so here the type check is what refuses it as a track
    // animation.
    EXPECT_EQ(media.addTrackAnimation(filter, 1.0, -1, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_RESOURCE_TYPE);
    // Neither of the two failed adds may leave a manager behind.
    EXPECT_EQ(media.existingTrackAnimationManager(), nullptr);
    const KyWYResource anim = effecttest::trackAnimationResource(dir, "anim", 30.0);
    EXPECT_NE(text.addTrackAnimation(anim, 1.0, -1, &error), nullptr) << "track animations are allowed on text";
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
}

TEST_F(KyGenericEffectManagerTest, InsertRuleAndUnknownKinds) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    auto id = [](KyWYGenericEffect* e) { return e->uuid(); };
    // An index from 0 up to the size puts the new effect before that position; -1 and an index
    // past the end append. With A and B present, index 1 gives A, new, B, written {0, 2, 1}, and
    // index 5 gives the same list as index 2.
    struct Case {
        int index;
        std::vector<int> order;  // positions of A, B and the new effect (2)
    } table[] = {{0, {2, 0, 1}}, {1, {0, 2, 1}}, {2, {0, 1, 2}}, {5, {0, 1, 2}}, {-1, {0, 1, 2}}};
    // A fresh track for each row keeps the starting list at exactly two effects, which the indexes
    // in the table assume.
    for (const Case& c : table) {
        BareTrack t(root(), KyWYTrackTypeMedia);
        std::vector<std::string> ids;
        ids.push_back(id(t.addGenericEffect(KyWYGenericEffectChromaKey, 1.0, -1, nullptr)));
        ids.push_back(id(t.addGenericEffect(KyWYGenericEffectChromaKey, 1.0, -1, nullptr)));
        ids.push_back(id(t.addGenericEffect(KyWYGenericEffectGaussianBlur, 1.0, c.index, &error)));
        EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
        std::vector<KyWYGenericEffect*> list;
        t.getGenericEffects(list);
        ASSERT_EQ(list.size(), 3u);
        // order[i] picks from ids, which is in order of adding. For index 0 the first expected
        // entry is 2, so list[0] must carry the blur's uuid.
        for (size_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]->uuid(), ids[c.order[i]]) << c.index << " at " << i;
    }
    // These lie just outside 0 to 6, the kinds that can be made. The cast lets them reach the
    // call, which must refuse them and add nothing.
    for (int kind : {7, -1}) {
        EXPECT_EQ(track.addGenericEffect(static_cast<KyWYGenericEffectType>(kind), 1.0, 0, &error), nullptr);
        EXPECT_EQ(error, KyWY_ERROR_FAILED);
    }
    EXPECT_EQ(track.numGenericEffects(), 0);
    // A null source is reported through the error code, even on a track kind that accepts effects.
    EXPECT_EQ(track.addGenericEffectByCopy(nullptr, 0, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
}

TEST_F(KyGenericEffectManagerTest, GetAllAppendsToTheCallersVector) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    BareTrack other(root(), KyWYTrackTypeMedia);
    KyWYGenericEffect* kept = other.addGenericEffect(KyWYGenericEffectGaussianBlur, 1.0, -1, nullptr);
    // The same pointer twice, from another track, so that clearing the vector or dropping
    // duplicates would show in the size.
    std::vector<KyWYGenericEffect*> list{kept, kept};
    track.getGenericEffects(list);
    EXPECT_EQ(list.size(), 2u) << "no manager: the vector is left as it is";
    EXPECT_EQ(track.getGenericEffect("effect_none"), nullptr);
    EXPECT_EQ(track.existingGenericEffectManager(), nullptr) << "a lookup makes no manager";
    KyWYGenericEffect* a = track.addGenericEffect(KyWYGenericEffectChromaKey, 1.0, -1, nullptr);
    KyWYGenericEffect* b = track.addGenericEffect(KyWYGenericEffectFastBlur, 1.0, -1, nullptr);
    // The vector still holds its two old entries, so two effects on the track make four, with the
    // track's own after them in list order.
    track.getGenericEffects(list);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], kept);
    EXPECT_EQ(list[1], kept);
    EXPECT_EQ(list[2], a);
    EXPECT_EQ(list[3], b);

    const KyWYResource anim = effecttest::trackAnimationResource(dir, "anim", 30.0);
    KyWYTrackAnimationEffect* t1 = track.addTrackAnimation(anim, 1.0, -1, nullptr);
    KyWYTrackAnimationEffect* t2 = other.addTrackAnimation(anim, 1.0, -1, nullptr);
    // Animations follow the same rule; the entry already present belongs to the other track and
    // must stay in front.
    std::vector<KyWYTrackAnimationEffect*> anims{t2};
    track.getTrackAnimations(anims);
    ASSERT_EQ(anims.size(), 2u);
    EXPECT_EQ(anims[0], t2);
    EXPECT_EQ(anims[1], t1);
}

TEST_F(KyGenericEffectManagerTest, RemovedEffectLeavesTheListAtOnceAndIsDeletedOnTheGLThread) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    // The uuid is kept as a string because the effect itself may not be used once it has been
    // removed.
    const std::string id = track.addGenericEffect(KyWYGenericEffectChromaKey, 1.0, -1, nullptr)->uuid();
    EXPECT_FALSE(track.removeGenericEffect("effect_unknown"));
    EXPECT_TRUE(track.removeGenericEffect(id));
    EXPECT_EQ(track.getGenericEffect(id), nullptr);
    EXPECT_EQ(track.numGenericEffects(), 0);
    // A second removal of the same uuid finds nothing and says so.
    EXPECT_FALSE(track.removeGenericEffect(id));
    // Runs the waiting tasks while the track is still in scope. The checks above already passed
    // without this, so the list does not wait for the deletion.
    session->internal()->forceClearContextSafeTasks();
}

TEST_F(KyGenericEffectManagerTest, GaussianRadiusWritesTheExactAttributeObject) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    auto* effect =
        static_cast<KyGenericEffectImpl*>(track.addGenericEffect(KyWYGenericEffectGaussianBlur, 1.0, -1, nullptr));
    EXPECT_TRUE(effect->setAttributeFloat("radius", 12.5f));
    const std::string json = effectJson(*effect);
    // The outer g_type is the effect's kind and the inner type is that of the value, here 2 for a
    // float. 12.5 has an exact binary form, so its text can be compared literally.
    EXPECT_NE(json.find(R"("gen":{"g_type":2,"attr":{"radius":{"type":2,"value":12.5}}})"), std::string::npos) << json;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // base comes first and uuid is its first member.
    EXPECT_EQ(json.rfind(R"({"base":{"uuid":")", 0), 0u) << json;

    rapidjson::Document doc;
    doc.Parse(json.c_str());
    // Loading restores the saved uuid along with the attribute, unlike copying a track's effects,
    // which gives new ones.
    auto loaded = KyGenericEffectImpl::fromJson(&track, doc);
    ASSERT_NE(loaded, nullptr);
    KyWYVariant radius;
    ASSERT_TRUE(loaded->attribute("radius", radius));
    EXPECT_TRUE(radius.isFloat());
    EXPECT_FLOAT_EQ(radius.getFloat(), 12.5f);
    EXPECT_EQ(loaded->uuid(), effect->uuid());

    // The literal is a double, and the attribute takes over the type of the value it is given
    // instead of keeping float, so the saved type becomes 4.
    effect->setAttribute("radius", KyWYVariant(12.5));
    EXPECT_NE(effectJson(*effect).find(R"("radius":{"type":4,"value":12.5})"), std::string::npos);
}

// A project's attribute past the float range is refused as a template effect's parameter is: one
// warning naming the effect and the attribute, and the attribute keeps its default.
TEST_F(KyGenericEffectManagerTest, AnAttributePastTheFloatRangeKeepsItsDefault) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    // 1e39 is beyond the largest float, about 3.4e38, but well inside a double, so the JSON parses
    // and the refusal has to come from the effect's loader. In the colour row a single component
    // is too large, yet the whole colour must go back to its default.
    struct Case {
        int kind;
        const char* name;
        int type;
        const char* value;
    } table[] = {
        {KyWYGenericEffectGaussianBlur, "radius", 2, "1e39"},
        {KyWYGenericEffectFastBlur, "radius", 2, "-1e39"},
        {KyWYGenericEffectColorAdjustment, "brightness", 2, "1e39"},
        {KyWYGenericEffectFaceBeauty, "whiten", 2, "-1e39"},
        {KyWYGenericEffectChromaKey, "similarity", 4, "1e39"},
        {KyWYGenericEffectChromaKey, "edge_thin", 8, "1e39"},
        {KyWYGenericEffectChromaKey, "color", 4096, "[1, 1e39, 0, 1]"},
        {KyWYGenericEffectMultipleColorKey, "smoothness", 2, "-1e39"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        rapidjson::Document doc;
        // The extra attribute "unknown" has an ordinary value. It must not stop the load or add to
        // the count of warnings.
        const std::string json = R"({"base":{"uuid":"effect_far"},"gen":{"g_type":)" + std::to_string(c.kind) +
                                 R"(,"attr":{")" + c.name + R"(":{"type":)" + std::to_string(c.type) + R"(,"value":)" +
                                 c.value + R"(},"unknown":{"type":2,"value":1}}}})";
        ASSERT_FALSE(doc.Parse(json.c_str()).HasParseError());
        std::unique_ptr<KyGenericEffectImpl> loaded;
        const std::string log = kytest::captureLog([&] { loaded = KyGenericEffectImpl::fromJson(&track, doc); });
        ASSERT_NE(loaded, nullptr);
        size_t lines = 0;
        // Counts the matches by searching again from one character past the last one, so a
        // repeated warning would give 2.
        for (size_t at = log.find("not a finite"); at != std::string::npos; at = log.find("not a finite", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(lines, 1u) << log;
        EXPECT_NE(log.find("effect_far"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("\"") + c.name + "\""), std::string::npos) << log;
        // A new effect of the same kind supplies the default, which spares the table a copy of
        // each value.
        auto fresh = KyGenericEffectImpl::create(&track, c.kind);
        KyWYVariant value, expected;
        ASSERT_TRUE(loaded->attribute(c.name, value));
        ASSERT_TRUE(fresh->attribute(c.name, expected));
        // The JSON text holds both type and value, so one comparison serves floats, doubles and
        // colours, and also catches a default whose type has changed.
        EXPECT_EQ(value.toJsonString(), expected.toJsonString());
        // The engine effect gets the default too: it blurs as the project with the default written.
        if (c.kind != KyWYGenericEffectGaussianBlur) continue;
        rapidjson::Document plainDoc;
        // toJsonString() gives the complete attribute object, so it can be set in as it is and the
        // default travels through the same loader.
        plainDoc.Parse((R"({"base":{},"gen":{"g_type":2,"attr":{"radius":)" + expected.toJsonString() + "}}}").c_str());
        auto plain = KyGenericEffectImpl::fromJson(&track, plainDoc);
        ASSERT_NE(plain, nullptr);
        const auto* blur = static_cast<Orrin::Core::GaussianBlurEffect*>(loaded->internalEffect());
        const auto* plainBlur = static_cast<Orrin::Core::GaussianBlurEffect*>(plain->internalEffect());
        EXPECT_EQ(blur->sigma(), plainBlur->sigma());
        EXPECT_EQ(blur->sampleRadius(), plainBlur->sampleRadius());
    }
}

TEST_F(KyGenericEffectManagerTest, AttributesOfTheKinds) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    auto chroma = KyGenericEffectImpl::create(&track, KyWYGenericEffectChromaKey);
    auto* key = static_cast<Orrin::Core::ChromaKeyEffect*>(chroma->internalEffect());
    // The engine works on a scale 1000 times that of these fractions: 0.15 reads as 150, 0.07 as
    // 70 and 0.3 as 300. No attribute has been set yet, so the defaults must reach the engine when
    // the effect is created.
    EXPECT_FLOAT_EQ(key->similarity(), 0.15f * 1000.0f);
    EXPECT_FLOAT_EQ(key->smoothness(), 0.07f * 1000.0f);
    EXPECT_FLOAT_EQ(key->spillReduce(), 0.3f * 1000.0f);
    const auto before = chroma->getAttributes();
    // An unknown name is refused and not stored as a new attribute.
    EXPECT_FALSE(chroma->setAttribute("nothing", KyWYVariant(1)));
    EXPECT_EQ(chroma->getAttributes().size(), before.size());
    // Starts at 7 to show that a failed lookup leaves the caller's value alone.
    KyWYVariant out(7);
    EXPECT_FALSE(chroma->attribute("nothing", out));
    EXPECT_EQ(out.getInt(), 7);
    EXPECT_TRUE(chroma->setAttributeColor("color", "#FF0000"));
    ASSERT_TRUE(chroma->attribute("color", out));
    EXPECT_FLOAT_EQ(out.getColor().r, 1.0f);
    EXPECT_FLOAT_EQ(out.getColor().g, 0.0f);
    // The call succeeds although the text cannot be read as a colour. Green is the telling
    // channel, since the red set before has 0 there and white has 1.
    EXPECT_TRUE(chroma->setAttributeColor("color", "red"));
    ASSERT_TRUE(chroma->attribute("color", out));
    EXPECT_FLOAT_EQ(out.getColor().g, 1.0f) << "a colour name is not hex text: white";

    auto multi = KyGenericEffectImpl::create(&track, KyWYGenericEffectMultipleColorKey);
    auto* keys = static_cast<Orrin::Core::MultipleColorKeyEffect*>(multi->internalEffect());
    // A trailing semicolon still starts another entry: "#FF0000;" gives two keys, red and then
    // white. The blue of the last key tells white from red.
    struct Case {
        const char* text;
        size_t count;
        float lastRed;
        float lastBlue;
    } table[] = {{"#FF0000;#0000FF", 2, 0.0f, 1.0f}, {"#FF0000;", 2, 1.0f, 1.0f}, {"", 1, 1.0f, 1.0f}};
    for (const Case& c : table) {
        multi->setAttribute("colors_str", KyWYVariant(c.text));
        ASSERT_EQ(keys->keyColors().size(), c.count) << c.text;
        EXPECT_FLOAT_EQ(keys->keyColors().back().r, c.lastRed) << c.text;
        EXPECT_FLOAT_EQ(keys->keyColors().back().b, c.lastBlue) << c.text;
    }
}

// A document's matte names a file to open, never another scheme of the media library.
TEST_F(KyGenericEffectManagerTest, TrackMattePathIsAPlainFileOnly) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    auto matte = KyGenericEffectImpl::create(&track, KyWYGenericEffectTrackMatte);
    auto* engine = static_cast<Orrin::Core::TrackMatteEffect*>(matte->internalEffect());
    // The file's own name has a colon, which must not be taken for a scheme when it stands behind
    // a directory path.
    const std::string plain = dir.file("matte:1.mp4");
    matte->setAttribute("path", KyWYVariant(plain));
    EXPECT_EQ(engine->matteFile(), plain);
    // An accepted path was set just before, so each refusal must also take the previous file away
    // from the engine.
    for (const char* refused : {"http://example.com/m.mp4", "concat:a.mp4|b.mp4", "file:/etc/passwd", "pipe:0"}) {
        const std::string log = kytest::captureLog([&] { matte->setAttribute("path", KyWYVariant(refused)); });
        EXPECT_EQ(engine->matteFile(), "") << refused;
        EXPECT_NE(log.find("not a plain file path"), std::string::npos) << refused;
        // The attribute keeps the refused text as given; only the engine is denied it.
        KyWYVariant stored;
        ASSERT_TRUE(matte->attribute("path", stored));
        EXPECT_EQ(stored.getString(), refused);
    }
    // Loading a document applies the same rule as setAttribute: the effect is still made, but
    // without the file.
    rapidjson::Document doc;
    doc.Parse(R"({"base":{},"gen":{"g_type":5,"attr":{"path":{"type":128,"value":"rtmp://host/live"}}}})");
    auto loaded = KyGenericEffectImpl::fromJson(&track, doc);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(static_cast<Orrin::Core::TrackMatteEffect*>(loaded->internalEffect())->matteFile(), "");
}

TEST_F(KyGenericEffectManagerTest, JsonElementsWithoutAKindAreSkipped) {
    BareTrack track(root(), KyWYTrackTypeMedia);
    rapidjson::Document doc;
    // Four elements: one without g_type, one with a kind that does not exist, a good one, and a
    // plain string. Having bad ones on both sides of the good one shows that loading goes on past
    // them.
    doc.Parse(R"({"gens":[{"base":{},"gen":{"attr":{}}},{"base":{},"gen":{"g_type":9}},)"
              R"({"base":{"uuid":"effect_a"},"gen":{"g_type":2,"attr":{}}},"x"]})");
    track.genericEffectManager()->loadFromJson(doc);
    EXPECT_EQ(track.numGenericEffects(), 1);
    EXPECT_NE(track.getGenericEffect("effect_a"), nullptr);
}

TEST_F(KyGenericEffectManagerTest, TrackCopyTakesCopiesOfTheEffects) {
    BareTrack source(root(), KyWYTrackTypeMedia);
    KyWYGenericEffect* key = source.addGenericEffect(KyWYGenericEffectChromaKey, 2.0, -1, nullptr);
    key->setAttributeColor("color", "#0000FF");
    const KyWYResource anim = effecttest::trackAnimationResource(dir, "anim", 30.0);
    KyWYTrackAnimationEffect* move = source.addTrackAnimation(anim, 1.0, -1, nullptr);
    // The transition is set so that its absence from the copy means something.
    ASSERT_TRUE(source.setTransition(effecttest::transitionResource(dir), 1.0, nullptr));
    BareTrack copy(root(), KyWYTrackTypeMedia);
    copy.copyEffectsFrom(source);
    std::vector<KyWYGenericEffect*> generic;
    copy.getGenericEffects(generic);
    ASSERT_EQ(generic.size(), 1u);
    // The copy is an effect of its own with a new uuid, but it carries the attribute values, here
    // the blue key colour.
    EXPECT_NE(generic[0]->uuid(), key->uuid());
    KyWYVariant color;
    ASSERT_TRUE(generic[0]->attribute("color", color));
    EXPECT_FLOAT_EQ(color.getColor().b, 1.0f);
    std::vector<KyWYTrackAnimationEffect*> anims;
    copy.getTrackAnimations(anims);
    ASSERT_EQ(anims.size(), 1u);
    EXPECT_NE(anims[0]->uuid(), move->uuid());
    EXPECT_TRUE(anims[0]->isValid());
    EXPECT_FALSE(copy.hasTransition());
}
