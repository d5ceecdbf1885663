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

constexpr double kLargest = 2147483647.0;

// outer after inner (inner applied first).
Affine compose(const Affine& outer, const Affine& inner) {
    Affine r(inner);
    r.multiply(outer);
    return r;
}

// The target side for a text rectangle side: ceiled, 10 for an empty side.
int targetSide(float side) {
    const int n = static_cast<int>(std::ceil(side));
    return n <= 0 ? 10 : n;
}

template <typename T>
T readTyped(BaseAnimation* animation) {
    return static_cast<AnimateTrack<T>*>(animation)->readValue();
}

}  // namespace

TextSourceProvider::TextSourceProvider(const std::string& path, RenderRoot* manager, bool parseAnimation)
    : renderManager_(manager), filePath_(path), parseAnimation_(parseAnimation),
      builder_(new TextBuilder(TextBuilder::kFontCacheNone)) {
    rapidjson::Document doc;
    if (readTextJsonFile(path, doc) && doc.IsObject()) loadFromJson(doc);
}

TextSourceProvider::TextSourceProvider(const rapidjson::Value& description, RenderRoot* manager,
                                       bool parseAnimation)
    : renderManager_(manager), parseAnimation_(parseAnimation), builder_(new TextBuilder(TextBuilder::kFontCacheNone)) {
    loadFromJson(description);
}

TextSourceProvider::TextSourceProvider(TextBuilder* builder, RenderRoot* manager, bool parseAnimation)
    : renderManager_(manager), ownsBuilder_(false), parseAnimation_(parseAnimation), builder_(builder) {}

TextSourceProvider::~TextSourceProvider() {
    if (ownsBuilder_) delete builder_;
    delete documentAnimation_;
    delete glyphImage_;
    delete shader_;
    delete destination_;
    if (ownsAnimators_) deleteGroups();
    OpenGLSuite* gl = (vertexArray_ | quadBuffer_ | instanceBuffer_ | glyphTexture_) != 0 ? Driver::GL() : nullptr;
    if (gl == nullptr) return;
    if (vertexArray_ != 0) gl->glDeleteVertexArrays(1, &vertexArray_);
    if (quadBuffer_ != 0) gl->glDeleteBuffers(1, &quadBuffer_);
    if (instanceBuffer_ != 0) gl->glDeleteBuffers(1, &instanceBuffer_);
    if (glyphTexture_ != 0) gl->glDeleteTextures(1, &glyphTexture_);
}

void TextSourceProvider::deleteGroups() {
    for (TextAnimatorGroup* group : animatorGroups_) delete group;
    animatorGroups_.clear();
}

// ---- configuration ----

void TextSourceProvider::loadFromJson(const rapidjson::Value& description) {
    delete documentAnimation_;
    documentAnimation_ = nullptr;
    // Loading replaces whatever groups were held, owned or not.
    deleteGroups();
    ownsAnimators_ = true;
    if (!description.IsObject()) return;
    for (auto it = description.MemberBegin(); it != description.MemberEnd(); ++it) {
        const std::string key(it->name.GetString(), it->name.GetStringLength());
        const rapidjson::Value& value = it->value;
        if (key == "text_property" && value.IsObject()) {
            builder_->loadFromJson(value);
            std::string font = RenderSettings::findFontByFileName(builder_->fontFile());
            if (font.empty()) {
                font = RenderSettings::findFontByFontName(builder_->fontFamily(), builder_->fontStyle(),
                                                          builder_->fontName());
            }
            if (font.empty()) font = RenderSettings::getDefaultFont();
            builder_->setFontFromFile(font, "", "");
        } else if (parseAnimation_ && key == "document" && value.IsObject()) {
            delete documentAnimation_;
            documentAnimation_ = new AnimateDocument(value);
        }
    }
    if (parseAnimation_) {
        animatorGroups_.push_back(new TextAnimatorGroup(description));
        generateAnimationTypes();
    }
}

