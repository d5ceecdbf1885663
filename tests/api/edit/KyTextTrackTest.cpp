// Text and sticker track handles over a session of the edit layer: the text attributes read back
// from the track's text, colours as the text engine keeps them, text styles, bubbles and text
// animations through resources, the sticker's resource, the defaults of a handle whose track is
// gone or of another kind, and texts and stickers drawn again after draws far from them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "EditApiTestUtil.h"
#include "EditLayerAccess.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyGenericEffect.h"
#include "api/edit/KyResource.h"
#include "api/edit/KyStickerTrack.h"
#include "api/edit/KyTextAnimationEffect.h"
#include "api/edit/KyTextTrack.h"
#include "edit/EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/KyStickerTrackImpl.h"
#include "edit/KyTextTrackImpl.h"
#include "edit/effect/TemplateEffectTestUtil.h"
#include "support/PictureUtil.h"
#include "template/RenderSettings.h"
#include "text/TextBuilder.h"

using editapitest::onTrack;
using KyEdit::KyTextTrackImpl;

namespace {

// Serves as a valid font path and, wrapped in a resource, as something of the wrong kind for a
// text style.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kRise = std::string(KY_SOURCE_DIR) + "/examples/edit/effects/textanim/rise";

// A resource a call must refuse, and why.
struct Refused {
    // Printed when the expectation fails, so the row can be told apart in the loop.
    const char* what;
    std::shared_ptr<KyResource> resource;
};

// Hands a track to a composite as its own, past the checks of the composite's make calls.
struct TrackAdopter : KyEdit::KyCompositeImpl {
    static KyEdit::KyWYTrack* adopt(KyEdit::KyCompositeImpl& composite, std::unique_ptr<KyEdit::KyWYTrack> track) {
        // The member pointer is formed through the derived class, as C++ demands for protected
        // access, yet its type is that of the declaring base, so it applies to any composite. No
        // TrackAdopter is ever created. The composite takes ownership, and the returned pointer is
        // only borrowed.
        return (composite.*&TrackAdopter::adoptTrack)(std::move(track));
    }
};

// Handles reach the edit layer through the shared link, which is given a bare pointer to the
// session, and name their track by id. Tests therefore act through a handle and look at the result
// either through it or, with onText, directly in the edit layer's track.
class KyTextTrackTest : public kytest::GLTest {
protected:
    void SetUp() override {
        // The base sets up the GL context, so it comes before the session that draws with it.
        kytest::GLTest::SetUp();
        session = edittest::newSession(320, 240, 30, false);
        link = std::make_shared<EditSessionLink>();
        link->setSession(session.get());
        // trackWith returns the general track handle. The cast gives null if it did not make a
        // text handle, and the assertion then stops the test before its body uses the pointer.
        text = std::dynamic_pointer_cast<KyTextTrack>(KyTrack::trackWith(link, session->createTextTrack(3.0, nullptr)));
        ASSERT_TRUE(text);
    }
    void TearDown() override {
        // The order matters. The text handle lives until the fixture is destroyed, so the link has
        // to forget the session before the session goes. The session goes before the base's
        // teardown, while the GL context it drew with is still there.
        link->setSession(nullptr);
        session.reset();
        kytest::GLTest::TearDown();
    }

    // fn(the edit layer's text track behind the handle).
    template <typename Fn>
    auto onText(Fn&& fn) {
        // The cast is to a reference, so a track of another kind throws std::bad_cast instead of
        // yielding null. The result comes back by value, since the auto return type drops
        // references.
        return onTrack(*text, [&](KyEdit::KyWYTrack& t) { return fn(dynamic_cast<KyTextTrackImpl&>(t)); });
    }

    std::string stickerFolder() {
        // The template is a single red solid of 100 x 100 that fills its whole canvas. It lies in
        // the test's temporary folder and goes away with it.
        return templatetest::writeTemplate(dir, "sticker", 66, 100, 100, 50,
                                           templatetest::solidAsset("c", "#FFFF0000", 100, 100),
                                           templatetest::solidLayer("c", 100, 100, 50));
    }

