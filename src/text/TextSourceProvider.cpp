/*
 * Turns a text description into a texture by drawing the laid-out glyphs as instanced quads, with
 * animation values applied glyph by glyph. A frame takes two steps: readNextFrame brings the
 * builder, glyph atlas, layout and vertex data to a point in time, then
 * updateTextureWithCurrentFrameData uploads and draws them. mDirtyFlags links the two: setters and
 * the reading step raise bits, and the draw acts on them and clears them. mTextRect, found while
 * reading, fixes the target size, the projection and the shader's offset, so reading has to come
 * first. Opacity, fill and stroke take up vertex data only when animated.
 */
#include "text/TextSourceProvider.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "comp/RenderRoot.h"
#include "foundation/math/Affine.h"
#include "gl/CommonGl.h"
#include "gl/Driver.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/GLShader.h"
#include "template/RenderSettings.h"
#include "text/AnimateColor.h"
#include "text/AnimateDocument.h"
#include "text/AnimateSkew.h"
#include "text/AnimateTrack.h"
#include "text/AnimateTracking.h"
#include "text/TextAnimatorGroup.h"
#include "text/TextJsonFile.h"

namespace Orrin::Core {

namespace {

// 2^31 - 1, the start value for running minimums and, negated, for maximums; the first real
// coordinate replaces it.
constexpr double kLargest = 2147483647.0;

// outer after inner (inner applied first).
Affine compose(const Affine& outer, const Affine& inner) {
    Affine r(inner);
    r.multiply(outer);
    return r;
}

// The target side for a text rectangle side: ceiled, 10 for an empty side.
int targetSide(float side) {
    // finishGeometry sizes the projection and updateTextureWithCurrentFrameData sizes the target
    // through this one function; rounding them differently would stretch the text. A side of 12.2
    // gives 13.
    const int n = static_cast<int>(std::ceil(side));
    return n <= 0 ? 10 : n;
}

// The cast is unchecked: T has to be the value type that belongs to the animation's type key, as
// the switch in accumulate pairs them.
template <typename T>
T readTyped(BaseAnimation* animation) {
    return static_cast<AnimateTrack<T>*>(animation)->readValue();
}

}  // namespace

// A file that can't be read, or whose root is not an object, is no error: the provider keeps its
// newly made builder and has no animator groups.
TextSourceProvider::TextSourceProvider(const std::string& path, RenderRoot* manager, bool parseAnimation)
    : mRenderManager(manager),
      mFilePath(path),
      mParseAnimation(parseAnimation),
      mBuilder(new TextBuilder(TextBuilder::kFontCacheNone)) {
    rapidjson::Document doc;
    if (readTextJsonFile(path, doc) && doc.IsObject()) loadFromJson(doc);
}

TextSourceProvider::TextSourceProvider(const rapidjson::Value& description, RenderRoot* manager, bool parseAnimation)
    : mRenderManager(manager), mParseAnimation(parseAnimation), mBuilder(new TextBuilder(TextBuilder::kFontCacheNone)) {
    loadFromJson(description);
}

// Borrows the builder: the caller keeps ownership and must keep it alive. It may be null, which
// readNextFrame and updateTextureWithCurrentFrameData check for before using it.
TextSourceProvider::TextSourceProvider(TextBuilder* builder, RenderRoot* manager, bool parseAnimation)
    : mRenderManager(manager), mOwnsBuilder(false), mParseAnimation(parseAnimation), mBuilder(builder) {}

// The builder and the groups are deleted only while owned; the document animation and the atlas
// image always belong to this object.
TextSourceProvider::~TextSourceProvider() {
    if (mOwnsBuilder) delete mBuilder;
    delete mDocumentAnimation;
    delete mGlyphImage;
    if (mOwnsAnimators) deleteGroups();
    // This class's own target and GL objects (a subclass has released its own by now).
    TextSourceProvider::releaseTarget();
}

void TextSourceProvider::deleteGroups() {
    for (TextAnimatorGroup* group : mAnimatorGroups) delete group;
    mAnimatorGroups.clear();
}

// ---- configuration ----

void TextSourceProvider::loadFromJson(const rapidjson::Value& description) {
    delete mDocumentAnimation;
    mDocumentAnimation = nullptr;
    // Loading replaces whatever groups were held, owned or not.
    deleteGroups();
    mOwnsAnimators = true;
    if (!description.IsObject()) return;
    for (auto it = description.MemberBegin(); it != description.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const rapidjson::Value& value = it->value;
        if (key == "text_property" && value.IsObject()) {
            // Has to run before the font search, which asks the builder for the file, family,
            // style and name just loaded. The search goes from file name to font name to the
            // default font, and stops at the first that is found.
            mBuilder->loadFromJson(value);
            std::string font = RenderSettings::findFontByFileName(mBuilder->fontFile());
            if (font.empty()) {
                font = RenderSettings::findFontByFontName(mBuilder->fontFamily(), mBuilder->fontStyle(),
                                                          mBuilder->fontName());
            }
            if (font.empty()) font = RenderSettings::getDefaultFont();
            mBuilder->setFontFromFile(font, "", "");
        } else if (mParseAnimation && key == "document" && value.IsObject()) {
            // A repeated "document" member replaces the one before it, which would leak without
            // this delete.
            delete mDocumentAnimation;
            mDocumentAnimation = new AnimateDocument(value);
        }
    }
    if (mParseAnimation) {
        // The group reads the whole description, not one member of it. The type mask is built last
        // because it also depends on whether a document animation was found above.
        mAnimatorGroups.push_back(new TextAnimatorGroup(description));
        generateAnimationTypes();
    }
}

// The groups stay the caller's and must outlive their use here. Groups owned so far are deleted
// before the new list is taken, so the list must not contain any of them. The shader bit is needed
// because the animated types decide which attributes the program has.
void TextSourceProvider::setAnimators(const std::vector<TextAnimatorGroup*>& groups) {
    if (mOwnsAnimators) deleteGroups();
    mAnimatorGroups = groups;
    mOwnsAnimators = false;
    mDirtyFlags |= kDirtyAnimation | kDirtyShader;
    generateAnimationTypes();
}

// The provider only borrows the builder from here on. Passing the one it already owns does not
// delete it, but hands its ownership to the caller.
void TextSourceProvider::setBuilder(TextBuilder* builder) {
    assert(builder != nullptr && "builder != nullptr");
    if (builder == nullptr) return;
    if (mOwnsBuilder && builder != mBuilder) delete mBuilder;
    mBuilder = builder;
    mOwnsBuilder = false;
    mDirtyFlags |= kDirtyGlyphMap;
}

void TextSourceProvider::setUserTextData(const UserTextData* data) {
    if (data == nullptr) return;
    // The stored copy keeps its mask, so an owner handing in the same overrides on every frame
    // changes nothing; the overrides to apply are tracked apart and cleared by the draw.
    if (*data == mUserTextData) return;
    // A difference in any field, even just a colour, rebuilds the atlas and reads the animations
    // again, so the vertex data is rebuilt with it.
    mDirtyFlags |= kDirtyAnimation | kDirtyGlyphMap;
    mUserTextData = *data;
    // Bits add up until a draw clears them, so two calls before one draw both take effect. The
    // values are read from the latest copy, whichever call raised the bit.
    mPendingOverrides |= data->changeMask();
}

void TextSourceProvider::setAnimationGroupTime(double fps, double seconds) {
    for (TextAnimatorGroup* group : mAnimatorGroups) group->setFpsAndDuration(fps, seconds);
}

// Builds the bit mask behind hasOpacity, hasFill and hasStroke, and so the vertex stride and the
// shader text. It must be run again whenever the groups or the document animation are replaced.
void TextSourceProvider::generateAnimationTypes() {
    mAnimationTypes = 0;
    for (const TextAnimatorGroup* group : mAnimatorGroups) mAnimationTypes |= group->generateAnimationTypes();
    if (mDocumentAnimation != nullptr) mAnimationTypes |= BaseAnimation::AnimationDocument;
}

// ---- queries ----

Rect TextSourceProvider::getTextRect() const {
    // Position and size are rounded separately: x 1.6 and width 3.2 give 1 and 4. The drawing code
    // uses the unrounded mTextRect.
    return Rect(std::floor(mTextRect.x), std::floor(mTextRect.y), std::ceil(mTextRect.width),
                std::ceil(mTextRect.height));
}

// Bounds of the text at rest, from the layout rectangles and not the animated ones. Lines are
// measured one at a time because alignment shifts each by its own width; the union of the shifted
// lines is the result. Without a builder or a layout the rectangle is empty.
Rect TextSourceProvider::getPureTextRectWithoutAnim() const {
    if (mBuilder == nullptr || mLayoutData.empty()) return Rect();
    const bool vertical = mBuilder->textDirection() != 0;
    // Lines are laid out along x even for vertical text and turned at the end, so the room along a
    // line is then the box height.
    const double limit = vertical ? mBuilder->textBoxHeight() : mBuilder->textBoxWidth();
    const bool pointText = mBuilder->textType() == 0;
    const uint32_t alignment = mBuilder->textAlignment();
    double bx0 = kLargest, by0 = kLargest, bx1 = -kLargest, by1 = -kLargest;
    size_t begin = 0;
    while (begin < mLayoutData.size()) {
        // A line is a run of neighbouring entries with the same line number, so the entries of one
        // line have to be adjacent in mLayoutData.
        size_t end = begin + 1;
        while (end < mLayoutData.size() && mLayoutData[end].line == mLayoutData[begin].line) ++end;
        double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
        for (size_t i = begin; i < end; ++i) {
            const Rect& r = mLayoutData[i].layoutRect;
            x0 = std::min(x0, static_cast<double>(r.x));
            y0 = std::min(y0, static_cast<double>(r.y));
            x1 = std::max(x1, static_cast<double>(r.x) + r.width);
            y1 = std::max(y1, static_cast<double>(r.y) + r.height);
        }
        const double width = x1 - x0;
        double d = 0.0;
        if (alignment == 1) d = pointText ? -width : limit - width;
        if (alignment == 2) d = pointText ? -width / 2.0 : (limit - width) / 2.0;
        bx0 = std::min(bx0, x0 + d);
        bx1 = std::max(bx1, x1 + d);
        by0 = std::min(by0, y0);
        by1 = std::max(by1, y1);
        begin = end;
    }
    if (mBuilder->textDirection() == 1) {
        // Rot(90): (x, y) -> (-y, x).
        const double ax = -by0, ay = bx0, cx = -by1, cy = bx1;
        return Rect(static_cast<float>(std::min(ax, cx)), static_cast<float>(std::min(ay, cy)),
                    static_cast<float>(std::fabs(cx - ax)), static_cast<float>(std::fabs(cy - ay)));
    }
    return Rect(static_cast<float>(bx0), static_cast<float>(by0), static_cast<float>(bx1 - bx0),
                static_cast<float>(by1 - by0));
}

// Copies the glyph coverage atlas, not the composed picture, and leaves out the colour glyphs'
// pixels. The caller owns the block and must release it with std::free. The result is null when
// there is no atlas or the allocation fails.
unsigned char* TextSourceProvider::getCurrentFrameData() {
    if (mGlyphImage == nullptr || !mGlyphImage->isValid() || mGlyphImage->pixels.empty()) return nullptr;
    const size_t bytes = mGlyphImage->pixels.size() * sizeof(uint32_t);
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes));
    if (copy != nullptr) std::memcpy(copy, mGlyphImage->pixels.data(), bytes);
    return copy;
}