void TextSourceProvider::setAnimators(const std::vector<TextAnimatorGroup*>& groups) {
    if (ownsAnimators_) deleteGroups();
    animatorGroups_ = groups;
    ownsAnimators_ = false;
    dirtyFlags_ |= kDirtyAnimation | kDirtyShader;
    generateAnimationTypes();
}

void TextSourceProvider::setBuilder(TextBuilder* builder) {
    assert(builder != nullptr && "builder != nullptr");
    if (builder == nullptr) return;
    if (ownsBuilder_ && builder != builder_) delete builder_;
    builder_ = builder;
    ownsBuilder_ = false;
    dirtyFlags_ |= kDirtyGlyphMap;
}

void TextSourceProvider::setUserTextData(const UserTextData* data) {
    if (data == nullptr) return;
    // The stored copy keeps its mask, so an owner handing in the same overrides on every frame
    // changes nothing; the overrides to apply are tracked apart and cleared by the draw.
    if (*data == userTextData_) return;
    dirtyFlags_ |= kDirtyAnimation | kDirtyGlyphMap;
    userTextData_ = *data;
    pendingOverrides_ |= data->changeMask();
}

void TextSourceProvider::setAnimationGroupTime(double fps, double seconds) {
    for (TextAnimatorGroup* group : animatorGroups_) group->setFpsAndDuration(fps, seconds);
}

void TextSourceProvider::generateAnimationTypes() {
    animationTypes_ = 0;
    for (const TextAnimatorGroup* group : animatorGroups_) animationTypes_ |= group->generateAnimationTypes();
    if (documentAnimation_ != nullptr) animationTypes_ |= BaseAnimation::AnimationDocument;
}

// ---- queries ----

Rect TextSourceProvider::getTextRect() const {
    return Rect(std::floor(textRect_.x), std::floor(textRect_.y), std::ceil(textRect_.width),
                std::ceil(textRect_.height));
}

Rect TextSourceProvider::getPureTextRectWithoutAnim() const {
    if (builder_ == nullptr || layoutData_.empty()) return Rect();
    const bool vertical = builder_->textDirection() != 0;
    const double limit = vertical ? builder_->textBoxHeight() : builder_->textBoxWidth();
    const bool pointText = builder_->textType() == 0;
    const uint32_t alignment = builder_->textAlignment();
    double bx0 = kLargest, by0 = kLargest, bx1 = -kLargest, by1 = -kLargest;
    size_t begin = 0;
    while (begin < layoutData_.size()) {
        size_t end = begin + 1;
        while (end < layoutData_.size() && layoutData_[end].line == layoutData_[begin].line) ++end;
        double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
        for (size_t i = begin; i < end; ++i) {
            const Rect& r = layoutData_[i].layoutRect;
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
    if (builder_->textDirection() == 1) {
        // Rot(90): (x, y) -> (-y, x).
        const double ax = -by0, ay = bx0, cx = -by1, cy = bx1;
        return Rect(static_cast<float>(std::min(ax, cx)), static_cast<float>(std::min(ay, cy)),
                    static_cast<float>(std::fabs(cx - ax)), static_cast<float>(std::fabs(cy - ay)));
    }
    return Rect(static_cast<float>(bx0), static_cast<float>(by0), static_cast<float>(bx1 - bx0),
                static_cast<float>(by1 - by0));
}

unsigned char* TextSourceProvider::getCurrentFrameData() {
    if (glyphImage_ == nullptr || !glyphImage_->isValid() || glyphImage_->pixels.empty()) return nullptr;
    const size_t bytes = glyphImage_->pixels.size() * sizeof(uint32_t);
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes));
    if (copy != nullptr) std::memcpy(copy, glyphImage_->pixels.data(), bytes);
    return copy;
}

ColorFormat TextSourceProvider::outputColorFormat() { return ColorFormatRGBA; }