    // A text style: green fill, red stroke 3 wide, drawn over the fill.
    std::string styleFolder() {
        return templatetest::writeTemplate(
            dir, "style-1", 7, 100, 50, 50, "", "",
            R"("style":{"fill":"#FF00FF00","stroke":"#FFFF0000","width":3,"strokeOverFill":true},)");
    }

    // A 200 x 100 bubble: a blue solid under the text slot "txt".
    std::string bubbleFolder() {
        // The slot and the solid are both 200 x 100, and their layers are anchored and placed at
        // (100, 50), so each covers the whole bubble. The slot's text_anim entry names the file
        // written further down, and the two names must agree.
        const std::string txt = R"({"key":"txt","type":6,"text_anim":"t.json","size":[200,100]})";
        const std::string folder = templatetest::writeTemplate(
            dir, "bubble-1", 6, 200, 100, 50, templatetest::solidAsset("bg", "#FF3366CC", 200, 100) + "," + txt,
            templatetest::solidLayer("bg", 200, 100, 50) + "," +
                R"({"type":1,"source":"txt","range":[0,0,50],"transform":{"a":[100,50],"p":[100,50]}})",
            R"("bubble":{"text_source":"txt"},)");
        // The text description belongs in the datas subfolder, which has to exist before the file
        // is written.
        kytest::runCommand("mkdir -p '" + folder + "/datas'");
        kytest::writeText(folder + "/datas/t.json",
                          R"({"text_property":{"type":3,"default":"slot","size":30,"fill":"#FFFFFFFF","align":2,)"
                          R"("box_text":1,"bound":[0,0,200,100]}})");
        return folder;
    }

    // Keeps the order of the list, so comparing the result checks both which effects are there and
    // their sequence. The handles must not be null.
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<KyTextAnimationEffect>>& effects) {
        std::vector<std::string> out;
        for (const auto& e : effects) out.push_back(e->effectId());
        return out;
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlives the handles,
    // the link and the session that may refer to files in it.
    kytest::TempDir dir;
    std::unique_ptr<KyEdit::KyWYEditManager> session;
    std::shared_ptr<EditSessionLink> link;
    std::shared_ptr<KyTextTrack> text;
};

}  // namespace

TEST_F(KyTextTrackTest, AttributesReadBackWhatWasSet) {
    using Value = std::variant<double, std::string>;
    // Numbers are widened to double, so one table can hold float, integer and string attributes.
    // The float values used, such as 2.5 and 30, are exact in binary, which lets the loop compare
    // with plain equality.
    struct Case {
        const char* what;
        std::function<void(KyTextTrack&)> set;
        std::function<Value(KyTextTrack&)> get;
        Value expected;
    };
    // The getter returns an optional. The placeholder makes a missing answer visibly different
    // from a text that is present but empty.
    auto content = [](KyTextTrack& t) { return Value(t.content().value_or("<none>")); };
    auto font = [](KyTextTrack& t) { return Value(t.fontFile().value_or("<none>")); };
    // The rows run in order on one track and nothing is reset between them. The checks after the
    // loop rely on the last row of each attribute, for example tracking -50 after 100 and
    // alignment 1 after 2.
    const Case table[] = {
        {"content", [](KyTextTrack& t) { t.setContent("Hello"); }, content, std::string("Hello")},
        {"empty content", [](KyTextTrack& t) { t.setContent(""); }, content, std::string()},
        {"stroke width", [](KyTextTrack& t) { t.setStrokeWidth(2.5f); },
         [](KyTextTrack& t) { return Value(t.strokeWidth()); }, 2.5},
        {"font size", [](KyTextTrack& t) { t.setFontSize(30.0f); }, [](KyTextTrack& t) { return Value(t.fontSize()); },
         30.0},
        {"tracking", [](KyTextTrack& t) { t.setTracking(100); },
         [](KyTextTrack& t) { return Value(double(t.tracking())); }, 100.0},
        {"negative tracking", [](KyTextTrack& t) { t.setTracking(-50); },
         [](KyTextTrack& t) { return Value(double(t.tracking())); }, -50.0},
        {"font file", [](KyTextTrack& t) { t.setFontFile(kDejaVu); }, font, std::string(kDejaVu)},
        {"a path kept as given", [](KyTextTrack& t) { t.setFontFile("/nowhere/font.ttf"); }, font,
         std::string("/nowhere/font.ttf")},
        {"no font file: the default font", [](KyTextTrack& t) { t.setFontFile(""); }, font,
         Orrin::Core::RenderSettings::getDefaultFont()},
        {"stroke over the fill", [](KyTextTrack& t) { t.setStrokeStyle(0); },
         [](KyTextTrack& t) { return Value(double(t.strokeStyle())); }, 0.0},
        {"stroke under the fill", [](KyTextTrack& t) { t.setStrokeStyle(1); },
         [](KyTextTrack& t) { return Value(double(t.strokeStyle())); }, 1.0},
        {"vertical", [](KyTextTrack& t) { t.setDirection(1); },
         [](KyTextTrack& t) { return Value(double(t.direction())); }, 1.0},
        {"centred", [](KyTextTrack& t) { t.setAlignment(2); },
         [](KyTextTrack& t) { return Value(double(t.alignment())); }, 2.0},
        {"right", [](KyTextTrack& t) { t.setAlignment(1); },
         [](KyTextTrack& t) { return Value(double(t.alignment())); }, 1.0},
    };
    // The row without a font file and the checks of the default font would prove nothing if the
    // default were itself empty.
    ASSERT_FALSE(Orrin::Core::RenderSettings::getDefaultFont().empty()) << "no system font to fall back to";
    // A new track's text, as the edit layer makes it.
    EXPECT_EQ(text->content(), std::string());
    // The defaults have to be read before the loop, which overwrites them.
    EXPECT_FLOAT_EQ(text->fontSize(), KyTextTrackImpl::kDefaultFontSize);
    EXPECT_EQ(text->strokeStyle(), 1u);
    EXPECT_EQ(text->fontFile(), Orrin::Core::RenderSettings::getDefaultFont());
    for (const Case& c : table) {
        c.set(*text);
        EXPECT_EQ(c.get(*text), c.expected) << c.what;
    }
    // Each getter reads the track's own text.
    const KyEdit::KyWYTextData data = onText([](KyTextTrackImpl& t) { return t.getCurrentTextProperty(); });
    EXPECT_EQ(data.content, "");
    EXPECT_EQ(data.fontFile, Orrin::Core::RenderSettings::getDefaultFont());
    // Read from the edit layer's own data, past the handle, so a getter that merely echoed what
    // its setter was given would be found out. The values are those left by the last rows of the
    // table.
    EXPECT_FLOAT_EQ(data.strokeWidth, 2.5f);
    EXPECT_EQ(data.tracking, -50);
    EXPECT_EQ(data.alignment, 1);
}

// The text engine keeps colours as 8-bit channels: each component times 255, truncated, alpha 1.
TEST_F(KyTextTrackTest, ColoursAreOpaqueAndReachTheTextEngineAsEightBitChannels) {
    // The components are chosen to tell truncation from rounding: 0.5 gives 127.5 and is kept as
    // 127 (7F), 0.999 gives 254.745 and is kept as 254 (FE), and 0.001 gives 0.255 and becomes 0.
    struct Case {
        double r, g, b;
        uint32_t argb;
    } table[] = {
        {1.0, 0.5, 0.0, 0xFFFF7F00u},
        {0.2, 0.4, 0.6, 0xFF336699u},
        {0.0, 0.0, 0.0, 0xFF000000u},
        {0.999, 0.001, 1.0, 0xFFFE00FFu},
    };
    for (const Case& c : table) {
        text->setFillColor(c.r, c.g, c.b);
        // The stroke gets red and blue exchanged, so a mix-up between fill and stroke shows in
        // every case whose red and blue differ.
        text->setStrokeColor(c.b, c.g, c.r);
        Orrin::Core::TextBuilder builder(Orrin::Core::TextBuilder::kFontCacheNone);
        const KyEdit::KyWYTextData data = onText([&](KyTextTrackImpl& t) {
            // Colours reach the builder only through this call, so it has to come after both
            // setters. The builder is new for each case and carries nothing over from the one
            // before.
            t.resetTextProperty(&builder, true);
            return t.getCurrentTextProperty();
        });
        EXPECT_EQ(builder.fontColor(), c.argb) << c.r << " " << c.g << " " << c.b;
        // Keeps alpha and green, moves red down to the lowest byte and blue up to the third:
        // 0xFFFF7F00 becomes 0xFF007FFF.
        const uint32_t swapped = (c.argb & 0xFF00FF00u) | ((c.argb >> 16) & 0xFFu) | ((c.argb & 0xFFu) << 16);
        EXPECT_EQ(builder.strokeColor(), swapped);
        EXPECT_FLOAT_EQ(data.fillColor.a, 1.0f);
        EXPECT_FLOAT_EQ(data.strokeColor.a, 1.0f);
    }
    // The example of the channels one by one: red, green, blue, alpha.
    text->setFillColor(1, 0.5, 0);
    Orrin::Core::TextBuilder builder(Orrin::Core::TextBuilder::kFontCacheNone);
    // What counts is what the call leaves in the builder. The comma expression merely gives the
    // lambda a bool to return.
    onText([&](KyTextTrackImpl& t) { return t.resetTextProperty(&builder, true), true; });
    const uint32_t c = builder.fontColor();
    // Alpha sits in the top byte and needs no mask after the shift, because the value is unsigned
    // and 32 bits wide.
    EXPECT_EQ((std::vector<uint32_t>{(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24}),
              (std::vector<uint32_t>{255, 127, 0, 255}));
}

// Setters only mark the text for layout when a value changes; the same text marks nothing.
TEST_F(KyTextTrackTest, TheSameContentCausesNoNewLayout) {
    // Each row depends on the one before it. The second Hello and the second Bye expect no flag
    // only because the same text is already set.
    struct Case {
        const char* content;
        uint32_t flags;
    } table[] = {
        {"Hello", KyTextTrackImpl::kChangeTextMap}, {"Hello", 0u},
        {"Bye", KyTextTrackImpl::kChangeTextMap},   {"Bye", 0u},
        {"", KyTextTrackImpl::kChangeTextMap},
    };
    for (const Case& c : table) {
        // One frame preparation takes the pending changes.
        const uint32_t settled = onText([](KyTextTrackImpl& t) {
            t.preparePropertyForFrame(Orrin::Core::TimeUnit(int64_t(0), 30.0));
            return t.changeFlags();
        });
        // Without this, a flag left over from an earlier change could pass for the effect of the
        // setContent below.
        ASSERT_EQ(settled, 0u);
        text->setContent(c.content);
        // The flags are read before another frame is prepared, since preparing one clears them.
        EXPECT_EQ(onText([](KyTextTrackImpl& t) { return t.changeFlags(); }), c.flags) << "'" << c.content << "'";
        EXPECT_EQ(text->content(), std::string(c.content));
    }
}

TEST_F(KyTextTrackTest, TextStyleSetsTheLookAndResetDropsIt) {
    const std::string folder = styleFolder();
    // The refusals run while the track has no style, so resource type 0 afterwards shows that a
    // refused call left nothing behind. They cover a resource without content, a path that does
    // not exist, and two existing files of the wrong kind.
    const Refused refused[] = {
        {"holds none", KyResource::resourceWith(nullptr)},
        {"missing folder", std::make_shared<KyResource>(KyResource::TextStyle, dir.file("none"))},
        {"a font, not a style", std::make_shared<KyResource>(KyResource::FontFile, kDejaVu)},
        {"a bubble, not a style", std::make_shared<KyResource>(KyResource::TextBubble, bubbleFolder())},
    };
    for (const Refused& r : refused) {
        EXPECT_FALSE(text->setTextStyle(*r.resource)) << r.what;
        EXPECT_EQ(text->styleResource()->resourceType(), 0u) << r.what;
    }

    KyResource style(KyResource::TextStyle, folder);
    ASSERT_TRUE(style.isValid());
    ASSERT_TRUE(text->setTextStyle(style));
    std::shared_ptr<KyResource> held = text->styleResource();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->resourceType(), static_cast<uint32_t>(KyResource::TextStyle));
    EXPECT_EQ(held->resourcePath(), style.resourcePath());
    // The look comes from the style's folder: width 3, strokeOverFill as stroke style 0, and the
    // green fill. Setting a style thus replaces the attributes the track had.
    EXPECT_FLOAT_EQ(text->strokeWidth(), 3.0f);
    EXPECT_EQ(text->strokeStyle(), 0u);
    EXPECT_EQ(onText([](KyTextTrackImpl& t) { return t.textData().fillColor; }), 0xFF00FF00u);

    // Resetting brings back the plain look, with no stroke width, stroke style 1 and a white fill.
    // The style handle that follows is not null but holds nothing, unlike the null answered for a
    // track that is gone.
    text->resetTextStyle();
    held = text->styleResource();
    ASSERT_TRUE(held) << "a track without style still answers";
    EXPECT_EQ(held->resourceType(), 0u);
    EXPECT_FALSE(held->isValid());
    EXPECT_FLOAT_EQ(text->strokeWidth(), 0.0f);
    EXPECT_EQ(text->strokeStyle(), 1u);
    EXPECT_EQ(onText([](KyTextTrackImpl& t) { return t.textData().fillColor; }), 0xFFFFFFFFu);
}

TEST_F(KyTextTrackTest, BubbleTakesOnlyTextBubbles) {
    text->setContent("Bubble");
    EXPECT_EQ(text->bubbleResource()->resourceType(), 0u) << "no bubble yet";
    // The one accepted resource has to be the last row. After it the track holds a bubble, and the
    // check for type 0 in the refused rows would no longer fit.
    struct Case {
        const char* what;
        std::shared_ptr<KyResource> resource;
        bool taken;
    } table[] = {
        {"a sticker", std::make_shared<KyResource>(KyResource::Sticker, stickerFolder()), false},
        {"holds none", KyResource::resourceWith(nullptr), false},
        {"missing folder", std::make_shared<KyResource>(KyResource::TextBubble, dir.file("none")), false},
        {"a text bubble", std::make_shared<KyResource>(KyResource::TextBubble, bubbleFolder()), true},
    };
    for (const Case& c : table) {
        EXPECT_EQ(text->setBubble(*c.resource), c.taken) << c.what;
        std::shared_ptr<KyResource> held = text->bubbleResource();
        ASSERT_TRUE(held) << c.what;
        // An accepted bubble reads back with its type and path, while a refused one leaves the
        // track without any.
        if (c.taken) {
            EXPECT_EQ(held->resourceType(), static_cast<uint32_t>(KyResource::TextBubble));
            EXPECT_EQ(held->resourcePath(), c.resource->resourcePath());
        } else {
            EXPECT_EQ(held->resourceType(), 0u) << c.what;
        }
    }
    text->removeBubble();
    EXPECT_EQ(text->bubbleResource()->resourceType(), 0u);
}

TEST_F(KyTextTrackTest, TextAnimationsListInIndexOrder) {
    KyResource rise(KyResource::TextAnimation, kRise);
    ASSERT_TRUE(rise.isValid()) << kRise;
    const Refused refused[] = {
        {"holds none", KyResource::resourceWith(nullptr)},
        {"missing folder", std::make_shared<KyResource>(KyResource::TextAnimation, dir.file("none"))},
        {"a sticker", std::make_shared<KyResource>(KyResource::Sticker, stickerFolder())},
    };
    for (const Refused& r : refused) EXPECT_EQ(text->addTextAnimation(*r.resource, -1), nullptr) << r.what;
    // The getter returns an optional, and an empty optional is unequal to every list. This
    // therefore demands a list with no entries, not a missing answer.
    EXPECT_EQ(text->getTextAnimations(), std::vector<std::shared_ptr<KyTextAnimationEffect>>{});

    // A at -1, B at 0 (the front), C at -1 (appended), D at 1, E past the end (appended).
    struct Add {
        const char* name;
        int index;
    } adds[] = {{"A", -1}, {"B", 0}, {"C", -1}, {"D", 1}, {"E", 99}};
    // Effect ids are generated, so the map translates them to the letters of the table and lets
    // the expected orders be written out.
    std::map<std::string, std::string> names;
    for (const Add& a : adds) {
        std::shared_ptr<KyTextAnimationEffect> effect = text->addTextAnimation(rise, a.index);
        ASSERT_TRUE(effect) << a.name;
        EXPECT_EQ(effect->kind(), KyEffect::TextAnimation);
        EXPECT_EQ(effect->trackId(), text->trackId());
        EXPECT_DOUBLE_EQ(effect->duration(), rise.duration()) << "the preset's own length";
        names[effect->effectId()] = a.name;
    }
    EXPECT_DOUBLE_EQ(rise.duration(), 1.0);
    auto order = [&] {
        std::vector<std::string> out;
        // value() throws if the track gives no list, so a lost track cannot pass for an empty
        // order.
        for (const std::string& id : ids(text->getTextAnimations().value())) out.push_back(names[id]);
        return out;
    };
    // The list grows as A, then B A, then B A C, then B D A C, and last B D A C E. Index 1 inserts
    // before the effect that was there, and 99 is taken as the end.
    EXPECT_EQ(order(), (std::vector<std::string>{"B", "D", "A", "C", "E"}));

    // The handles are kept from before the removal. The third one, A, is removed by id and then
    // asked for its duration, and an unknown id has to leave the list as it is.
    const std::vector<std::shared_ptr<KyTextAnimationEffect>> listed = text->getTextAnimations().value();
    text->removeTextAnimation(listed[2]->effectId());
    text->removeTextAnimation("no such effect");
    EXPECT_EQ(order(), (std::vector<std::string>{"B", "D", "C", "E"}));
    EXPECT_DOUBLE_EQ(listed[2]->duration(), 0.0) << "the removed effect's handle finds nothing";
}

// A copy onto another text track is an effect of its own there; an effect of another kind, or one
// that is gone, gives none.
TEST_F(KyTextTrackTest, TextAnimationCopiesAreTheirOwn) {
    KyResource rise(KyResource::TextAnimation, kRise);
    ASSERT_TRUE(rise.isValid()) << kRise;
    auto other =
        std::dynamic_pointer_cast<KyTextTrack>(KyTrack::trackWith(link, session->createTextTrack(3.0, nullptr)));
    ASSERT_TRUE(other);
    std::shared_ptr<KyTextAnimationEffect> source = text->addTextAnimation(rise, -1);
    ASSERT_TRUE(source);
    // A length other than the preset's 1.0 s shows that a copy takes the source's present state
    // and is not made afresh from the resource.
    source->setDuration(2.0);

    std::shared_ptr<KyTextAnimationEffect> copy = other->addTextAnimationByCopy(*source, -1);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->kind(), KyEffect::TextAnimation);
    EXPECT_EQ(copy->trackId(), other->trackId());
    // The new id lets each track find and remove its own effect. Both lists are checked next, so a
    // copy that moved its source or was added to the wrong track would be noticed.
    EXPECT_NE(copy->effectId(), source->effectId());
    EXPECT_DOUBLE_EQ(copy->duration(), 2.0);
    EXPECT_EQ(ids(other->getTextAnimations().value()), std::vector<std::string>{copy->effectId()});
    EXPECT_EQ(ids(text->getTextAnimations().value()), std::vector<std::string>{source->effectId()});