ColorFormat TextSourceProvider::outputColorFormat() { return ColorFormatRGBA; }

// ---- per frame ----

bool TextSourceProvider::readFrame(RenderRoot* manager, const TimeUnit& time) {
    // Without a manager the frame number decides; with one, the seconds are used when its settings
    // ask for interpolation.
    bool byFrame = true;
    if (manager != nullptr) byFrame = !manager->getRenderSettings()->isNeedInterpolate();
    return readNextFrame(time.frame(), time.seconds(), byFrame);
}

bool TextSourceProvider::readNextFrame(RenderRoot*) { return readNextFrame(mFrameIndex + 1, 0.0, true); }

// Applies the pending overrides to the builder. It runs at the start of every readNextFrame and
// the mask is cleared only by a draw, so the same values may be set several times before one; the
// setters must bear that.
void TextSourceProvider::applyUserOverrides() {
    const UserTextData& u = mUserTextData;
    const uint32_t m = mPendingOverrides;
    mBuilder->setName(u.slot().empty() ? std::string() : "slot " + u.slot());
    if ((m & UserTextData::kFontFile) != 0) mBuilder->setFontFromFile(u.getFontFile(), "", "");
    if ((m & UserTextData::kFontSize) != 0) mBuilder->setFontSize(static_cast<float>(u.getFontSize()));
    if ((m & UserTextData::kFillColor) != 0) {
        const Color& c = u.getFillColor();
        mBuilder->setFontColor(TextBuilder::convertColor(c.a, c.r, c.g, c.b));
    }
    if ((m & UserTextData::kStrokeColor) != 0) {
        const Color& c = u.getStrokeColor();
        mBuilder->setStrokeColor(TextBuilder::convertColor(c.a, c.r, c.g, c.b));
    }
    // A negative adapt value means no choice was made and leaves the builder's setting alone.
    if ((m & UserTextData::kAdapt) != 0 && u.adapt() >= 0) mBuilder->setAdaptive(u.adapt() != 0, false);
    // The product is zero when the old or the new width is: going from 0 to 3 marks the shader,
    // going from 2 to 3 does not. strokeDrawn decides whether the shader handles an outline at
    // all, so a program made for the other case can't be used.
    if ((m & UserTextData::kStrokeWidth) != 0) {
        // Switching the outline on or off changes the program.
        if (mBuilder->strokeWidth() * u.getStrokeWidth() == 0.0f) mDirtyFlags |= kDirtyShader;
        mBuilder->setStrokeWidth(u.getStrokeWidth());
    }
    if ((m & UserTextData::kStrokeStyle) != 0) {
        // Style 0 puts the outline over the fill and 1 puts it beneath; fragmentSource writes the
        // blend order into the shader text, so a change needs a new program.
        mBuilder->setStrokeStyle(u.strokeOverFill() ? 0u : 1u);
        mDirtyFlags |= kDirtyShader;
    }
    if ((m & UserTextData::kContent) != 0) {
        mBuilder->setContent(u.getContent());
        // The document animation writes its own value into the builder when it changes, so it has
        // to be given the new text as well.
        if (mDocumentAnimation != nullptr) mDocumentAnimation->setContent(u.getContent());
        mDirtyFlags |= kDirtyGlyphMap | kDirtyAnimation;
    }
}