// ---- per frame ----

bool TextSourceProvider::readFrame(RenderRoot* manager, const TimeUnit& time) {
    bool byFrame = true;
    if (manager != nullptr) byFrame = !manager->getRenderSettings()->isNeedInterpolate();
    return readNextFrame(time.frame(), time.seconds(), byFrame);
}

bool TextSourceProvider::readNextFrame(RenderRoot*) { return readNextFrame(frameIndex_ + 1, 0.0, true); }

void TextSourceProvider::applyUserOverrides() {
    const UserTextData& u = userTextData_;
    const uint32_t m = pendingOverrides_;
    if ((m & UserTextData::kFontFile) != 0) builder_->setFontFromFile(u.getFontFile(), "", "");
    if ((m & UserTextData::kFontSize) != 0) builder_->setFontSize(static_cast<float>(u.getFontSize()));
    if ((m & UserTextData::kFillColor) != 0) {
        const Color& c = u.getFillColor();
        builder_->setFontColor(TextBuilder::convertColor(c.a, c.r, c.g, c.b));
    }
    if ((m & UserTextData::kStrokeColor) != 0) {
        const Color& c = u.getStrokeColor();
        builder_->setStrokeColor(TextBuilder::convertColor(c.a, c.r, c.g, c.b));
    }
    if ((m & UserTextData::kAdapt) != 0 && u.adapt() >= 0) builder_->setAdaptive(u.adapt() != 0, false);
    if ((m & UserTextData::kStrokeWidth) != 0) {
        // Switching the outline on or off changes the program.
        if (builder_->strokeWidth() * u.getStrokeWidth() == 0.0f) dirtyFlags_ |= kDirtyShader;
        builder_->setStrokeWidth(u.getStrokeWidth());
    }
    if ((m & UserTextData::kStrokeStyle) != 0) {
        builder_->setStrokeStyle(u.strokeOverFill() ? 0u : 1u);
        dirtyFlags_ |= kDirtyShader;
    }
    if ((m & UserTextData::kContent) != 0) {
        builder_->setContent(u.getContent());
        if (documentAnimation_ != nullptr) documentAnimation_->setContent(u.getContent());
        dirtyFlags_ |= kDirtyGlyphMap | kDirtyAnimation;
    }
}