    copy->setDuration(0.5);
    EXPECT_DOUBLE_EQ(source->duration(), 2.0) << "the copy changes apart from its source";
    // A second copy onto the source's own track goes to the front.
    std::shared_ptr<KyTextAnimationEffect> front = text->addTextAnimationByCopy(*copy, 0);
    ASSERT_TRUE(front);
    EXPECT_DOUBLE_EQ(front->duration(), 0.5);
    EXPECT_EQ(ids(text->getTextAnimations().value()),
              (std::vector<std::string>{front->effectId(), source->effectId()}));
    // The source goes while its copies stay in use. Its handle is kept, because a later check
    // needs an effect that no longer exists.
    text->removeTextAnimation(source->effectId());
    EXPECT_DOUBLE_EQ(copy->duration(), 0.5) << "removing the source leaves the copy";

    auto sticker = std::dynamic_pointer_cast<KyStickerTrack>(KyTrack::trackWith(
        link, session->createStickerTrack(KyEdit::KyWYResource(KyEdit::KyWYResourceTypeSticker, stickerFolder()), 2.0,
                                          nullptr)));
    ASSERT_TRUE(sticker);
    // A generic effect on a sticker track is a live effect of the wrong kind, so its refusal rests
    // on the kind alone and not on a missing effect.
    std::shared_ptr<KyGenericEffect> generic = sticker->addGenericEffect(0, -1);
    ASSERT_TRUE(generic);
    EXPECT_EQ(other->addTextAnimationByCopy(*generic, -1), nullptr) << "another kind of effect";
    EXPECT_EQ(other->addTextAnimationByCopy(*source, -1), nullptr) << "a removed effect";
    // Both refused copies must leave the list as it was, with the single copy from the start of
    // the test.
    EXPECT_EQ(other->getTextAnimations()->size(), 1u);
}

