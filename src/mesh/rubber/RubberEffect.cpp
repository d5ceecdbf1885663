/*
 * Ties a host's touches and motion data to the pins of a puppet mesh. The static functions find
 * layers by UI key and change their effects, sources or transforms under the render's draw lock.
 * Host calls that move or drag a point take that same lock, check the index and go on to the
 * RubberPoint, which writes its position back to the pin of the same index in mesh 0. Each frame,
 * prepareForFrame advances the points and then lets PuppetEffect work with the moved pins.
 */
#include "mesh/rubber/RubberEffect.h"

#include <rapidjson/document.h>

#include "comp/CompTreeQuery.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderLayer.h"
#include "comp/RenderRoot.h"
#include "comp/TransformManager.h"
#include "foundation/CoreLog.h"
#include "foundation/SemaphoreGuard.h"
#include "foundation/Unique.h"
#include "gl/shape/Polygon.h"
#include "template/JsonUtil.h"
#include "template/filecodec/FileCodec.h"

namespace Orrin::Core {

namespace {

constexpr const char* kPuppetKey = "puppet";
constexpr const char* kBackgroundKey = "background";

// Null for a null root too, so the callers' test of the layer also covers their later use of root.
RenderLayer* layerOf(RenderRoot* root, const char* key) {
    return root != nullptr ? CompTreeQuery::getLayerByUIKey(root->rootComp(), key) : nullptr;
}

void rewind(RenderRoot* root) {
    if (RenderComp* comp = root->rootComp()) comp->setCurrentCompTime(TimeUnit(int64_t{0}, root->frameRate()));
}

}  // namespace

RubberEffect* RubberEffect::SetupRubberEffect(RenderRoot* root, const char* imagePath, float* outline, int outlineCount,
                                              float* points, int pointCount) {
    RenderLayer* layer = layerOf(root, kPuppetKey);
    if (layer == nullptr) {
        WYLogError("RubberEffect: no layer with the UI key \"puppet\"");
        return nullptr;
    }
    // The layer's effects and source change: no frame may be drawing them.
    SemaphoreGuard drawing(root->drawLock());
    auto effect = std::make_unique<RubberEffect>(layer);
    Polygon polygon;
    // outlineCount counts floats, not points; an odd last one is left out: 7 floats give 3 points.
    for (int i = 0; outline != nullptr && 2 * i + 1 < outlineCount; ++i)
        polygon.addPoint(outline[2 * i], outline[2 * i + 1]);
    // Mesh, points, commit, in this order: the points go to mesh 0, which has to exist, and a pin
    // added after commit gets no vertex.
    effect->addMesh(&polygon);
    if (points != nullptr && pointCount > 0) effect->addRubberPoints(points, static_cast<uint64_t>(pointCount));
    effect->finishAddRubberPoints();
    RubberEffect* result = effect.release();
    layer->addEffect(result);
    if (auto* avLayer = dynamic_cast<RenderAVLayer*>(layer); avLayer != nullptr && imagePath != nullptr) {
        const std::string key = root->createAVFileSource(imagePath, "puppet image", 0.0, "");
        // Without a key the layer keeps its source; the effect is attached and returned all the
        // same.
        if (!key.empty()) avLayer->setSourceID(key, true);
    }
    return result;
}

bool RubberEffect::SetBackgroundFile(RenderRoot* root, const char* path) {
    auto* layer = dynamic_cast<RenderAVLayer*>(layerOf(root, kBackgroundKey));
    if (layer == nullptr || path == nullptr) return false;
    SemaphoreGuard drawing(root->drawLock());
    const std::string key = root->createAVFileSource(path, Unique::GenerateID(), 0.0, "");
    if (key.empty()) return false;
    layer->setSourceID(key, true);
    return true;
}

bool RubberEffect::SetNewAnimationData(RenderRoot* root, RubberEffect* effect, const char* path) {
    RenderLayer* layer = layerOf(root, kPuppetKey);
    if (layer == nullptr || path == nullptr) return false;
    FileCodec codec(FileCodec::getFileCodecVersion(path));
    rapidjson::Document json;
    if (!codec.decodePack(path) && !codec.mProblem.empty()) {
        WYLogError("RubberEffect: the animation data %s is %s", path, codec.mProblem.c_str());
        return false;
    }
    if (codec.mText.empty() || !Orrin::Core::JsonUtil::parse(json, codec.mText.c_str(), codec.mLength) ||
        !json.IsArray()) {
        // Nothing changed, and the host is told so.
        WYLogError("RubberEffect: the animation data %s is not a JSON array of transform records", path);
        return false;
    }
    // Before the guard below, since the reset takes the draw lock itself and would wait on it if
    // this thread already held it. It also clears the layer's motion, so it has to precede the new
    // transform.
    if (effect != nullptr) effect->forceResetRubberPoints();
    SemaphoreGuard drawing(root->drawLock());
    layer->applyNewTransform(json, false);
    rewind(root);
    return true;
}

RubberEffect::RubberEffect(RenderLayer* layer) : PuppetEffect(layer) {}

RubberEffect::~RubberEffect() = default;

// All or nothing: 7 values add no point, not two. A count of 0 passes the test and adds nothing.
void RubberEffect::addRubberPoints(const float* values, uint64_t count) {
    if (values == nullptr || count % 3 != 0) {
        WYLogError("RubberEffect: %llu rubber point values are no (type, x, y) triples",
                   static_cast<unsigned long long>(count));
        return;
    }
    for (uint64_t i = 0; i < count; i += 3) {
        addRubberPoint(static_cast<RubberPointType>(static_cast<int>(values[i])), values[i + 1], values[i + 2]);
    }
}

// The point's index is the list's size before it is added. It matches the pin's index only while
// pins of mesh 0 are added nowhere else.
void RubberEffect::addRubberPoint(RubberPointType type, float x, float y) {
    mRubberPoints.push_back(std::make_unique<RubberPoint>(this, mRubberPoints.size(), type, x, y));
    addControlPoint(0, x, y);
}

RubberPoint* RubberEffect::rubberPoint(size_t index) const {
    return index < mRubberPoints.size() ? mRubberPoints[index].get() : nullptr;
}

RubberPoint* RubberEffect::checkedPoint(int64_t index, const char* operation) const {
    if (index < 0 || static_cast<uint64_t>(index) >= mRubberPoints.size()) {
        WYLogError("RubberEffect: %s: no rubber point %lld (of %zu)", operation, static_cast<long long>(index),
                   mRubberPoints.size());
        return nullptr;
    }
    return mRubberPoints[static_cast<size_t>(index)].get();
}

Semaphore* RubberEffect::drawLock() const { return manager() != nullptr ? manager()->drawLock() : nullptr; }

// Lock order: the draw lock first, then the point's own lock inside the call. The frame's update
// takes the point's lock inside the draw as well, so the two do not wait on each other crosswise.
void RubberEffect::updateRubberPoint(unsigned int index, const Vec2& location) {
    SemaphoreGuard drawing(drawLock());
    if (RubberPoint* point = checkedPoint(index, "updateRubberPoint")) point->changeLocation(location);
}

// Reads the pin, not the RubberPoint, so the swing added by update shows in the result.
Vec2 RubberEffect::getRubberPointLocation(unsigned int index) {
    SemaphoreGuard drawing(drawLock());
    return getControlPointLocation(0, index);
}

void RubberEffect::startDrag(int index) {
    SemaphoreGuard drawing(drawLock());
    if (RubberPoint* point = checkedPoint(index, "startDrag")) point->startDragging();
}

void RubberEffect::endDrag(int index) {
    SemaphoreGuard drawing(drawLock());
    if (RubberPoint* point = checkedPoint(index, "endDrag")) point->endDragging();
}

void RubberEffect::startPosing() {
    forceResetRubberPoints();
    // Set after the reset, which ends by clearing the flag.
    mPosing = true;
}

void RubberEffect::forceResetRubberPoints() {
    SemaphoreGuard drawing(drawLock());
    mPosing = true;
    for (const auto& point : mRubberPoints) point->reset();
    if (RenderLayer* layer = parent()) layer->transformManager().clear();
    if (manager() != nullptr) rewind(manager());
    mPosing = false;
}

void RubberEffect::prepareForFrame(const TimeUnit& time) {
    for (const auto& point : mRubberPoints) point->update();
    PuppetEffect::prepareForFrame(time);
}

}  // namespace Orrin::Core
