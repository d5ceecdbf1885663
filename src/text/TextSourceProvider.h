#pragma once
// The frame provider of a text source: each frame it applies the user's overrides and the document
// animation to a TextBuilder, brings its TextAnimatorGroups to the frame, accumulates one
// AnimationData per glyph from their animators, and draws every glyph of the builder's glyph atlas
// with its own affine transform into a render target of its own, whose texture is the frame.
//
// This class draws all glyphs with one instanced draw (OpenGL ES 3). TextSourceProvider2 (OpenGL
// ES 2, indexed geometry) and TextSourceProviderPrecise (per-glyph compositing) replace only the
// geometry, upload, program and drawing steps. TextProviderFactory chooses by the GL version.
//
// Work is kept to what changed, tracked by dirty flags (animation, glyph map, layout, shader): the
// atlas is rasterised only when the glyph map changed, the geometry only when a flag or an
// animation value changed, the program only when the attribute set or the stroke switch changed,
// and the previous texture is handed out while nothing is dirty. The flags accumulate between
// readFrame/readNextFrame and updateTextureWithCurrentFrameData, which clears them.
//
// Threading: every operation runs on the GL thread of the owning render manager; no locks.

#include <rapidjson/document.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math/Mat4.h"
#include "foundation/math/Rect.h"
#include "gl/GLProgramCache.h"
#include "source/BaseVideoSourceProvider.h"
#include "text/AnimationData.h"
#include "text/TextBuilder.h"
#include "text/UserTextData.h"

namespace Orrin::Core {

class AnimateDocument;
class Affine;
class GLRenderDestination;
class GLShader;
class RenderRoot;
class TextAnimatorGroup;

class TextSourceProvider : public BaseVideoSourceProvider {
public:
    static constexpr uint32_t kDirtyAnimation = 1;
    static constexpr uint32_t kDirtyGlyphMap = 2;
    static constexpr uint32_t kDirtyLayout = 4;
    static constexpr uint32_t kDirtyShader = 8;
    static constexpr uint32_t kDirtyAll = 15;

    // Reads a text description file; an unreadable file or bad JSON leaves an empty builder.
    TextSourceProvider(const std::string& path, RenderRoot* manager, bool parseAnimation);
    TextSourceProvider(const rapidjson::Value& description, RenderRoot* manager, bool parseAnimation);
    // Draws the given builder, which the caller keeps owning; reads no JSON.
    TextSourceProvider(TextBuilder* builder, RenderRoot* manager, bool parseAnimation);
    ~TextSourceProvider() override;

    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mFilePath; }
    // The next frame after the last one produced.
    bool readNextFrame(RenderRoot* manager) override;
    bool readFrame(RenderRoot* manager, const TimeUnit& time) override;
    // Draws the prepared frame when anything is dirty and gives the frame texture (owned by the
    // provider). False after a dirty frame without atlas or with an empty text rectangle.
    bool updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* out) override;
    bool ownTexture() override { return true; }
    // Lets go of the frame's target, the glyph atlas texture, the program and the geometry's
    // buffers (a text out of play); the next frame makes them again from what is kept and draws
    // the same picture.
    virtual void releaseTarget();
    // A malloc'ed copy of the glyph atlas pixels (the caller frees it), or null without an atlas.
    unsigned char* getCurrentFrameData() override;
    ColorFormat outputColorFormat() override;

    // Prepares the glyph geometry of one frame; true when there is something to draw. byFrame
    // false animates the groups by seconds.
    bool readNextFrame(int64_t frame, double seconds, bool byFrame);

    // Replaces the document animation and the groups by those of a text layer object
    // ("text_property", and with parseAnimation "document" and the preset members).
    void loadFromJson(const rapidjson::Value& description);
    void setRenderManager(RenderRoot* manager) { mRenderManager = manager; }
    // The caller keeps owning the groups.
    void setAnimators(const std::vector<TextAnimatorGroup*>& groups);
    // The builder must not be null; the caller keeps owning it.
    void setBuilder(TextBuilder* builder);
    // Null is ignored. Overrides whose values equal the stored ones change nothing.
    void setUserTextData(const UserTextData* data);
    void setCurrentTime(double seconds) { mCurrentTime = seconds; }
    // Gives every group the owner's frame rate and length.
    void setAnimationGroupTime(double fps, double seconds);
    void generateAnimationTypes();
    void markTextAnimChanged() { mDirtyFlags |= kDirtyAnimation; }
    void markRebuildTextMap() { mDirtyFlags |= kDirtyGlyphMap; }
    void markRebuildTextLayout() { mDirtyFlags |= kDirtyLayout; }
    void markRebuildShader() { mDirtyFlags |= kDirtyShader; }
    bool changed() const { return mDirtyFlags != 0; }

    TextBuilder* getTextBuilder() { return mBuilder; }
    std::vector<TextBuilder::LayoutData>& getLayoutData() { return mLayoutData; }
    // The transformed glyphs' bounds rounded outward (origin floored, size ceiled).
    Rect getTextRect() const;
    // Bounds of the laid-out glyphs without animation; empty without builder or glyphs.
    Rect getPureTextRectWithoutAnim() const;

    // Diagnostics.
    uint32_t dirtyFlags() const { return mDirtyFlags; }
    uint32_t animationTypes() const { return mAnimationTypes; }
    int64_t frameIndex() const { return mFrameIndex; }
    int32_t instanceCount() const { return mInstanceCount; }
    const std::vector<float>& vertexData() const { return mVertexData; }
    // How often the glyph atlas was rasterised and the program assembled.
    uint64_t atlasBuildCount() const { return mAtlasBuilds; }
    uint64_t shaderBuildCount() const { return mShaderBuilds; }
    GLShader* shader() const { return mShader.get(); }