TEST_F(KyTextTrackTest, StickerResourceIsACopyOrNone) {
    const std::string folder = stickerFolder();
    auto sticker = std::dynamic_pointer_cast<KyStickerTrack>(KyTrack::trackWith(
        link,
        session->createStickerTrack(KyEdit::KyWYResource(KyEdit::KyWYResourceTypeSticker, folder), 2.0, nullptr)));
    ASSERT_TRUE(sticker);
    std::shared_ptr<KyResource> held = sticker->getResource();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->resourceType(), static_cast<uint32_t>(KyResource::Sticker));
    EXPECT_EQ(held->resourcePath(), folder);
    EXPECT_TRUE(held->isValid());
    // Compares addresses, not contents. The caller's resource must be an object apart from the one
    // inside the track, so that holding it does not depend on the track's lifetime.
    EXPECT_NE(held->getResource(), onTrack(*sticker,
                                           [](KyEdit::KyWYTrack& t) {
                                               return static_cast<const KyEdit::KyWYResource*>(
                                                   dynamic_cast<KyEdit::KyWYStickerTrack&>(t).resource());
                                           }))
        << "a copy, not the track's own";

    // The edit layer refuses to make a sticker track without a sticker; one is slipped in to see
    // what the handle answers for it.
    KyEdit::KyWYTrack* bare = TrackAdopter::adopt(
        *session->internal(),
        std::make_unique<KyEdit::KyStickerTrackImpl>(session->internal(), KyEdit::KyWYResource(), 2.0));
    // Makes sure the track really is without a resource; otherwise the checks below would say
    // nothing about that case.
    ASSERT_EQ(dynamic_cast<KyEdit::KyWYStickerTrack*>(bare)->resource(), nullptr);
    auto without = std::dynamic_pointer_cast<KyStickerTrack>(KyTrack::trackWith(link, bare));
    ASSERT_TRUE(without);
    held = without->getResource();
    // A living track without a sticker answers a resource object that holds nothing, of type 0.
    // Null is kept for a track that is gone or of another kind.
    ASSERT_TRUE(held);
    EXPECT_EQ(held->getResource(), nullptr);
    EXPECT_EQ(held->resourceType(), 0u);
}