// Adds the values of the visible groups' animations to one record per glyph. Results build on each
// other in group, animator and animation order, and each is weighted by its animator's selector
// mixer. geometryChanged is only ever set here, never cleared, so a reason found by the caller is
// kept.
void TextSourceProvider::accumulate(std::vector<AnimationData>& records, bool& geometryChanged) {
    bool mixerChanged = false;
    const uint32_t count = static_cast<uint32_t>(records.size());
    const float fontSize = mBuilder->fontSize();
    for (TextAnimatorGroup* group : mAnimatorGroups) {
        if (!group->isVisible()) continue;
        // Applied to distances only: anchor, position, tracking and line spacing. Scale, skew,
        // rotation and opacity don't depend on the font size.
        const float ratio = group->sizeRatio(fontSize);
        for (const auto& animator : group->animations()) {
            SelectorMixer& mixer = animator->selectorMixer();
            if (!mixerChanged && mixer.changed()) mixerChanged = true;
            for (const auto& [type, owned] : animator->animations()) {
                BaseAnimation* animation = owned.get();
                const bool moved = animation->changed();
                const std::vector<float> w = mixer.readValue(count);
                // A glyph beyond the end of the weights gets 0, which leaves its record as it was.
                auto weight = [&](uint32_t i) { return i < w.size() ? w[i] : 0.0f; };
                switch (type) {
                    case BaseAnimation::AnimationAnchor:
                    case BaseAnimation::AnimationPosition: {
                        const Vec2 v = readTyped<Vec2>(animation) * ratio;
                        for (uint32_t i = 0; i < count; ++i) {
                            Vec2& target =
                                type == BaseAnimation::AnimationAnchor ? records[i].anchor : records[i].position;
                            target = target + v * weight(i);
                        }
                        break;
                    }
                    case BaseAnimation::AnimationScale: {
                        const Vec2 v = readTyped<Vec2>(animation);
                        for (uint32_t i = 0; i < count; ++i) {
                            // The weight blends the factor from 1 to v before it is multiplied in:
                            // v = 2 at weight 0.5 scales by 1.5, and weight 0 scales by 1. Several
                            // animators therefore multiply.
                            records[i].scale =
                                records[i].scale * (Vec2(1.0f, 1.0f) + (v - Vec2(1.0f, 1.0f)) * weight(i));
                        }
                        break;
                    }
                    case BaseAnimation::AnimationSkew: {
                        const Vec2 v = static_cast<AnimateSkew*>(animation)->readValue();
                        for (uint32_t i = 0; i < count; ++i) records[i].skew = records[i].skew + v * weight(i);
                        break;
                    }
                    case BaseAnimation::AnimationRotate: {
                        const float v = readTyped<float>(animation);
                        for (uint32_t i = 0; i < count; ++i) records[i].rotation += v * weight(i);
                        break;
                    }
                    case BaseAnimation::AnimationOpacity: {
                        const float v = readTyped<float>(animation);
                        for (uint32_t i = 0; i < count; ++i) {
                            // Moves the opacity towards v rather than multiplying it: from 1 with
                            // v = 0 and weight 0.25 it becomes 0.75. At weight 1 the earlier value
                            // is lost.
                            records[i].opacity = records[i].opacity * (1.0f - weight(i)) + v * weight(i);
                        }
                        break;
                    }
                    case BaseAnimation::AnimationFillColor:
                    case BaseAnimation::AnimationStrokeColor: {
                        auto* colour = static_cast<AnimateColor*>(animation);
                        const bool fill = type == BaseAnimation::AnimationFillColor;
                        const Color own = fill ? builderFill() : builderStroke();
                        for (uint32_t i = 0; i < count; ++i) {
                            Color& target = fill ? records[i].fillColor : records[i].strokeColor;
                            // A record starts without a colour. The first colour animation to
                            // reach it blends from the builder's colour, and later ones blend from
                            // the result so far.
                            if (target.isNil()) target = own;
                            target = colour->readValue(target, weight(i));
                        }
                        // Without glyphs the loop above reads nothing; this reads the animation
                        // once, as the other cases do even when count is 0.
                        if (count == 0) colour->readValue(own, 0.0f);
                        break;
                    }
                    case BaseAnimation::AnimationTracking: {
                        const Vec2 v = static_cast<AnimateTracking*>(animation)->readValue() * ratio;
                        for (uint32_t i = 0; i < count; ++i) records[i].tracking = records[i].tracking + v * weight(i);
                        // Tracking moves glyphs through the layout and not through their
                        // transform, so readNextFrame has to run layoutWithAnim again before
                        // building quads.
                        if (moved) mDirtyFlags |= kDirtyLayout;
                        break;
                    }
                    case BaseAnimation::AnimationLineSpacing: {
                        const Vec2 v = readTyped<Vec2>(animation) * ratio;
                        for (uint32_t i = 0; i < count; ++i) {
                            records[i].lineSpacing = records[i].lineSpacing + v * weight(i);
                        }
                        if (moved) mDirtyFlags |= kDirtyLayout;
                        break;
                    }
                    default:
                        break;
                }
                if (moved && type >= BaseAnimation::AnimationAnchor && type <= BaseAnimation::AnimationStrokeColor) {
                    geometryChanged = true;
                }
            }
        }
    }
    if (mixerChanged) geometryChanged = true;
}

