/*
 * Draws a layer's texture through an outline that can change from frame to frame, by filling the
 * frame's shape with the texture as an image pattern. Shapes come from JSON, a data file or a
 * caller's list; prepareForFrame picks the one for the time and drawSelf renders it, with a
 * stencil attached when the pass has its own destination. drawVersioned skips the drawing when a
 * key of its inputs matches the kept picture. Changes to the shapes or their transform raise
 * mShapesGeneration, which is part of that key.
 */
#include "gl/MaskRender.h"

#include <rapidjson/document.h>

#include <memory>

#include "foundation/CoreLog.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/PictureVersion.h"
#include "gl/StencilBuffer.h"
#include "gl/shape/Brush.h"
#include "gl/shape/DrawableShape.h"
#include "gl/shape/Shape.h"
#include "template/Config.h"
#include "template/JsonUtil.h"
#include "template/filecodec/FileCodec.h"

namespace Orrin::Core {

MaskRender::MaskRender(PassOwner* layer) : RenderPass(layer, true, 0, 0) { makeBrushAndDrawable(); }

// Shapes are duplicated because each pass deletes its own. The brush and drawable are made anew,
// and the stencil and kept picture are not carried over.
MaskRender::MaskRender(MaskRender& other)
    : RenderPass(other.parent(), other.useNewDestination(), 0, 0),
      mFirstFrame(other.mFirstFrame),
      mEnabled(other.mEnabled),
      mShapeTransform(other.mShapeTransform),
      mShapeTransformSet(other.mShapeTransformSet) {
    mShapes.reserve(other.mShapes.size());
    for (Shape* shape : other.mShapes) mShapes.push_back(shape->duplicate());
    makeBrushAndDrawable();
}

MaskRender::~MaskRender() {
    // The drawable was handed pointers to the brush and to a shape, so it goes before them.
    delete mDrawable;
    delete mBrush;
    for (Shape* shape : mShapes) delete shape;
    delete mStencilBuffer;
}

void MaskRender::makeBrushAndDrawable() {
    if (mBrush == nullptr) mBrush = Brush::imagePattern(GLTexture(), Vec2(0, 0), Rect(), 0, 1);
    if (mDrawable == nullptr) {
        mDrawable = DrawableShape::create(parent(), false);
        mDrawable->setAntiAlias(true);
        mDrawable->setFillBrush(mBrush);
    }
}

void MaskRender::setParent(PassOwner* layer) {
    RenderPass::setParent(layer);
    if (mDrawable != nullptr) mDrawable->setParent(layer);
}

// The kept picture lives in the destination being released, so its key is dropped too. Nulling
// mStencilBuffer lets a later prepareForFrame fetch a new one.
void MaskRender::unprepare() {
    mKeptKey.clear();
    mOutputVersion = 0;
    delete mStencilBuffer;
    mStencilBuffer = nullptr;
    if (mDrawable != nullptr) mDrawable->unprepare();
    RenderPass::unprepare();
}

// The drawable lets go of its shape before the shapes are deleted. The generation has to rise
// because a later Shape may be allocated at an old address, which the key in drawVersioned could
// not tell apart.
void MaskRender::clearShapes() {
    ++mShapesGeneration;
    if (mDrawable != nullptr) mDrawable->setContentShape(nullptr);
    for (Shape* shape : mShapes) delete shape;
    mShapes.clear();
}

// With adopt the pass takes ownership of the pointers and deletes them later; otherwise it keeps
// duplicates. Null entries are skipped, which moves later outlines one frame earlier: {A, null, B}
// shows B at frame 1.
void MaskRender::setShapeData(const std::vector<Shape*>& shapes, bool adopt) {
    clearShapes();
    for (Shape* shape : shapes) {
        if (shape == nullptr) continue;
        mShapes.push_back(adopt ? shape : shape->duplicate());
    }
    ++mShapesGeneration;
    mFirstFrame = 0;
}

bool MaskRender::isShapeInverse() const { return mDrawable != nullptr && mDrawable->shouldInverseShape(); }

// Needs no generation change, since drawVersioned puts the inverse flag itself in the key.
void MaskRender::setShapeInverse(bool inverse) {
    if (mDrawable != nullptr) mDrawable->setShapeInverse(inverse);
}

void MaskRender::setShapeTransform(const Affine& transform) {
    if (transform == mShapeTransform) return;
    mShapeTransform = transform;
    mShapeTransformSet = true;
    ++mShapesGeneration;  // a kept picture of the old placement is stale
}

void MaskRender::scaleByResolution(Shape* shape) {
    const RenderSettings* settings = parent() != nullptr ? parent()->renderSettings() : nullptr;
    if (settings != nullptr) Shape::convertByResolutionRatio(shape, *settings);
}

// outlines must be an array, which both callers check first. The new shapes are appended and
// belong to the owner of the vector.
void MaskRender::readOutlines(const rapidjson::Value& outlines, std::vector<Shape*>& shapes) {
    for (rapidjson::SizeType i = 0; i < outlines.Size(); ++i) {
        auto* shape = new Shape();
        shape->addPathFromJson(outlines[i]);
        scaleByResolution(shape);
        shapes.push_back(shape);
    }
}

bool MaskRender::loadDataFile(const std::string& name, Config* config, std::vector<Shape*>& shapes) {
    if (config == nullptr) {
        WYLogWarn("MaskRender: no template to read the mask file \"%s\" from", name.c_str());
        return false;
    }
    // The template's loader refuses names that would leave its folder.
    std::unique_ptr<FileCodec> codec(config->loadDataFile(name));
    // A reported problem is tested before the length, so that its specific text is logged instead
    // of the general missing or empty message.
    if (codec && !codec->mProblem.empty()) {
        WYLogWarn("MaskRender: mask file \"%s\" is %s; the layer stays unmasked", name.c_str(),
                  codec->mProblem.c_str());
        return false;
    }
    if (!codec || codec->mLength == 0) {
        WYLogWarn("MaskRender: mask file \"%s\" is missing or empty; the layer stays unmasked", name.c_str());
        return false;
    }
    rapidjson::Document document;
    if (!JsonUtil::parse(document, codec->mText.data(), static_cast<size_t>(codec->mLength)) || !document.IsObject()) {
        WYLogWarn("MaskRender: mask file \"%s\" is not a JSON object; the layer stays unmasked", name.c_str());
        return false;
    }
    // The start frame is optional: without an integer here mFirstFrame keeps the 0 that
    // loadFromJson has just set.
    if (document.HasMember("index") && document["index"].IsInt()) mFirstFrame = document["index"].GetInt();
    if (!document.HasMember("data") || !document["data"].IsArray() || document["data"].Empty()) {
        WYLogWarn("MaskRender: mask file \"%s\" has no outlines in \"data\"; the layer stays unmasked", name.c_str());
        return false;
    }
    readOutlines(document["data"], shapes);
    return true;
}

void MaskRender::loadFromJson(const rapidjson::Value& value, Config* config) {
    clearShapes();
    mFirstFrame = 0;
    if (value.IsArray()) {
        readOutlines(value, mShapes);
    } else if (value.IsString()) {
        // A data file that cannot be read leaves the layer unmasked rather than hiding it whole.
        if (!loadDataFile(std::string(value.GetString(), value.GetStringLength()), config, mShapes)) {
            clearShapes();
            mEnabled = false;
        }
    }
}

void MaskRender::prepareForFrame(const TimeUnit& time) {
    makeBrushAndDrawable();
    if (mShapes.empty()) {
        mDrawable->setContentShape(nullptr);
        RenderPass::prepareForFrame(time);
        return;
    }
    const int w = width(true);
    const int h = height(true);
    // With mThirdStencil at 0 or above drawSelf attaches that one, so no stencil is fetched here.
    if (useNewDestination() && mThirdStencil < 0 && (mStencilBuffer == nullptr || !mStencilBuffer->suitable(w, h))) {
        // A new size: the stencil and the destination are both replaced (the base draw makes the
        // destination again at the current size).
        delete mStencilBuffer;
        mStencilBuffer = nullptr;
        RenderPass::unprepare();
        GLFrameBufferManager* buffers = parent() != nullptr ? parent()->frameBufferManager() : nullptr;
        if (buffers != nullptr) mStencilBuffer = buffers->getStencilBuffer(w, h);
    }
    mDrawable->setWidth(w);
    mDrawable->setHeight(h);
    if (mShapeTransformSet) mDrawable->setLocalTransform(mShapeTransform);

    // With mFirstFrame 10 and 5 shapes, frame 12 gives index 2 and the third outline, frame 9
    // gives -1 and the first, and frame 15 gives 5 and the last.
    const int64_t index = time.frame(false) - mFirstFrame;
    const int64_t count = static_cast<int64_t>(mShapes.size());
    // Frames before the first use the first outline, frames past the last the last one.
    Shape* shape = index <= 0 ? mShapes.front() : index < count ? mShapes[static_cast<size_t>(index)] : mShapes.back();
    mDrawable->setContentShape(shape);
    RenderPass::prepareForFrame(time);
}

// Returns the version of the picture now in the destination, or 0 when it is not kept. A 0 passed
// on as another mask's inputVersion turns off keeping there too. Preparing comes first because the
// key reads the shape and size chosen for this time.
uint64_t MaskRender::drawVersioned(GLTexture texture, uint64_t inputVersion, const TimeUnit& time) {
    prepareForFrame(time);
    const bool keepable = inputVersion != 0 && texture.id != 0 && useNewDestination() && mThirdStencil < 0 &&
                          mDrawable != nullptr && mDrawable->getContentShape() != nullptr;
    std::vector<double> key;
    if (keepable) {
        key = {static_cast<double>(inputVersion),
               static_cast<double>(texture.id),
               texture.flip ? 1.0 : 0.0,
               static_cast<double>(reinterpret_cast<uintptr_t>(mDrawable->getContentShape())),
               static_cast<double>(mShapesGeneration),
               isShapeInverse() ? 1.0 : 0.0,
               static_cast<double>(width(true)),
               static_cast<double>(height(true))};
        GLRenderDestination* target = getDestination();
        // Matching inputs are not enough: the target must still be the texture that was drawn
        // into, as a replaced destination lacks the picture. A cleared key is empty and cannot
        // equal these eight values.
        if (key == mKeptKey && target != nullptr && target->texture() == mKeptTexture) return mOutputVersion;
    }
    drawPrepared(texture, time);
    GLRenderDestination* target = getDestination();
    if (keepable && target != nullptr) {
        mKeptKey = std::move(key);
        mKeptTexture = target->texture();
        mOutputVersion = NewPictureVersion();
    } else {
        mKeptKey.clear();
        mOutputVersion = 0;
    }
    return mOutputVersion;
}

void MaskRender::drawSelf(GLTexture texture, const TimeUnit& time) {
    // Whatever draws here replaces a kept picture; drawVersioned keeps the new one again.
    mKeptKey.clear();
    mOutputVersion = 0;
    if (mDrawable == nullptr || mDrawable->getContentShape() == nullptr) return;
    GLRenderDestination* destination = useNewDestination() ? getDestination() : nullptr;
    if (destination != nullptr) {
        const int name =
            mThirdStencil >= 0 ? mThirdStencil : (mStencilBuffer != nullptr ? mStencilBuffer->renderbuffer() : 0);
        // The stencil is attached just for this draw. mThirdStencil wins when it is 0 or more,
        // then the pass's own buffer, and 0 is passed when there is neither.
        destination->setAttachment(GLRenderDestination::StencilAttachment, name, false);
    }
    // The layer's texture covers the canvas exactly once.
    mBrush->setImagePattern(texture, Vec2(static_cast<float>(width(true)), static_cast<float>(height(true))), Rect(), 0,
                            1);
    mDrawable->draw(texture, time);
    if (destination != nullptr) {
        destination->removeAttachment(GLRenderDestination::StencilAttachment);
    }
}

}  // namespace Orrin::Core