protected:
    // Geometry of the records (one per glyph), textRect and projection.
    virtual void buildVertexBuffer(const std::vector<AnimationData>& records);
    // Uploads the geometry.
    virtual void buildVBO();
    // The program and attribute layout for the attributes present.
    virtual void buildShader();
    // Steps of a dirty drawing step between sizing and handing out the texture: makes the
    // target, draws into it, and leaves it as mDestination. True when glyphs were drawn.
    virtual bool drawFrame(int width, int height);

    // Attribute switches of the current animation types and builder.
    bool hasOpacity() const;
    bool hasFill() const;
    bool strokeDrawn() const;
    bool hasStroke() const;
    // Stroke margin the atlas leaves around each glyph.
    float glyphPad() const;
    // The glyph's rectangle (animated rect grown by the pad) and its transform for a record.
    Affine glyphTransform(size_t index, const AnimationData& record, Rect& rect) const;
    // The fill colour of a record as drawn, and the builder's colours.
    Color recordFill(const AnimationData& record) const;
    Color builderFill() const;
    Color builderStroke() const;
    // Pushes opacity, fill and stroke of a record as present.
    void pushOptional(const AnimationData& record);
    // Sets textRect and projection from a bounding box; a non-finite box empties textRect.
    void finishGeometry(double x0, double y0, double x1, double y1);
    // Fragment stage; extra is inserted before main and tail runs on the glyph colour "g".
    std::string fragmentSource(const std::string& extraDeclarations, const std::string& tail) const;
    // Declarations of the optional per-vertex attributes and the copies into varyings.
    std::string optionalAttributeDeclarations() const;
    std::string optionalAttributeCopies() const;
    // Binds the optional attribute names after the given first index; returns their count.
    // The optional attributes' locations from firstIndex on, after the fixed ones.
    void bindOptionalAttributes(GLProgramCache::Bindings& bindings, int firstIndex) const;
    // Sets the uniforms every program takes; the target origin is the text rectangle's own corner,
    // so that the text keeps its sub-pixel place on the target grid.
    void setCommonUniforms(int width, int height);
    // Makes and pushes the own target, clears it, and when there is something to draw uploads the
    // atlas and switches blending on; false when there is nothing to draw.
    bool beginBlendedTarget(int width, int height);
    // Uploads the atlas textures (coverage and colour glyphs) when missing or when the glyph map
    // changed.
    void uploadAtlas();
    // A new shader counted in shaderBuildCount.
    // Shared with the other texts of the render drawn with the same texts (each draw sets every
    // uniform the program reads).
    std::shared_ptr<GLShader> makeShader(const std::string& vertex, const std::string& fragment,
                                         const GLProgramCache::Bindings& bindings);

    RenderRoot* mRenderManager = nullptr;
    std::string mFilePath;
    int64_t mFrameIndex = -1;
    uint32_t mAnimationTypes = 0;
    bool mOwnsBuilder = true;
    bool mOwnsAnimators = true;
    bool mParseAnimation = false;
    uint32_t mDirtyFlags = kDirtyAll;
    UserTextData mUserTextData;
    // Change bits of the overrides not yet drawn.
    uint32_t mPendingOverrides = 0;
    AnimateDocument* mDocumentAnimation = nullptr;
    TextBuilder* mBuilder = nullptr;
    std::vector<TextAnimatorGroup*> mAnimatorGroups;
    TextBuilder::ImageDataS* mGlyphImage = nullptr;
    std::vector<TextBuilder::LayoutData> mLayoutData;
    Rect mTextRect;
    std::shared_ptr<GLShader> mShader;
    uint32_t mVertexArray = 0;
    uint32_t mQuadBuffer = 0;
    uint32_t mInstanceBuffer = 0;
    uint32_t mGlyphTexture = 0;
    // The atlas's colour glyphs (one transparent pixel when it has none).
    uint32_t mColorTexture = 0;
    GLRenderDestination* mDestination = nullptr;
    int32_t mInstanceCount = 0;
    double mCurrentTime = std::numeric_limits<double>::lowest();
    Mat4 mProjection{true};
    std::vector<float> mVertexData;
    uint64_t mAtlasBuilds = 0;
    uint64_t mShaderBuilds = 0;

private:
    void applyUserOverrides();
    void accumulate(std::vector<AnimationData>& records, bool& geometryChanged);
    void deleteGroups();
};

}  // namespace Orrin::Core
