/*
 * Keeps a text track's properties and carries them to the builder and provider that draw them. The
 * property setters store a value and raise bits in mChangeFlags; the frame step first lets
 * mTextEffect settle its source, then writes the whole property set to the current builder, turns
 * the bits into rebuild marks on the provider and points the layer at a new source. Bubble and
 * animations live in mTextEffect, whose hasBubble also decides which rectangle gives size and
 * anchor. Saving puts the properties under "text_o"; loading stores the attributes directly and
 * then raises the bits at once.
 */
#include "edit/KyTextTrackImpl.h"

#include <rapidjson/pointer.h>

#include <cmath>

#include "edit/KyEditManagerInternal.h"
#include "edit/KyTextBubblePackage.h"
#include "edit/KyTextEffectInternal.h"
#include "edit/KyTextStylePackage.h"
#include "edit/WyEditRender.h"
#include "edit/effect/KyTextAnimationEffectImpl.h"
#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/math/Color.h"
#include "source/AVSource.h"
#include "template/JsonUtil.h"
#include "template/RenderSettings.h"
#include "text/TextBuilder.h"
#include "text/TextSourceProvider.h"

namespace KyEdit {

using Orrin::Core::Color;
using Orrin::Core::Rect;
using Orrin::Core::TextBuilder;
using Orrin::Core::TextSourceProvider;
using Orrin::Core::TimeUnit;
using Orrin::Core::Vec2;

namespace {
// Layer types of the text's layer: audio-visual, and for a bubble a collapsed nested composition.
constexpr int64_t kPlainTextLayerType = 0x1;
constexpr int64_t kBubbleLayerType = 0x21001;

KyWYColor toPublic(const Color& c) { return KyWYColor{c.r, c.g, c.b, c.a}; }

KyWYColor unpack(uint32_t argb) { return toPublic(Color(argb)); }

// A resource of kind type, or the error code that refuses it.
bool acceptResource(const KyWYResource& resource, int32_t type, KyWY_ERROR_CODE* error) {
    if (!resource.isValid()) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    if (resource.resourceType() != type) {
        KySetError(error, KyWY_ERROR_RESOURCE_TYPE);
        return false;
    }
    // Success leaves error untouched, because each caller can still fail and writes the final code
    // itself. Validity is tested first, so an invalid resource of another type reports
    // KyWY_ERROR_INVALID_RESOURCE.
    return true;
}
}  // namespace

void KyTextTrackImpl::KyTextDataPriv::reset() {
    content.clear();
    fillColor = 0xFFFFFFFFu;
    strokeColor = 0xFFFFFFFFu;
    strokeWidth = 0.0f;
    fontSize = kDefaultFontSize;
    // No font of its own: the engine's default is used when the text is drawn, and a saved text
    // keeps having none (the default of another session may be another face).
    fontFile.clear();
    tracking = 0;
    strokeStyle = KyWYTextStrokeStyleUnderFill;
    direction = KyWYTextDirectionHorizontal;
    alignment = KyWYTextAlignmentLeft;
}

KyTextTrackImpl::KyTextTrackImpl(KyCompositeImpl* composite)
    : KyRenderTrackImpl(composite, KyWYTrackTypeText), mTextEffect(std::make_unique<KyTextEffectInternal>(this)) {
    mChangeFlags = kChangeAll;
}

KyTextTrackImpl::KyTextTrackImpl(KyCompositeImpl* composite, const KyTextTrackImpl& source)
    : KyRenderTrackImpl(composite, &source) {
    // The host's fields are the track's own, not the render track's.
    fields() = source.fields();
    mTransformDirty = true;

    mTextEffect = std::make_unique<KyTextEffectInternal>(this, *source.mTextEffect);
    mTextData = source.mTextData;
    // The style's colours and stroke win over the source's later edits, as on the source itself
    // when it was styled.
    if (source.mStylePackage != nullptr) {
        // The clone builds its own package from the same resource. A source styled with width 2
        // and later set to 5 hands over 5 above, and the style brings the clone back to 2. If the
        // style cannot be made, the copied values stay and the clone has no style.
        if (KyWYResource* style = source.mStylePackage->resource()) setTextStyle(*style, nullptr);
    }
    mChangeFlags = kChangeAll;
}

std::unique_ptr<KyRenderTrackImpl> KyTextTrackImpl::clone() {
    return std::make_unique<KyTextTrackImpl>(compositeImpl(), *this);
}

KyTextTrackImpl::KyTextTrackImpl(KyCompositeImpl* composite, const rapidjson::Value& json)
    : KyRenderTrackImpl(composite, KyWYTrackTypeText), mTextEffect(std::make_unique<KyTextEffectInternal>(this)) {
    // The effect has to exist by now, since loading hands it the bubble and animations. Loading
    // returns early for a document without "text_o" and raises no bits then, hence the assignment
    // below.
    loadTrackFromJson(json);
    mChangeFlags = kChangeAll;
}

KyTextTrackImpl::~KyTextTrackImpl() {
    // The text effect deletes the sources: the layer lets go of them first.
    if (avSource() != nullptr) setAVSource(nullptr);
    // Reset by hand while the rest of the track still stands, because the effect holds a plain
    // pointer back to it.
    mTextEffect.reset();
    mStylePackage.reset();
    mFontResource.reset();
}

// ---- setters ----

void KyTextTrackImpl::setContent(const std::string& content) {
    // An equal value returns without a bit, so that setting the same text again costs no rebuild;
    // the property setters below keep to this too.
    if (content == mTextData.content) return;
    mTextData.content = content;
    mChangeFlags |= kChangeTextMap;
}

void KyTextTrackImpl::setColor(uint32_t& stored, const KyWYColor& color) {
    // Colours are compared in packed form, so two float colours that pack to the same 32 bits
    // count as equal.
    const uint32_t packed = TextBuilder::convertColor(color.a, color.r, color.g, color.b);
    if (packed == stored) return;
    stored = packed;
    mChangeFlags |= kChangeAnimation;
}

void KyTextTrackImpl::setFillColor(const KyWYColor& color) { setColor(mTextData.fillColor, color); }

void KyTextTrackImpl::setFillColor(const std::string& color) { setFillColor(toPublic(Color(color))); }

void KyTextTrackImpl::setStrokeColor(const KyWYColor& color) { setColor(mTextData.strokeColor, color); }

void KyTextTrackImpl::setStrokeColor(const std::string& color) { setStrokeColor(toPublic(Color(color))); }

void KyTextTrackImpl::setStrokeWidth(float width) {
    if (width == mTextData.strokeWidth) return;
    // Switching the stroke on or off changes the program that draws the text.
    if (mTextData.strokeWidth * width == 0.0f) mChangeFlags |= kChangeShader;
    // Stored after the test above, which needs the old width: 0 to 3 gives a product of 0 and
    // raises kChangeShader, while 3 to 5 gives 15 and raises only kChangeTextMap.
    mTextData.strokeWidth = width;
    mChangeFlags |= kChangeTextMap;
}

void KyTextTrackImpl::setFontSize(float size) {
    if (size == mTextData.fontSize) return;
    mTextData.fontSize = size;
    mChangeFlags |= kChangeTextMap;
}

void KyTextTrackImpl::setFontFile(const std::string& path) {
    if (path == mTextData.fontFile) return;
    mTextData.fontFile = path;
    mChangeFlags |= kChangeTextMap;
}

std::string KyTextTrackImpl::fontFile() const {
    // For the host an unset font reads as the default font's path, while mTextData.fontFile stays
    // empty. A set path is returned unchecked; usableFontFile tests it when the builder is filled.
    return mTextData.fontFile.empty() ? Orrin::Core::RenderSettings::getDefaultFont() : mTextData.fontFile;
}

void KyTextTrackImpl::setTracking(int32_t tracking) {
    if (tracking == mTextData.tracking) return;
    mTextData.tracking = tracking;
    mChangeFlags |= kChangeLayout | kChangeTextMap;
}

void KyTextTrackImpl::setStrokeStyle(KyWYTextStrokeStyle style) {
    if (style == mTextData.strokeStyle) return;
    mTextData.strokeStyle = style;
    // Without a stroke its order cannot be seen, so no bit is raised; the style is stored all the
    // same, and setStrokeWidth raises kChangeShader once the width leaves 0.
    if (mTextData.strokeWidth > 0.0f) mChangeFlags |= kChangeShader;
}

void KyTextTrackImpl::setTextDirection(KyWYTextDirectionType direction) {
    if (direction == mTextData.direction) return;
    mTextData.direction = direction;
    mChangeFlags |= kChangeLayout | kChangeTextMap;
}

void KyTextTrackImpl::setAlignment(KyWYTextAlignmentType alignment) {
    if (alignment == mTextData.alignment) return;
    mTextData.alignment = alignment;
    mChangeFlags |= kChangeLayout;
}

KyWYColor KyTextTrackImpl::fillColor() const { return unpack(mTextData.fillColor); }

KyWYColor KyTextTrackImpl::strokeColor() const { return unpack(mTextData.strokeColor); }

KyWYTextData KyTextTrackImpl::getCurrentTextProperty() const {
    KyWYTextData d;
    d.content = mTextData.content;
    d.fillColor = fillColor();
    d.strokeColor = strokeColor();
    d.strokeWidth = mTextData.strokeWidth;
    d.fontSize = mTextData.fontSize;
    d.fontFile = fontFile();
    d.tracking = mTextData.tracking;
    d.strokeStyle = mTextData.strokeStyle;
    d.direction = mTextData.direction;
    d.alignment = mTextData.alignment;
    return d;
}

// ---- style and bubble ----

bool KyTextTrackImpl::setTextStyle(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!acceptResource(resource, KyWYResourceTypeTextStyle, error)) return false;
    mStylePackage.reset();
    std::unique_ptr<KyPackage> made = KyPackage::createPackageFromResource(resource, nullptr);
    // Ownership passes by hand from the base pointer to the derived one. A package of another
    // class stays in made and is deleted on return; a null one fails the cast too.
    if (auto* style = dynamic_cast<KyTextStylePackage*>(made.get())) {
        made.release();
        mStylePackage.reset(style);
    }
    // The former style is already dropped at this point, so on failure the track goes on with its
    // present colours and stroke but no style. A resource refused at the top leaves the former
    // style in place.
    if (mStylePackage == nullptr) {
        KySetError(error, KyWY_ERROR_INVALID_RESOURCE);
        return false;
    }
    // Through the setters, so that the change bits follow their rules.
    setFillColor(toPublic(mStylePackage->getFillColor()));
    setStrokeColor(toPublic(mStylePackage->getStrokeColor()));
    setStrokeWidth(mStylePackage->getStrokeWidth());
    setStrokeStyle(static_cast<KyWYTextStrokeStyle>(mStylePackage->getStrokeStyle()));
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyTextTrackImpl::resetTextStyle() {
    // Goes back to the defaults, not to the values the text had before it was styled; font, size,
    // tracking, direction and alignment are kept.
    const KyWYColor white{1.0f, 1.0f, 1.0f, 1.0f};
    setFillColor(white);
    setStrokeColor(white);
    setStrokeWidth(0.0f);
    setStrokeStyle(KyWYTextStrokeStyleUnderFill);
    mStylePackage.reset();
}

KyWYResource* KyTextTrackImpl::styleResource() {
    return mStylePackage != nullptr ? mStylePackage->resource() : nullptr;
}

bool KyTextTrackImpl::setBubble(const KyWYResource& resource, KyWY_ERROR_CODE* error) {
    if (!acceptResource(resource, KyWYResourceTypeTextBubble, error)) return false;
    if (!mTextEffect->setBubble(resource)) {
        KySetError(error, KyWY_ERROR_FAILED);
        return false;
    }
    // Any bit makes the next frame step write the whole property set, which is what fills the new
    // template's builder with this track's text.
    mChangeFlags |= kChangeTextMap;
    KySetError(error, KyWY_ERROR_SUCCESS);
    return true;
}

void KyTextTrackImpl::removeBubble() {
    mTextEffect->removeBubble();
    mChangeFlags |= kChangeTextMap;
}

KyWYResource* KyTextTrackImpl::bubbleResource() {
    KyTextBubblePackage* bubble = mTextEffect->bubblePackage();
    return bubble != nullptr ? bubble->resource() : nullptr;
}

KyWYTextAnimationEffect* KyTextTrackImpl::addTextAnimation(const KyWYResource& resource, double duration, int index,
                                                           KyWY_ERROR_CODE* error) {
    if (!acceptResource(resource, KyWYResourceTypeTextAnimation, error)) return nullptr;
    auto* effect = dynamic_cast<KyWYTextAnimationEffect*>(mTextEffect->addAnimation(resource, duration, index));
    KySetError(error, effect != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return effect;
}

KyWYTextAnimationEffect* KyTextTrackImpl::addTextAnimationByCopy(KyWYTextAnimationEffect* effect, int index,
                                                                 KyWY_ERROR_CODE* error) {
    // An effect that is null or of another class gives no source and ends as
    // KyWY_ERROR_INVALID_RESOURCE. Nothing here ties the source to this track, so an animation can
    // be copied from another one.
    auto* source = dynamic_cast<KyTextAnimationEffectImpl*>(effect);
    KyTextAnimationEntry* copy = source != nullptr ? mTextEffect->addAnimationByCopy(*source, index) : nullptr;
    auto* result = dynamic_cast<KyWYTextAnimationEffect*>(copy);
    KySetError(error, result != nullptr ? KyWY_ERROR_SUCCESS : KyWY_ERROR_INVALID_RESOURCE);
    return result;
}

KyWYTextAnimationEffect* KyTextTrackImpl::getTextAnimation(const std::string& uuid) {
    return dynamic_cast<KyWYTextAnimationEffect*>(mTextEffect->getAnimation(uuid));
}

void KyTextTrackImpl::getTextAnimations(std::vector<KyWYTextAnimationEffect*>& effects) {
    std::vector<KyTextAnimationEntry*> entries;
    mTextEffect->getAnimations(entries);
    for (KyTextAnimationEntry* entry : entries) {
        if (auto* effect = dynamic_cast<KyWYTextAnimationEffect*>(entry)) effects.push_back(effect);
    }
}

int32_t KyTextTrackImpl::numTextAnimations() { return mTextEffect->numAnimations(); }

bool KyTextTrackImpl::removeTextAnimation(const std::string& uuid) { return mTextEffect->removeAnimation(uuid); }

// ---- size, anchor, hit test ----

int KyTextTrackImpl::trackWidth() {
    // A bubble gives its template's size. Plain text gives mTextRect, which the frame step
    // measures, so new content or a new font shows here only after the next one. The cast drops
    // the fraction: 120.7 becomes 120.
    const Rect r = mTextEffect->hasBubble() ? mTextEffect->textRect() : mTextRect;
    return static_cast<int>(r.width);
}

int KyTextTrackImpl::trackHeight() {
    const Rect r = mTextEffect->hasBubble() ? mTextEffect->textRect() : mTextRect;
    return static_cast<int>(r.height);
}

Vec2 KyTextTrackImpl::trackAnchorPoint() {
    const Rect r = mTextEffect->hasBubble() ? mTextEffect->textRect() : mTextRect;
    // The centre in the text's own coordinates: a rectangle at (10, -20) of 100 by 40 gives (60,
    // 0).
    return Vec2(r.x + r.width * 0.5f, r.y + r.height * 0.5f);
}

bool KyTextTrackImpl::trackHitTest(float x, float y) {
    Vec2 anchor = trackAnchorPoint();
    // The rectangle's corners are measured from the text's top-left corner.
    if (!mTextEffect->hasBubble()) anchor = Vec2(anchor.x - mTextRect.x, anchor.y - mTextRect.y);
    // For plain text at (10, -20) of 100 by 40 the anchor (60, 0) has become (50, 20), half the
    // size. A bubble's rectangle starts at the origin, so its centre is already measured from the
    // corner.
    return hitTestAround(x, y, anchor);
}

// ---- text to builder ----

int32_t KyTextTrackImpl::characterSpace(int32_t tracking, float fontSize) {
    // A size of 0 (or a broken one) has no space to scale by.
    if (!(fontSize > 0.0f) || !std::isfinite(fontSize)) return 0;
    // Tracking over font size, in thousandths: 5 at size 40 gives 5000 / 40 = 125, and at size 80
    // it gives 62.5, which the cast cuts to 62.
    const float space = static_cast<float>(tracking * 1000) / fontSize;
    return static_cast<int32_t>(space);
}

std::string KyTextTrackImpl::usableFontFile(const std::string& path) {
    // Only a regular file is opened: a device, a pipe or a folder named by a project is not.
    if (!path.empty() && Orrin::Core::FileManager::isFile(path)) return path;
    const std::string fallback = Orrin::Core::RenderSettings::getDefaultFont();
    // No path is the normal case and gets the default font silently; only a path that was named
    // but cannot be used is logged.
    if (path.empty()) return fallback;
    WYLogWarn("text track: font file '%s' is not a readable file; the default font '%s' is used", path.c_str(),
              fallback.c_str());
    return fallback;
}

void KyTextTrackImpl::resetTextProperty(TextBuilder* builder, bool withFontSize) const {
    // The whole set is written whatever bit was raised, because the current builder may be a new
    // one that holds none of it.
    if (withFontSize) builder->setFontSize(mTextData.fontSize);
    builder->setAlignment(static_cast<Orrin::Core::TextAlignmentType>(mTextData.alignment));
    builder->setContent(mTextData.content);
    builder->setFontColor(mTextData.fillColor);
    builder->setStrokeColor(mTextData.strokeColor);
    builder->setStrokeWidth(mTextData.strokeWidth);
    builder->setFontFromFile(usableFontFile(mTextData.fontFile), "", "");
    builder->setCharacterSpace(characterSpace(mTextData.tracking, mTextData.fontSize));
    builder->setTextDirection(static_cast<Orrin::Core::TextDirectionType>(mTextData.direction));
    builder->setStrokeStyle(static_cast<Orrin::Core::TextStrokeStyle>(mTextData.strokeStyle));
}

// ---- frame ----

Orrin::Core::AVSource* KyTextTrackImpl::layerOriginSource() {
    WyEditRender* render = editManager()->render();
    const std::string key = mTextEffect->getCurrentSourceId();
    return render != nullptr && !key.empty() ? render->source(key) : nullptr;
}

void KyTextTrackImpl::preparePropertyForFrame(const TimeUnit& time) {
    const double rate = layerRate();
    // Time on the track, counted from the layer's start: 5 s with a start at 2 s gives 3 s.
    const TimeUnit local(time.seconds() - layerStartTime().seconds(), rate);
    // Has to come first: it adopts a pending bubble and releases the replaced one, and the
    // builder, provider and source id asked for below must be those of the source that will be
    // drawn.
    const uint32_t sourceBits = mTextEffect->prepareForFrame(local);
    const bool bubble = mTextEffect->hasBubble();
    if (mChangeFlags != 0) {
        // The builder is filled before the provider is marked and read, since the provider draws
        // from it. For a text without a bubble this call also makes the builder and its source
        // when missing.
        if (TextBuilder* builder = mTextEffect->getCurrentTextBuilder()) {
            // A bubble keeps its template's size and fits the text into its box.
            resetTextProperty(builder, !bubble);
        }
        if (TextSourceProvider* provider = mTextEffect->getCurrentProvider()) {
            if ((mChangeFlags & kChangeTextMap) != 0) provider->markRebuildTextMap();
            if ((mChangeFlags & kChangeLayout) != 0) provider->markRebuildTextLayout();
            if ((mChangeFlags & kChangeAnimation) != 0) provider->markTextAnimChanged();
            if ((mChangeFlags & kChangeShader) != 0) provider->markRebuildShader();
            if (!bubble) {
                // Read at time 0 after the marks, so that the rectangle is that of the text just
                // written and not the former one. It leaves the animations out, which keeps size
                // and anchor steady while an animator moves the text. A bubble needs none of this,
                // as its size is the template's.
                provider->readFrame(editManager()->render(), TimeUnit(int64_t(0), rate));
                mTextRect = provider->getPureTextRectWithoutAnim();
            }
        }
        markTransformChanged();
        mChangeFlags = 0;
    }
    if (sourceBits != 0) {
        // Another source or set of animators needs a fresh layout even when no property changed
        // and the block above was skipped.
        if (TextSourceProvider* provider = mTextEffect->getCurrentProvider()) provider->markRebuildTextLayout();
    }
    if ((sourceBits & KyTextEffectInternal::kSourceChanged) != 0) {
        setLayerType(bubble ? kBubbleLayerType : kPlainTextLayerType, false);
        setSourceID(mTextEffect->getCurrentSourceId(), true);
    }
    KyRenderTrackImpl::preparePropertyForFrame(time);
}

void KyTextTrackImpl::unprepare() {
    mTextEffect->unprepare();
    KyRenderTrackImpl::unprepare();
}

void KyTextTrackImpl::updateTimeLine() {
    KyRenderTrackImpl::updateTimeLine();
    // Called by the base's constructor too, before the text effect exists.
    if (mTextEffect != nullptr) mTextEffect->updateTimeLine();
}

// ---- document ----

void KyTextTrackImpl::toJson(KyJsonWriter& writer) {
    writer.StartObject();
    KyRenderTrackImpl::toJson(writer);
    writer.Key("text_o");
    writer.StartObject();
    writer.Key("t_attr");
    writer.StartObject();
    writer.Key("cont");
    writer.String(mTextData.content);
    writer.Key("f_color");
    // Colours are saved as one unsigned number: white, 0xFFFFFFFF, is 4294967295 and would not fit
    // a signed 32-bit integer.
    writer.Uint(mTextData.fillColor);
    writer.Key("s_color");
    writer.Uint(mTextData.strokeColor);
    writer.Key("s_width");
    KyUtilTools::writeNumber(writer, mTextData.strokeWidth);
    writer.Key("f_size");
    KyUtilTools::writeNumber(writer, mTextData.fontSize);
    writer.Key("f_file");
    // The stored path and not fontFile(), which would write this session's default font into the
    // document.
    writer.String(mTextData.fontFile);
    writer.Key("tracking");
    writer.Int(mTextData.tracking);
    writer.Key("s_style");
    writer.Int(mTextData.strokeStyle);
    writer.Key("direct_t");
    writer.Int(mTextData.direction);
    writer.Key("align_t");
    writer.Int(mTextData.alignment);
    writer.EndObject();
    KyEditManagerInternal* session = editManager();
    // One font record, owned by the track, however often it is written; none for a text without a
    // font of its own.
    if (!mTextData.fontFile.empty()) {
        mFontResource = std::make_unique<KyWYResource>(KyWYResourceTypeFontFile, mTextData.fontFile);
        writer.Key("t_font");
        writer.StartObject();
        writer.Key("pack");
        writer.String(session->addResource(mFontResource.get()));
        writer.EndObject();
    }
    if (mStylePackage != nullptr) {
        writer.Key("t_style");
        writer.StartObject();
        writer.Key("pack");
        writer.String(session->addResource(mStylePackage->resource()));
        writer.EndObject();
    }
    writer.Key("t_anims");
    // The effect writes one object as the value, so the bubble ends up at /text_o/t_anims/bubble
    // and the list in a second "t_anims" inside the first.
    mTextEffect->toJson(writer);
    writer.EndObject();
    writer.EndObject();
}

void KyTextTrackImpl::loadTrackFromJson(const rapidjson::Value& json) {
    KyRenderTrackImpl::loadTrackFromJson(json);
    if (!json.IsObject()) return;
    const rapidjson::Value* text = rapidjson::Pointer("/text_o").Get(json);
    if (text == nullptr || !text->IsObject()) return;
    if (const rapidjson::Value* attr = rapidjson::Pointer("/t_attr").Get(*text); attr && attr->IsObject()) {
        for (const auto& m : attr->GetObject()) {
            const std::string name = m.name.GetString();
            const rapidjson::Value& v = m.value;
            if (name == "cont" && v.IsString()) {
                mTextData.content = v.GetString();
            } else if (name == "f_file" && v.IsString()) {
                mTextData.fontFile = v.GetString();
            } else if (uint32_t fill = 0; name == "f_color" && Orrin::Core::JsonUtil::toUint(v, fill, "f_color")) {
                mTextData.fillColor = fill;
            } else if (uint32_t stroke = 0; name == "s_color" && Orrin::Core::JsonUtil::toUint(v, stroke, "s_color")) {
                mTextData.strokeColor = stroke;
            } else if (name == "s_width" && Orrin::Core::JsonUtil::isNumber(v, "s_width")) {
                mTextData.strokeWidth = static_cast<float>(v.GetDouble());
            } else if (name == "f_size" && Orrin::Core::JsonUtil::isNumber(v, "f_size")) {
                mTextData.fontSize = static_cast<float>(v.GetDouble());
            } else if (name == "tracking") {
                Orrin::Core::JsonUtil::toInt(v, mTextData.tracking, "tracking");
            } else if (name == "s_style") {
                Orrin::Core::JsonUtil::toInt(v, mTextData.strokeStyle, "s_style");
            } else if (name == "direct_t") {
                Orrin::Core::JsonUtil::toInt(v, mTextData.direction, "direct_t");
            } else if (name == "align_t") {
                Orrin::Core::JsonUtil::toInt(v, mTextData.alignment, "align_t");
            }
        }
    }
    KyEditManagerInternal* session = editManager();
    if (const rapidjson::Value* pack = rapidjson::Pointer("/t_style/pack").Get(*text); pack && pack->IsString()) {
        // After the attributes, because setTextStyle replaces the colours, stroke width and stroke
        // style just read with the template's. An id the session cannot resolve leaves the
        // attributes as saved.
        if (KyWYResource* style = session->getResource(pack->GetString())) setTextStyle(*style, nullptr);
    }
    if (const rapidjson::Value* anims = rapidjson::Pointer("/t_anims").Get(*text); anims && anims->IsObject()) {
        mTextEffect->loadFromJson(*anims);
    }
    if (const rapidjson::Value* pack = rapidjson::Pointer("/t_font/pack").Get(*text); pack && pack->IsString()) {
        // The linked font wins over "f_file"; without a link that resolves, the saved path stays.
        // Either one then passes through the check below.
        if (KyWYResource* font = session->getResource(pack->GetString())) mTextData.fontFile = font->resourcePath();
    }
    // A document names any path: only a regular file is kept as the font; otherwise the text has
    // none of its own (and draws in the default font).
    if (usableFontFile(mTextData.fontFile) != mTextData.fontFile) mTextData.fontFile.clear();
    // The attributes went in without the setters, so the bits are raised here in one go.
    mChangeFlags = kChangeAll;
}

}  // namespace KyEdit