// A handle answers the defaults when its track is gone, or when the id names a track of another
// kind; its setters and adds change nothing.
TEST_F(KyTextTrackTest, GoneOrOtherKindAnswersTheDefaults) {
    const std::string folder = stickerFolder();
    auto makeSticker = [&] {
        return session->createStickerTrack(KyEdit::KyWYResource(KyEdit::KyWYResourceTypeSticker, folder), 2.0, nullptr);
    };
    // One sticker stays alive as the track of another kind for a text handle, and the other is
    // deleted under its own handle.
    KyEdit::KyWYTrack* kept = makeSticker();
    KyEdit::KyWYTrack* doomed = makeSticker();
    ASSERT_TRUE(kept != nullptr && doomed != nullptr);
    // The id is copied out as a string, since the handles find their tracks by id and not by the
    // edit layer's pointers.
    const std::string keptId = kept->trackId();
    const std::string root = session->uuid();
    auto goneSticker = std::make_shared<KyStickerTrack>(link, doomed->trackId(), root);
    auto goneText = std::make_shared<KyTextTrack>(link, text->trackId(), text->compositeId());
    // The track gets content while it still exists, so a handle that went on reading old data
    // would answer with it and not with nullopt.
    goneText->setContent("gone");
    session->deleteTrack(doomed->trackId());
    session->deleteTrack(text->trackId());
    // Made after the deletions, this text track is what the sticker handle of the second row
    // points to.
    const std::string liveText = session->createTextTrack(1.0, nullptr)->trackId();

    KyResource rise(KyResource::TextAnimation, kRise);
    KyResource style(KyResource::TextStyle, styleFolder());
    KyResource bubble(KyResource::TextBubble, bubbleFolder());
    struct Case {
        const char* what;
        std::shared_ptr<KyTextTrack> text;
        std::shared_ptr<KyStickerTrack> sticker;
    } table[] = {
        {"deleted", goneText, goneSticker},
        {"other kind", std::make_shared<KyTextTrack>(link, keptId, root),
         std::make_shared<KyStickerTrack>(link, liveText, root)},
    };
    for (const Case& c : table) {
        KyTextTrack& t = *c.text;
        // None of these calls may throw or reach a track. The getters that follow would show a
        // value that had been kept in the handle itself.
        t.setContent("x");
        t.setStrokeWidth(4.0f);
        t.setFontSize(12.0f);
        t.setTracking(5);
        t.setFontFile(kDejaVu);
        t.setStrokeStyle(0);
        t.setDirection(1);
        t.setAlignment(2);
        t.setFillColor(1, 0, 0);
        t.setStrokeColor(1, 0, 0);
        t.resetTextStyle();
        t.removeBubble();
        t.removeTextAnimation("x");
        EXPECT_EQ(t.content(), std::nullopt) << c.what;
        EXPECT_FLOAT_EQ(t.strokeWidth(), 0.0f) << c.what;
        EXPECT_FLOAT_EQ(t.fontSize(), 0.0f) << c.what;
        EXPECT_EQ(t.tracking(), 0) << c.what;
        EXPECT_EQ(t.fontFile(), std::nullopt) << c.what;
        // This default is 1, not 0 like the other numbers, and matches the stroke style of a new
        // text track.
        EXPECT_EQ(t.strokeStyle(), 1u) << c.what << ": stroke under the fill";
        EXPECT_EQ(t.direction(), 0u) << c.what;
        EXPECT_EQ(t.alignment(), 0u) << c.what;
        EXPECT_FALSE(t.setTextStyle(style)) << c.what;
        // Null here, while a living track without a style answers a resource of type 0. Callers
        // can tell no track from no style, and the same holds for bubbles.
        EXPECT_EQ(t.styleResource(), nullptr) << c.what;
        EXPECT_FALSE(t.setBubble(bubble)) << c.what;
        EXPECT_EQ(t.bubbleResource(), nullptr) << c.what;
        EXPECT_EQ(t.addTextAnimation(rise, 0), nullptr) << c.what;
        // nullopt means there is no such text track. A living track without animations gives an
        // empty list, as the last check of this test shows.
        EXPECT_EQ(t.getTextAnimations(), std::nullopt) << c.what;
        EXPECT_EQ(c.sticker->getResource(), nullptr) << c.what;
    }
    // The tracks behind the handles of another kind are untouched.
    EXPECT_EQ(KyStickerTrack(link, keptId, root).getResource()->resourcePath(), folder);
    // The sticker handle was pointed at this text track, so none of the calls above may have given
    // it content or animations.
    KyTextTrack live(link, liveText, root);
    EXPECT_EQ(live.content(), std::string());
    EXPECT_EQ(live.getTextAnimations(), std::vector<std::shared_ptr<KyTextAnimationEffect>>{});
}