void TextSourceProvider::accumulate(std::vector<AnimationData>& records, bool& geometryChanged) {
    bool mixerChanged = false;
    const uint32_t count = static_cast<uint32_t>(records.size());
    const float fontSize = builder_->fontSize();
    for (TextAnimatorGroup* group : animatorGroups_) {
        if (!group->isVisible()) continue;
        const float ratio = group->sizeRatio(fontSize);
        for (const auto& animator : group->animations()) {
            SelectorMixer& mixer = animator->selectorMixer();
            if (!mixerChanged && mixer.changed()) mixerChanged = true;
            for (const auto& [type, owned] : animator->animations()) {
                BaseAnimation* animation = owned.get();
                const bool moved = animation->changed();
                const std::vector<float> w = mixer.readValue(count);
                auto weight = [&](uint32_t i) { return i < w.size() ? w[i] : 0.0f; };
                switch (type) {
                case BaseAnimation::AnimationAnchor:
                case BaseAnimation::AnimationPosition: {
                    const Vec2 v = readTyped<Vec2>(animation) * ratio;
                    for (uint32_t i = 0; i < count; ++i) {
                        Vec2& target = type == BaseAnimation::AnimationAnchor ? records[i].anchor : records[i].position;
                        target = target + v * weight(i);
                    }
                    break;
                }
                case BaseAnimation::AnimationScale: {
                    const Vec2 v = readTyped<Vec2>(animation);
                    for (uint32_t i = 0; i < count; ++i) {
                        records[i].scale = records[i].scale * (Vec2(1.0f, 1.0f) + (v - Vec2(1.0f, 1.0f)) * weight(i));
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
                        if (target.isNil()) target = own;
                        target = colour->readValue(target, weight(i));
                    }
                    if (count == 0) colour->readValue(own, 0.0f);
                    break;
                }
                case BaseAnimation::AnimationTracking: {
                    const Vec2 v = static_cast<AnimateTracking*>(animation)->readValue() * ratio;
                    for (uint32_t i = 0; i < count; ++i) records[i].tracking = records[i].tracking + v * weight(i);
                    if (moved) dirtyFlags_ |= kDirtyLayout;
                    break;
                }
                case BaseAnimation::AnimationLineSpacing: {
                    const Vec2 v = readTyped<Vec2>(animation) * ratio;
                    for (uint32_t i = 0; i < count; ++i) {
                        records[i].lineSpacing = records[i].lineSpacing + v * weight(i);
                    }
                    if (moved) dirtyFlags_ |= kDirtyLayout;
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

bool TextSourceProvider::readNextFrame(int64_t frame, double seconds, bool byFrame) {
    if (builder_ == nullptr) return false;
    applyUserOverrides();
    if (documentAnimation_ != nullptr) {
        documentAnimation_->prepareForFrame(frame);
        if (documentAnimation_->changed()) {
            builder_->setContent(documentAnimation_->readValue());
            dirtyFlags_ |= kDirtyGlyphMap | kDirtyAnimation;
        }
    }
    const bool timeSet = currentTime_ != std::numeric_limits<double>::lowest();
    for (TextAnimatorGroup* group : animatorGroups_) {
        if (!group->isValid()) continue;
        if (timeSet) {
            group->prepareForTime(currentTime_);
        } else if (byFrame) {
            group->prepareForFrame(frame);
        } else {
            group->prepareForTime(seconds);
        }
        if (!byFrame) group->prepareForTime(seconds);
        if (group->changed()) dirtyFlags_ |= kDirtyAnimation;
    }
    if (glyphImage_ == nullptr || (dirtyFlags_ & kDirtyGlyphMap) != 0) {
        delete glyphImage_;
        glyphImage_ = builder_->cacheTextureAndLayout(layoutData_, true);
        ++atlasBuilds_;
        if (glyphImage_ == nullptr || layoutData_.empty()) {
            // Nothing to draw (no font, no text or a zero size): no geometry of the old text stays.
            delete glyphImage_;
            glyphImage_ = nullptr;
            layoutData_.clear();
            textRect_ = Rect();
            instanceCount_ = 0;
            return false;
        }
        dirtyFlags_ |= kDirtyLayout;
    }
    std::vector<AnimationData> records(layoutData_.size());
    bool geometryChanged = (dirtyFlags_ & (kDirtyGlyphMap | kDirtyLayout)) != 0;
    if ((dirtyFlags_ & kDirtyAnimation) != 0) accumulate(records, geometryChanged);
    if ((dirtyFlags_ & kDirtyLayout) != 0) builder_->layoutWithAnim(layoutData_, records);
    if (geometryChanged) buildVertexBuffer(records);
    if (textRect_.width > 0.0f && textRect_.height > 0.0f) {
        ++frameIndex_;
        return true;
    }
    return false;
}

// ---- geometry shared by the variants ----

bool TextSourceProvider::hasOpacity() const { return (animationTypes_ & BaseAnimation::AnimationOpacity) != 0; }
bool TextSourceProvider::hasFill() const { return (animationTypes_ & BaseAnimation::AnimationFillColor) != 0; }
bool TextSourceProvider::strokeDrawn() const { return builder_ != nullptr && builder_->strokeWidth() > 0.0f; }
bool TextSourceProvider::hasStroke() const {
    return strokeDrawn() && (animationTypes_ & BaseAnimation::AnimationStrokeColor) != 0;
}

float TextSourceProvider::glyphPad() const {
    if (layoutData_.empty()) return 0.0f;
    return (layoutData_[0].atlasRect.width - static_cast<float>(layoutData_[0].advance.width)) / 2.0f;
}

Color TextSourceProvider::builderFill() const { return Color(builder_->fontColor()); }
Color TextSourceProvider::builderStroke() const { return Color(builder_->strokeColor()); }

Color TextSourceProvider::recordFill(const AnimationData& record) const {
    if (!builder_->applyFill()) return Color(0.0f, 0.0f, 0.0f, 0.0f);
    return record.fillColor.isNil() ? builderFill() : record.fillColor;
}

Affine TextSourceProvider::glyphTransform(size_t index, const AnimationData& record, Rect& r) const {
    const TextBuilder::LayoutData& glyph = layoutData_[index];
    const float pad = glyphPad();
    const Rect& a = glyph.animatedRect;
    r = Rect(a.x - pad, a.y - pad, a.width + 2.0f * pad, a.height + 2.0f * pad);
    Vec2 pivot;
    Affine turn(true);  // the vertical-text quarter turn, applied first
    if (builder_->textDirection() == 0) {
        pivot = Vec2(r.x + r.width / 2.0f, r.y + pad + glyph.ascent);
    } else {
        Vec2 c(r.x + r.width / 2.0f, r.y + r.height / 2.0f);
        if (glyph.byteCount > 1) c.x = std::min(c.x, r.x + (glyph.ascent + glyph.descent) / 2.0f);
        turn.setRotate(90.0f);
        pivot = turn.getTransform(c);
    }
    Affine g(true);
    g.set(pivot + record.anchor, pivot + record.position, record.scale, record.rotation);
    Affine axis(true);
    axis.set(pivot + record.anchor, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), record.skew.y);
    Affine skew(true);
    skew.setSkewX(-record.skew.x);
    const Affine k = compose(axis.getInverse(), compose(skew, compose(axis, turn)));
    return compose(g, k);
}

void TextSourceProvider::pushOptional(const AnimationData& record) {
    if (hasOpacity()) vertexData_.push_back(record.opacity);
    auto push = [&](const Color& c) {
        vertexData_.push_back(c.r);
        vertexData_.push_back(c.g);
        vertexData_.push_back(c.b);
        vertexData_.push_back(c.a);
    };
    if (hasFill()) push(recordFill(record));
    if (hasStroke()) push(record.strokeColor.isNil() ? builderStroke() : record.strokeColor);
}

void TextSourceProvider::finishGeometry(double x0, double y0, double x1, double y1) {
    textRect_ = Rect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0),
                     static_cast<float>(y1 - y0));
    const bool finite = std::all_of(vertexData_.begin(), vertexData_.end(), [](float v) { return std::isfinite(v); });
    if (!finite || !std::isfinite(textRect_.x) || !std::isfinite(textRect_.y) || !std::isfinite(textRect_.width) ||
        !std::isfinite(textRect_.height)) {
        // A non-finite animation value: nothing is drawn rather than a picture of undefined size.
        textRect_ = Rect();
        instanceCount_ = 0;
        vertexData_.clear();
    }
    // The projection spans the whole-pixel target, so a text pixel lands on a target pixel.
    const float w = static_cast<float>(targetSide(textRect_.width));
    const float h = static_cast<float>(targetSide(textRect_.height));
    projection_ = Mat4(true);
    projection_.setOrtho(-w / 2.0f, w / 2.0f, h / 2.0f, -h / 2.0f, -1.0f, 100.0f);
}

void TextSourceProvider::buildVertexBuffer(const std::vector<AnimationData>& records) {
    instanceCount_ = static_cast<int32_t>(records.size());
    vertexData_.clear();
    const float aw = static_cast<float>(glyphImage_->width), ah = static_cast<float>(glyphImage_->height);
    double x0 = kLargest, y0 = kLargest, x1 = -kLargest, y1 = -kLargest;
    for (size_t i = 0; i < records.size() && i < layoutData_.size(); ++i) {
        const Rect& cell = layoutData_[i].atlasRect;
        vertexData_.insert(vertexData_.end(), {cell.x / aw, cell.y / ah, cell.width / aw, cell.height / ah});
        Rect r;
        const Affine g = glyphTransform(i, records[i], r);
        const Vec2 corners[4] = {{r.x, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}};
        for (const Vec2& c : corners) {
            const Vec2 p = g.getTransform(c);
            x0 = std::min(x0, static_cast<double>(p.x));
            y0 = std::min(y0, static_cast<double>(p.y));
            x1 = std::max(x1, static_cast<double>(p.x));
            y1 = std::max(y1, static_cast<double>(p.y));
        }
        Affine quad(r.width, 0.0f, 0.0f, r.height, r.x, r.y);
        const Affine m = compose(g, quad);
        vertexData_.insert(vertexData_.end(), {m.a, m.c, m.tx, m.b, m.d, m.ty});
        pushOptional(records[i]);
    }
    finishGeometry(x0, y0, x1, y1);
}

void TextSourceProvider::buildVBO() {
    OpenGLSuite* gl = Driver::GL();
    if (quadBuffer_ == 0) {
        static const float kQuad[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        gl->glGenBuffers(1, &quadBuffer_);
        gl->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    }
    if (instanceBuffer_ == 0) gl->glGenBuffers(1, &instanceBuffer_);
    gl->glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexData_.size() * sizeof(float)),
                     vertexData_.empty() ? nullptr : vertexData_.data(), GL_DYNAMIC_DRAW);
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

void TextSourceProvider::bindOptionalAttributes(GLShader* shader, int firstIndex) const {
    int index = firstIndex;
    if (hasOpacity()) shader->addAttributeBinding("opacity", index++);
    if (hasFill()) shader->addAttributeBinding("fill", index++);
    if (hasStroke()) shader->addAttributeBinding("stroke", index++);
}

std::string TextSourceProvider::fragmentSource(const std::string& extraDeclarations, const std::string& tail) const {
    std::string s = "uniform sampler2D texture_v1e;\nvarying vec2 uv;\n";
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
        if (builder_->strokeStyle() == 0) {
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
    s += tail.empty() ? "    gl_FragColor = g;\n" : tail;
    s += "}\n";
    return s;
}

GLShader* TextSourceProvider::makeShader(const std::string& vertex, const std::string& fragment) {
    ++shaderBuilds_;
    return new GLShader(vertex, fragment);
}

void TextSourceProvider::buildShader() {
    OpenGLSuite* gl = Driver::GL();
    if (vertexArray_ != 0) gl->glDeleteVertexArrays(1, &vertexArray_);
    gl->glGenVertexArrays(1, &vertexArray_);
    gl->glBindVertexArray(vertexArray_);
    gl->glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    gl->glVertexAttribDivisor(0, 0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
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

    delete shader_;
    const std::string vertex = "attribute vec2 position;\nattribute vec4 offset_scale;\nattribute vec4 affine_1;\n"
                               "attribute vec2 affine_2;\n" + optionalAttributeDeclarations() +
                               "uniform mat4 projection;\nuniform vec2 sourceSize;\nuniform vec2 offset;\n"
                               "varying vec2 uv;\n"
                               "void main() {\n"
                               "    uv = position * offset_scale.zw + offset_scale.xy;\n"
                               "    vec2 v = vec2(affine_1.x * position.x + affine_1.y * position.y + affine_1.z,\n"
                               "                  affine_1.w * position.x + affine_2.x * position.y + affine_2.y);\n"
                               "    v = vec2(v.x - offset.x - sourceSize.x * 0.5, sourceSize.y * 0.5 - (v.y - offset.y));\n"
                               "    gl_Position = projection * vec4(v, 0.0, 1.0);\n" +
                               optionalAttributeCopies() + "}\n";
    shader_ = makeShader(vertex, fragmentSource("", ""));
    shader_->addAttributeBinding("position", 0);
    shader_->addAttributeBinding("offset_scale", 1);
    shader_->addAttributeBinding("affine_1", 2);
    shader_->addAttributeBinding("affine_2", 3);
    bindOptionalAttributes(shader_, 4);
}

void TextSourceProvider::uploadAtlas() {
    if (glyphTexture_ != 0 && (dirtyFlags_ & kDirtyGlyphMap) == 0) return;
    if (glyphTexture_ != 0) Driver::GL()->glDeleteTextures(1, &glyphTexture_);
    glyphTexture_ = CreateTexture(static_cast<int>(glyphImage_->width), static_cast<int>(glyphImage_->height), true,
                                  reinterpret_cast<unsigned char*>(glyphImage_->pixels.data()));
}

void TextSourceProvider::setCommonUniforms(int width, int height) {
    shader_->useProgram();
    shader_->setUniformTexture("texture_v1e", GL_TEXTURE_2D, static_cast<int>(glyphTexture_), 0);
    shader_->setUniformMatrix4f("projection", projection_, 1);
    shader_->setUniform2f("sourceSize", static_cast<float>(width), static_cast<float>(height));
    shader_->setUniform2f("offset", textRect_.x, textRect_.y);
    if (!hasOpacity()) shader_->setUniform1f("alpha", 1.0f);
    if (!hasFill()) {
        shader_->setUniform4f("fill_color", builder_->applyFill() ? builderFill() : Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (strokeDrawn() && !hasStroke()) shader_->setUniform4f("stroke_color", builderStroke());
}

bool TextSourceProvider::beginBlendedTarget(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    if (destination_ == nullptr || destination_->width() != width || destination_->height() != height) {
        delete destination_;
        destination_ = new GLRenderDestination(width, height, -1, true, -1);
    }
    renderManager_->frameBufferManager()->pushDestination(destination_);
    gl->glClearColor(1.0f, 1.0f, 1.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    if (glyphImage_ == nullptr || !(textRect_.width > 0.0f && textRect_.height > 0.0f)) return false;
    uploadAtlas();
    gl->glEnable(GL_BLEND);
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    return true;
}

bool TextSourceProvider::drawFrame(int width, int height) {
    if (!beginBlendedTarget(width, height)) return false;
    OpenGLSuite* gl = Driver::GL();
    buildVBO();
    if (shader_ == nullptr || (dirtyFlags_ & kDirtyShader) != 0) buildShader();
    setCommonUniforms(width, height);
    gl->glBindVertexArray(vertexArray_);
    gl->glDrawArraysInstanced(GL_TRIANGLE_FAN, 0, 4, static_cast<GLsizei>(layoutData_.size()));
    gl->glBindVertexArray(0);
    shader_->unuseProgram();
    return true;
}

bool TextSourceProvider::updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* out) {
    if (manager != nullptr) renderManager_ = manager;
    if (builder_ == nullptr || builder_->content().empty() || !builder_->hasFont()) {
        if (out != nullptr) *out = GLTexture();
        return true;
    }
    if (dirtyFlags_ == 0) {
        if (destination_ != nullptr && out != nullptr) *out = destination_->grabTextureForRead(false);
        return true;
    }
    if (renderManager_ == nullptr || renderManager_->frameBufferManager() == nullptr) return false;
    const int width = targetSide(textRect_.width);
    const int height = targetSide(textRect_.height);
    const bool drawn = drawFrame(width, height);
    if (out != nullptr) *out = GLTexture(destination_->texture(), false);
    renderManager_->frameBufferManager()->popDestination(false);
    dirtyFlags_ = 0;
    // The overrides are applied; the stored copy stays for comparing the next ones.
    pendingOverrides_ = 0;
    return drawn;
}

}  // namespace Orrin::Core