// Brings atlas, layout and vertex data to the given time; false means there is nothing to draw.
// Text sources come first (overrides, then the document animation), since the atlas depends on the
// content. Dirty bits are raised here but not cleared, so frames read without a draw in between
// keep what still has to be uploaded.
bool TextSourceProvider::readNextFrame(int64_t frame, double seconds, bool byFrame) {
    if (mBuilder == nullptr) return false;
    applyUserOverrides();
    if (mDocumentAnimation != nullptr) {
        mDocumentAnimation->prepareForFrame(frame);
        if (mDocumentAnimation->changed()) {
            mBuilder->setContent(mDocumentAnimation->readValue());
            mDirtyFlags |= kDirtyGlyphMap | kDirtyAnimation;
        }
    }
    // The lowest double stands for "no time set", so 0 and negative times remain usable.
    const bool timeSet = mCurrentTime != std::numeric_limits<double>::lowest();
    for (TextAnimatorGroup* group : mAnimatorGroups) {
        if (!group->isValid()) continue;
        if (timeSet) {
            group->prepareForTime(mCurrentTime);
        } else if (byFrame) {
            group->prepareForFrame(frame);
        } else {
            group->prepareForTime(seconds);
        }
        if (!byFrame) group->prepareForTime(seconds);
        if (group->changed()) mDirtyFlags |= kDirtyAnimation;
    }
    if (mGlyphImage == nullptr || (mDirtyFlags & kDirtyGlyphMap) != 0) {
        delete mGlyphImage;
        mGlyphImage = mBuilder->cacheTextureAndLayout(mLayoutData, true);
        ++mAtlasBuilds;
        if (mGlyphImage == nullptr || mLayoutData.empty()) {
            // Nothing to draw (no font, no text or a zero size): no geometry of the old text stays.
            delete mGlyphImage;
            mGlyphImage = nullptr;
            mLayoutData.clear();
            mTextRect = Rect();
            mInstanceCount = 0;
            return false;
        }
        // The new atlas comes with fresh layout data, to which the animated tracking and line
        // spacing still have to be applied.
        mDirtyFlags |= kDirtyLayout;
    }
    // The records start from their defaults on each call; kept from the last frame, the additive
    // values would pile up.
    std::vector<AnimationData> records(mLayoutData.size());
    // A new atlas moves the cells and a new layout moves the glyphs, so the quads have to be
    // rebuilt even when no animation value moved.
    bool geometryChanged = (mDirtyFlags & (kDirtyGlyphMap | kDirtyLayout)) != 0;
    if ((mDirtyFlags & kDirtyAnimation) != 0) accumulate(records, geometryChanged);
    if ((mDirtyFlags & kDirtyLayout) != 0) mBuilder->layoutWithAnim(mLayoutData, records);
    if (geometryChanged) buildVertexBuffer(records);
    if (mTextRect.width > 0.0f && mTextRect.height > 0.0f) {
        // Counts only frames that have something to draw; the overload without a time reads the
        // frame after this count.
        ++mFrameIndex;
        return true;
    }
    return false;
}