// A track that shows text or a template is drawn by every draw of its session, however far from it
// the draws before went: a frame more than a second before or after the track lets the track
// release what it drew, and the next draw of the track makes it again. Each frame equals the
// first drawing of it and kyhost edit's drawing of the session's save.
TEST_F(KyTextTrackTest, ATrackLetGoFarFromItIsDrawnAgain) {
    KY_REQUIRE_TOOLS("convert", kDejaVu);
    // At 25 frames a second, 1.2 s is frame 30 and a track of 0.4 s lasts 10 frames. Frame 34 lies
    // well inside it, 0.16 s after its start.
    constexpr int kFps = 25;
    constexpr int kFrames = 75;     // 3 s
    constexpr double kStart = 1.2;  // frames 30 to 39
    constexpr int64_t kShown = 34;
    const std::string sticker = stickerFolder();
    const std::string bubble = bubbleFolder();
    const std::string style = styleFolder();
    // Each kind: what the track is made of, on a session of 180 × 320.
    const auto titled = [](KyComposite& c) {
        auto made = std::dynamic_pointer_cast<KyTextTrack>(c.createTextTrack(0.4));
        if (!made) return made;
        made->setContent("Hello");
        // The font is named outright so that the manager's drawing and kyhost's drawing of the
        // save use the same glyphs.
        made->setFontFile(kDejaVu);
        made->setFontSize(28.6f);
        made->setStrokeColor(1.0, 0.2, 0.2);
        made->setStrokeWidth(2.0f);
        return made;
    };
    const struct Kind {
        const char* what;
        std::function<std::shared_ptr<KyTrack>(KyComposite&)> make;
    } kinds[] = {
        {"a text with a stroke", [&](KyComposite& c) -> std::shared_ptr<KyTrack> { return titled(c); }},
        {"a styled text with a text animation",
         [&](KyComposite& c) -> std::shared_ptr<KyTrack> {
             auto made = titled(c);
             // The style comes after the plain text's own settings and replaces its stroke, 3 wide
             // where it was 2. Any step that fails gives null, which stops the test before it
             // draws.
             if (!made || !made->setTextStyle(KyResource(KyResource::TextStyle, style)) ||
                 !made->addTextAnimation(KyResource(KyResource::TextAnimation, kRise), 0)) {
                 return nullptr;
             }
             return made;
         }},
        {"a text in a bubble",
         [&](KyComposite& c) -> std::shared_ptr<KyTrack> {
             auto made = titled(c);
             if (!made || !made->setBubble(KyResource(KyResource::TextBubble, bubble))) return nullptr;
             return made;
         }},
        {"a sticker",
         [&](KyComposite& c) { return c.createStickerTrack(KyResource(KyResource::Sticker, sticker), 0.4); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        // Each kind gets a new manager, so nothing drawn or cached for one kind can help the next.
        auto manager = KyEditManager::create(editapitest::sessionOptions(180, 320, kFps));
        ASSERT_TRUE(manager);
        manager->setDurationInFrame(kFrames);
        std::shared_ptr<KyTrack> track = kind.make(*manager);
        ASSERT_TRUE(track);
        auto group = manager->addNewGroup();
        ASSERT_TRUE(group && group->addTrack(*track, kStart));
        const std::string saved = manager->toJson().value_or("");
        // The save describes the tracks and carries no picture data. A single 180 × 320 RGBA frame
        // would take 230400 bytes, far beyond this bound.
        EXPECT_LT(saved.size(), 2048u) << saved;

        // This has to be the first draw of the manager, as it is the reference for everything
        // after it.
        const std::vector<uint8_t> first = editapitest::drawnFrame(*manager, kShown);
        ASSERT_FALSE(first.empty());
        // Guards the comparisons below. If the track were never drawn, all frames would be alike
        // and every later check would pass.
        EXPECT_NE(first, editapitest::drawnFrame(*manager, 0)) << "the track is drawn";
        // 1.2 s before the track, then 1.4 s after it: each time the track is drawn again.
        for (int64_t far : {int64_t(0), int64_t(kFrames - 1)}) {
            // The picture is thrown away; the draw is made only to move the session more than a
            // second from the track. Frame 0 is 30 frames before its start, and frame 74 is 35
            // frames after its last.
            editapitest::drawnFrame(*manager, far);
            const std::vector<uint8_t> again = editapitest::drawnFrame(*manager, kShown);
            // Exact equality, since the same session draws the same frame on the same context. The
            // PSNR only goes into the message, to show how far apart the two are.
            EXPECT_TRUE(again == first) << "frame " << kShown << " after frame " << far << ": "
                                        << kytest::psnr(again, first) << " dB from its first drawing";
        }
        const std::vector<uint8_t> host = editapitest::kyhostFrame(dir, *manager, kShown);
        // The two pictures have to be the same size before they are compared channel by channel.
        ASSERT_EQ(host.size(), first.size());
        // kyhost draws from the save alone, so this also shows that the save holds all the frame
        // needs. A bound of 40 dB allows a mean squared error of about 6.5 on the 0 to 255 scale.
        EXPECT_GE(kytest::psnr(first, host), 40.0) << "kyhost edit of the save";
        // Stopped before the loop builds the next manager. An assertion that fails earlier leaves
        // the test without reaching this line.
        manager->stop();
    }
}