// ---- geometry shared by the variants ----

bool TextSourceProvider::hasOpacity() const { return (mAnimationTypes & BaseAnimation::AnimationOpacity) != 0; }
bool TextSourceProvider::hasFill() const { return (mAnimationTypes & BaseAnimation::AnimationFillColor) != 0; }
bool TextSourceProvider::strokeDrawn() const { return mBuilder != nullptr && mBuilder->strokeWidth() > 0.0f; }
// Needs a visible outline as well as an animated stroke colour. Crossing width 0 can therefore
// change the vertex stride along with the shader.
bool TextSourceProvider::hasStroke() const {
    return strokeDrawn() && (mAnimationTypes & BaseAnimation::AnimationStrokeColor) != 0;
}

// Margin around a glyph in its atlas cell, taken from the first entry and used for all glyphs. A
// cell 28 wide for an advance of 20 gives 4.
float TextSourceProvider::glyphPad() const {
    if (mLayoutData.empty()) return 0.0f;
    return (mLayoutData[0].atlasRect.width - static_cast<float>(mLayoutData[0].advance.width)) / 2.0f;
}

Color TextSourceProvider::builderFill() const { return Color(mBuilder->fontColor()); }
Color TextSourceProvider::builderStroke() const { return Color(mBuilder->strokeColor()); }

Color TextSourceProvider::recordFill(const AnimationData& record) const {
    // With filling switched off the fill is transparent even when an animation has set a colour.
    if (!mBuilder->applyFill()) return Color(0.0f, 0.0f, 0.0f, 0.0f);
    return record.fillColor.isNil() ? builderFill() : record.fillColor;
}

// Returns the map from layout space to text space for one glyph, and in r its rectangle grown by
// the atlas margin so that the quad covers the full cell. The order of application is the vertical
// turn, the skew along its own axis, then the record's anchor, position, scale and rotation.
Affine TextSourceProvider::glyphTransform(size_t index, const AnimationData& record, Rect& r) const {
    const TextBuilder::LayoutData& glyph = mLayoutData[index];
    const float pad = glyphPad();
    const Rect& a = glyph.animatedRect;
    r = Rect(a.x - pad, a.y - pad, a.width + 2.0f * pad, a.height + 2.0f * pad);
    Vec2 pivot;
    Affine turn(true);  // the vertical-text quarter turn, applied first
    if (mBuilder->textDirection() == 0) {
        // The pivot is the middle of the cell on the baseline. r.y lies one margin above the
        // glyph's rectangle, so the margin is added back.
        pivot = Vec2(r.x + r.width / 2.0f, r.y + pad + glyph.ascent);
    } else {
        Vec2 c(r.x + r.width / 2.0f, r.y + r.height / 2.0f);
        if (glyph.byteCount > 1) c.x = std::min(c.x, r.x + (glyph.ascent + glyph.descent) / 2.0f);
        turn.setRotate(90.0f);
        // The later steps work on the turned glyph, so the pivot has to be turned too.
        pivot = turn.getTransform(c);
    }
    Affine g(true);
    g.set(pivot + record.anchor, pivot + record.position, record.scale, record.rotation);
    Affine axis(true);
    axis.set(pivot + record.anchor, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), record.skew.y);
    Affine skew(true);
    skew.setSkewX(-record.skew.x);
    // Turns to the skew axis, skews along x and turns back, which tilts the glyph along a slanted
    // axis while its rotation stays the same.
    const Affine k = compose(axis.getInverse(), compose(skew, compose(axis, turn)));
    return compose(g, k);
}

// Appends the animated values in the order opacity, fill, stroke. buildShader,
// bindOptionalAttributes and the shader declarations assume this order and the same three
// conditions; changing one alone makes the shader read the wrong floats.
void TextSourceProvider::pushOptional(const AnimationData& record) {
    if (hasOpacity()) mVertexData.push_back(record.opacity);
    auto push = [&](const Color& c) {
        mVertexData.push_back(c.r);
        mVertexData.push_back(c.g);
        mVertexData.push_back(c.b);
        mVertexData.push_back(c.a);
    };
    if (hasFill()) push(recordFill(record));
    if (hasStroke()) push(record.strokeColor.isNil() ? builderStroke() : record.strokeColor);
}

void TextSourceProvider::finishGeometry(double x0, double y0, double x1, double y1) {
    mTextRect =
        Rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0));
    const bool finite = std::all_of(mVertexData.begin(), mVertexData.end(), [](float v) { return std::isfinite(v); });
    if (!finite || !std::isfinite(mTextRect.x) || !std::isfinite(mTextRect.y) || !std::isfinite(mTextRect.width) ||
        !std::isfinite(mTextRect.height)) {
        // A non-finite animation value: nothing is drawn rather than a picture of undefined size.
        mTextRect = Rect();
        mInstanceCount = 0;
        mVertexData.clear();
    }
    // The projection spans the whole-pixel target, so a text pixel lands on a target pixel.
    const float w = static_cast<float>(targetSide(mTextRect.width));
    const float h = static_cast<float>(targetSide(mTextRect.height));
    mProjection = Mat4(true);
    // The vertex shader places the text's centre at the origin, so the projection reaches half the
    // target size to each side.
    mProjection.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
}

// Writes one instance per glyph: four floats of atlas cell, six of transform, then the optional
// values. On the way it gathers the bounds of the transformed corners, which become mTextRect.
void TextSourceProvider::buildVertexBuffer(const std::vector<AnimationData>& records) {
    mInstanceCount = static_cast<int32_t>(records.size());
    mVertexData.clear();
    const float aw = static_cast<float>(mGlyphImage->width), ah = static_cast<float>(mGlyphImage->height);
    double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
    for (size_t i = 0; i < records.size() && i < mLayoutData.size(); ++i) {
        const Rect& cell = mLayoutData[i].atlasRect;
        // The cell as a fraction of the atlas: x 64 in an atlas 256 wide is 0.25.
        mVertexData.insert(mVertexData.end(), {cell.x / aw, cell.y / ah, cell.width / aw, cell.height / ah});
        Rect r;
        const Affine g = glyphTransform(i, records[i], r);
        const Vec2 corners[4] = {
            {r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}};
        for (const Vec2& c : corners) {
            const Vec2 p = g.getTransform(c);
            x0 = std::min(x0, static_cast<double>(p.x));
            y0 = std::min(y0, static_cast<double>(p.y));
            x1 = std::max(x1, static_cast<double>(p.x));
            y1 = std::max(y1, static_cast<double>(p.y));
        }
        // Maps the unit square to r, so one shared quad serves all glyphs and the vertex shader
        // needs a single transform.
        Affine quad(r.width, 0.0f, 0.0f, r.height, r.x, r.y);
        const Affine m = compose(g, quad);
        // Stored row by row: affine_1 receives a, c, tx, b and affine_2 receives d, ty, which is
        // how the vertex shader multiplies them out.
        mVertexData.insert(mVertexData.end(), {m.a, m.c, m.tx, m.b, m.d, m.ty});
        pushOptional(records[i]);
    }
    finishGeometry(x0, y0, x1, y1);
}

// The unit quad is uploaded once, the instance data on every draw. Refilling keeps the buffer's
// name, so a vertex array made earlier still points at it.
void TextSourceProvider::buildVBO() {
    OpenGLSuite* gl = Driver::GL();
    if (mQuadBuffer == 0) {
        // The corners go round the square, as the triangle fan in drawFrame requires.
        static const float kQuad[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        gl->glGenBuffers(1, &mQuadBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    }
    if (mInstanceBuffer == 0) gl->glGenBuffers(1, &mInstanceBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mInstanceBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mVertexData.size() * sizeof(float)),
                     mVertexData.empty() ? nullptr : mVertexData.data(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::string TextSourceProvider::optionalAttributeDeclarations() const {
    std::string s;
    if (hasOpacity()) s += "attribute float opacity;\nvarying float alpha;\n";
    if (hasFill()) s += "attribute vec4 fill;\nvarying vec4 fill_color;\n";
    if (hasStroke()) s += "attribute vec4 stroke;\nvarying vec4 stroke_color;\n";
    return s;
}

std::string TextSourceProvider::optionalAttributeCopies() const {
    std::string s;
    if (hasOpacity()) s += "    alpha = opacity;\n";
    if (hasFill()) s += "    fill_color = fill;\n";
    if (hasStroke()) s += "    stroke_color = stroke;\n";
    return s;
}

// Numbers the attributes without gaps, because buildShader counts up in the same way. From 4,
// opacity and stroke without fill get 4 and 5.
void TextSourceProvider::bindOptionalAttributes(GLProgramCache::Bindings& bindings, int firstIndex) const {
    int index = firstIndex;
    if (hasOpacity()) bindings.emplace_back("opacity", index++);
    if (hasFill()) bindings.emplace_back("fill", index++);
    if (hasStroke()) bindings.emplace_back("stroke", index++);
}

// Composes the fragment shader for the current set of animated values and the stroke style. A
// value is a varying when it is animated and a uniform otherwise; setCommonUniforms sets exactly
// those uniforms. A non-empty tail replaces the final write, so it has to set gl_FragColor from g
// itself.
std::string TextSourceProvider::fragmentSource(const std::string& extraDeclarations, const std::string& tail) const {
    std::string s = "uniform sampler2D texture_v1e;\nuniform sampler2D texture_colour;\nvarying vec2 uv;\n";
    s += hasOpacity() ? "varying float alpha;\n" : "uniform float alpha;\n";
    s += hasFill() ? "varying vec4 fill_color;\n" : "uniform vec4 fill_color;\n";
    if (strokeDrawn()) s += hasStroke() ? "varying vec4 stroke_color;\n" : "uniform vec4 stroke_color;\n";
    s += extraDeclarations;
    s += "void main() {\n    vec4 t = texture2D(texture_v1e, uv);\n    vec4 g;\n";
    if (!strokeDrawn()) {
        s += "    g = vec4(fill_color.rgb, t.a * fill_color.a * alpha);\n";
    } else {
        // The atlas holds the fill coverage in alpha and the outline coverage in blue.
        s += "    float fa = t.a * fill_color.a;\n    float sa = t.b * stroke_color.a;\n";
        if (mBuilder->strokeStyle() == 0) {
            // The outline lies over the fill: with sa = 0.5 and fa = 1, A is 1 and k is 0.5, an
            // even mix. The lower bound avoids a division by zero where neither covers the pixel.
            s += "    float A = sa + fa * (1.0 - sa);\n"
                 "    float k = sa / max(A, 1e-6);\n"
                 "    vec3 rgb = (1.0 - k) * fill_color.rgb + k * stroke_color.rgb;\n";
        } else {
            s += "    float A = fa + sa * (1.0 - fa);\n"
                 "    float k = fa / max(A, 1e-6);\n"
                 "    vec3 rgb = (1.0 - k) * stroke_color.rgb + k * fill_color.rgb;\n";
        }
        s += "    g = vec4(rgb, A * alpha);\n";
    }
    // Colour glyphs (premultiplied, bytes B, G, R, A) in their own colours, faded by the opacity;
    // their cells hold no coverage, so they lie over nothing of their own.
    s += "    vec4 c = texture2D(texture_colour, uv).bgra * alpha;\n"
         "    float ca = c.a + g.a * (1.0 - c.a);\n"
         "    g = vec4((c.rgb + g.rgb * g.a * (1.0 - c.a)) / max(ca, 1e-6), ca);\n";
    s += tail.empty() ? "    gl_FragColor = g;\n" : tail;
    s += "}\n";
    return s;
}

std::shared_ptr<GLShader> TextSourceProvider::makeShader(const std::string& vertex, const std::string& fragment,
                                                         const GLProgramCache::Bindings& bindings) {
    // Counts requests, including those the program cache can answer. Without a frame buffer
    // manager there is no shared cache to pass on.
    ++mShaderBuilds;
    GLFrameBufferManager* frameBuffers = mRenderManager != nullptr ? mRenderManager->frameBufferManager() : nullptr;
    return GLProgramCache::shaderFrom(frameBuffers != nullptr ? &frameBuffers->programs() : nullptr, vertex, fragment,
                                      bindings);
}

// Makes the vertex array and the program together, since both depend on which optional values
// exist. buildVBO has to run first: the vertex array records the buffers bound here.
void TextSourceProvider::buildShader() {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexArray != 0) gl->glDeleteVertexArrays(1, &mVertexArray);
    gl->glGenVertexArrays(1, &mVertexArray);
    gl->glBindVertexArray(mVertexArray);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
    gl->glEnableVertexAttribArray(0);
    // Two floats per corner, hence a stride of 8 bytes; divisor 0 advances them per vertex, while
    // the glyph data below advances once per instance.
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    gl->glVertexAttribDivisor(0, 0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mInstanceBuffer);
    // Has to equal the floats buildVertexBuffer writes for one glyph. Opacity alone gives 11
    // floats and a stride of 44 bytes; all three options give 19 and 76.
    int floats = 10 + (hasOpacity() ? 1 : 0) + (hasFill() ? 4 : 0) + (hasStroke() ? 4 : 0);
    const GLsizei stride = floats * 4;
    GLuint index = 1;
    size_t offset = 0;
    auto attribute = [&](int components) {
        gl->glEnableVertexAttribArray(index);
        gl->glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
        gl->glVertexAttribDivisor(index, 1);
        ++index;
        offset += static_cast<size_t>(components);
    };
    attribute(4);
    attribute(4);
    attribute(2);
    if (hasOpacity()) attribute(1);
    if (hasFill()) attribute(4);
    if (hasStroke()) attribute(4);
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);

    mShader.reset();
    // Subtracting offset puts the text rectangle's corner at zero. Its left edge then lands at
    // minus half the target width and its top edge at plus half the height, so y is flipped on the
    // way.
    const std::string vertex =
        "attribute vec2 position;\nattribute vec4 offset_scale;\nattribute vec4 affine_1;\n"
        "attribute vec2 affine_2;\n" +
        optionalAttributeDeclarations() +
        "uniform mat4 projection;\nuniform vec2 sourceSize;\nuniform vec2 offset;\n"
        "varying vec2 uv;\n"
        "void main() {\n"
        "    uv = position * offset_scale.zw + offset_scale.xy;\n"
        "    vec2 v = vec2(affine_1.x * position.x + affine_1.y * position.y + affine_1.z,\n"
        "                  affine_1.w * position.x + affine_2.x * position.y + affine_2.y);\n"
        "    v = vec2(v.x - offset.x - sourceSize.x * 0.5, sourceSize.y * 0.5 - (v.y - offset.y));\n"
        "    gl_Position = projection * vec4(v, 0.0, 1.0);\n" +
        optionalAttributeCopies() + "}\n";
    // The numbers have to match the order of the attribute calls above, with the optional ones
    // continuing from 4.
    GLProgramCache::Bindings bindings = {{"position", 0}, {"offset_scale", 1}, {"affine_1", 2}, {"affine_2", 3}};
    bindOptionalAttributes(bindings, 4);
    mShader = makeShader(vertex, fragmentSource("", ""), bindings);
}

void TextSourceProvider::uploadAtlas() {
    // The atlas bit is still set at this point because updateTextureWithCurrentFrameData clears
    // the flags only after drawing; clearing it earlier would leave an outdated atlas on screen.
    if (mGlyphTexture != 0 && mColorTexture != 0 && (mDirtyFlags & kDirtyGlyphMap) == 0) return;
    if (mGlyphTexture != 0) Driver::GL()->glDeleteTextures(1, &mGlyphTexture);
    if (mColorTexture != 0) Driver::GL()->glDeleteTextures(1, &mColorTexture);
    const int width = static_cast<int>(mGlyphImage->width), height = static_cast<int>(mGlyphImage->height);
    mGlyphTexture = CreateTexture(width, height, true, reinterpret_cast<unsigned char*>(mGlyphImage->pixels.data()));
    std::vector<uint32_t>& colour = mGlyphImage->colorPixels;
    uint32_t none = 0;
    // The shader always samples the colour texture, so text without colour glyphs gets one
    // transparent pixel, which leaves the result of the blend unchanged.
    mColorTexture = colour.empty()
                        ? CreateTexture(1, 1, true, reinterpret_cast<unsigned char*>(&none))
                        : CreateTexture(width, height, true, reinterpret_cast<unsigned char*>(colour.data()));
}

void TextSourceProvider::setCommonUniforms(int width, int height) {
    mShader->useProgram();
    // Unit 0 last: it stays the active one.
    mShader->setUniformTexture("texture_colour", GL_TEXTURE_2D, static_cast<int>(mColorTexture), 2);
    mShader->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(mGlyphTexture), 0);
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform2f("sourceSize", static_cast<float>(width), static_cast<float>(height));
    mShader->setUniform2f("offset", mTextRect.x, mTextRect.y);
    if (!hasOpacity()) mShader->setUniform1f("alpha", 1.0f);
    // When animated, the fill is a vertex value and the program has no such uniform. Filling
    // switched off becomes a transparent colour here, as in recordFill.
    if (!hasFill()) {
        mShader->setUniform4f("fill_color", mBuilder->applyFill() ? builderFill() : Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (strokeDrawn() && !hasStroke()) mShader->setUniform4f("stroke_color", builderStroke());
}

// Pushes and clears the target before it checks for something to draw, so the caller has to pop
// the destination even after false. The render manager and its frame buffer manager must exist.
bool TextSourceProvider::beginBlendedTarget(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    if (mDestination == nullptr || mDestination->width() != width || mDestination->height() != height) {
        delete mDestination;
        mDestination = new GLRenderDestination(width, height, -1, true, -1);
    }
    mRenderManager->frameBufferManager()->pushDestination(mDestination);
    gl->glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (mGlyphImage == nullptr || !(mTextRect.width > 0.0f && mTextRect.height > 0.0f)) return false;
    uploadAtlas();
    gl->glEnable(GL_BLEND);
    // Alpha is accumulated separately from colour: 0.5 drawn over 0.5 gives 0.75. With the colour
    // factors used for alpha as well it would be 0.5.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    return true;
}

// The buffers have to be filled before buildShader, which ties them to the vertex array. The
// program is rebuilt only when missing or marked, so ordinary animated frames just refill the
// instance buffer.
bool TextSourceProvider::drawFrame(int width, int height) {
    if (!beginBlendedTarget(width, height)) return false;
    OpenGLSuite* gl = Driver::GL();
    buildVBO();
    if (mShader == nullptr || (mDirtyFlags & kDirtyShader) != 0) buildShader();
    setCommonUniforms(width, height);
    gl->glBindVertexArray(mVertexArray);
    gl->glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, static_cast<GLsizei>(mLayoutData.size()));
    gl->glBindVertexArray(0);
    mShader->unuseProgram();
    return true;
}

// Can be called repeatedly and between frames. The zeroed names and the missing target make the
// next update draw again even when no dirty bit is set.
void TextSourceProvider::releaseTarget() {
    delete mDestination;
    mDestination = nullptr;
    // The program and the geometry's objects are made again with the next frame's drawing.
    mShader.reset();
    OpenGLSuite* gl =
        (mVertexArray | mQuadBuffer | mInstanceBuffer | mGlyphTexture | mColorTexture) != 0 ? Driver::GL() : nullptr;
    // A provider that never drew holds no names, so the GL calls below are skipped for it.
    if (gl == nullptr) return;
    if (mVertexArray != 0) gl->glDeleteVertexArrays(1, &mVertexArray);
    if (mQuadBuffer != 0) gl->glDeleteBuffers(1, &mQuadBuffer);
    if (mInstanceBuffer != 0) gl->glDeleteBuffers(1, &mInstanceBuffer);
    if (mGlyphTexture != 0) gl->glDeleteTextures(1, &mGlyphTexture);
    if (mColorTexture != 0) gl->glDeleteTextures(1, &mColorTexture);
    mVertexArray = mQuadBuffer = mInstanceBuffer = mGlyphTexture = mColorTexture = 0;
}

// Draws the frame last read into the provider's own target and hands out its texture. Text without
// content or font counts as success and gives an empty texture.
bool TextSourceProvider::updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* out) {
    if (manager != nullptr) mRenderManager = manager;
    if (mBuilder == nullptr || mBuilder->content().empty() || !mBuilder->hasFont()) {
        if (out != nullptr) *out = GLTexture();
        return true;
    }
    // Nothing changed: the last frame stands, unless its target was let go.
    if (mDirtyFlags == 0 && mDestination != nullptr) {
        if (out != nullptr) *out = mDestination->grabTextureForRead(false);
        return true;
    }
    if (mRenderManager == nullptr || mRenderManager->frameBufferManager() == nullptr) return false;
    const int width = targetSide(mTextRect.width);
    const int height = targetSide(mTextRect.height);
    const bool drawn = drawFrame(width, height);
    // Taken whether or not something was drawn: for an empty rectangle it is the cleared,
    // transparent target. The pop below then balances the push in beginBlendedTarget.
    if (out != nullptr) *out = GLTexture(mDestination->texture(), false);
    mRenderManager->frameBufferManager()->popDestination(false);
    mDirtyFlags = 0;
    // The overrides are applied; the stored copy stays for comparing the next ones.
    mPendingOverrides = 0;
    return drawn;
}

}  // namespace Orrin::Core
