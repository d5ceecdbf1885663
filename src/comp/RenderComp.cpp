/*
 * Loads, copies and draws a composition: a list of layers painted in order into two textures that
 * take turns as the picture read and the picture written. A frame runs from prepareForFrame, which
 * readies the camera, layers and targets, to drawSelf, which gathers neighbouring 3-D layers into
 * batches, draws flat layers one at a time and ends with an optional flip pass. Overlapping 3-D
 * layers can be blended by depth peeling in two extra targets. drawUnlessHeld skips the drawing
 * while the picture is known to be unchanged. GL objects are made on demand and released by
 * unprepare or the destructor.
 */
#include "comp/RenderComp.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

#include "comp/PictureTaker.h"
#include "comp/RenderAdjustmentLayer.h"
#include "comp/RenderCameraLayer.h"
#include "comp/RenderNullLayer.h"
#include "comp/RenderRoot.h"
#include "foundation/CoreLog.h"
#include "foundation/Unique.h"
#include "gl/CommonGl.h"
#include "gl/DeferredClear.h"
#include "gl/Driver.h"
#include "gl/FullScreenRenderPass.h"
#include "gl/GLBase.h"
#include "gl/GLFrameBufferManager.h"
#include "gl/GLRenderDestination.h"
#include "gl/PictureInTarget.h"
#include "gl/PictureVersion.h"
#include "source/AVSource.h"
#include "template/Config.h"
#include "template/RenderSettings.h"
#include "template/VersionManager.h"

namespace Orrin::Core {

namespace {
// Upper bound on the passes of peelBatch, which otherwise stops at the first pass that draws no
// sample.
constexpr int kMaxPeels = 20;
// Clip range that peelBatch puts back after narrowing it; the same values a new camera starts
// with.
constexpr float kDefaultNear = 1.0f;
constexpr float kDefaultFar = 200000.0f;

// Makes the composition known to its root. The root's own main composition is left out, and
// without a root nothing happens.
void registerWithRoot(RenderComp* comp) {
    RenderRoot* root = comp->manager();
    if (root != nullptr && root->rootComp() != comp) root->addComp(comp);
}
}  // namespace

RenderComp::RenderComp(RenderComp* parent, const std::string& name, bool forceFlip, unsigned outputTexture,
                       int outputFramebuffer)
    : RenderAVLayer(parent), mCompType(CompTypeMain), mCompName(name), mFlipPassEnable(true) {
    // Made at once rather than on demand, because the flip flag and the output it is to draw into
    // are known only here.
    mFlipPass = new FullScreenRenderPass(this, forceFlip, outputTexture, outputFramebuffer);
    mFlipPass->setOneToOneInput(true);  // it only ever draws this composition's own picture
}

RenderComp::RenderComp(RenderComp* parent, const std::string& name) : RenderAVLayer(parent), mCompName(name) {
    registerWithRoot(this);
}

RenderComp::RenderComp(RenderComp* parent, int width, int height, unsigned long durationFrames, const std::string& name)
    : RenderAVLayer(parent), mCompName(name) {
    registerWithRoot(this);
    setCompSize(width, height);
    setCompDuration(durationFrames);
}

// Without a key map the AV layers are cloned by their copy constructor, and no source is rewired
// through reuseSource.
RenderComp::RenderComp(const RenderComp& other) : RenderComp(other, nullptr) {}

RenderComp::RenderComp(const RenderComp& other, std::map<std::string, std::string>& keyMap)
    : RenderComp(other, &keyMap) {}

// The copy gets a new unique name, since two compositions of one root must be told apart, and
// starts at time 0. Size, duration and layers are copied in the body. Camera list entries point at
// the cloned cameras, not at the original's.
RenderComp::RenderComp(const RenderComp& other, std::map<std::string, std::string>* keyMap)
    : RenderAVLayer(other),
      mCompType(other.mCompType),
      mCompFrameRate(other.mCompFrameRate),
      mCompName(Unique::GenerateID()),
      mBgColor(other.mBgColor),
      mOrthoProjection(other.mOrthoProjection),
      mOitBlend(other.mOitBlend),
      mFlipPassEnable(other.mFlipPassEnable) {
    mCurrentTime = TimeUnit(int64_t{0}, mCompFrameRate);
    registerWithRoot(this);
    setCompSize(const_cast<RenderComp&>(other).width(false), const_cast<RenderComp&>(other).height(false));
    setCompDuration(static_cast<unsigned long>(other.durationFrame()));
    for (RenderLayer* layer : const_cast<RenderComp&>(other).layers()) {
        const int64_t type = layer->layerType();
        RenderLayer* clone = nullptr;
        RenderCameraLayer* camera = nullptr;
        // Cameras carry the null bit as well, so they are tested first; the plain null branch
        // would cut them down to a RenderNullLayer.
        if ((type & kTypeNull) != 0 && (type & kTypeCamera) != 0) {
            camera = new RenderCameraLayer(*static_cast<RenderCameraLayer*>(layer));
            clone = camera;
        } else if ((type & kTypeNull) != 0) {
            clone = new RenderNullLayer(*static_cast<RenderNullLayer*>(layer));
        } else if ((type & kTypeAdjustment) != 0) {
            clone = new RenderAdjustmentLayer(*static_cast<RenderAdjustmentLayer*>(layer));
        } else if ((type & kTypeAV) != 0 && keyMap != nullptr) {
            // On the original's source until the layer is in this copy: reuseSource rewires it.
            clone = new RenderAVLayer(static_cast<RenderAVLayer*>(layer));
        } else if ((type & kTypeAV) != 0) {
            clone = new RenderAVLayer(*static_cast<RenderAVLayer*>(layer));
        } else {
            continue;
        }
        clone->setParentComp(this);
        addLayer(clone, false, LayerGroupTypeTemplate);
        // addLayer is not relied on to fill the camera list: layerAdded does not touch it. The
        // order is kept, because cameraLayerInternal prefers later entries.
        if (camera != nullptr) mCameraLayers.push_back(camera);
        // Only plain AV layers go through the map; cameras, null layers and adjustment layers have
        // no source to share.
        if (keyMap != nullptr && (type & kTypeAV) != 0 && camera == nullptr && (type & kTypeNull) == 0 &&
            (type & kTypeAdjustment) == 0) {
            reuseSource(static_cast<RenderAVLayer*>(clone), *keyMap);
        }
    }
    contentLoaded();
}

// Gives the layer a duplicate of its source and notes original key to duplicate key in keyMap.
// Layers that shared one source in the original thus share one duplicate in the copy: the first
// makes it, the others find it. The map is passed on into nested compositions, so the sharing
// holds across them too.
void RenderComp::reuseSource(RenderAVLayer* layer, std::map<std::string, std::string>& keyMap) {
    AVSource* source = layer->avSource();
    RenderRoot* root = manager();
    if (source == nullptr || root == nullptr) return;
    const std::string key = source->key();
    auto known = keyMap.find(key);
    std::string duplicate;
    if (known != keyMap.end()) {
        duplicate = known->second;
    } else if (source->sourceType() == AVSource::SourceTypeComp && source->sourceComp() != nullptr) {
        // Nested copies are as deep as the original nesting, which loading keeps free of cycles.
        const std::string name = root->duplicateCompWithReusedSource(source->sourceComp(), keyMap);
        RenderComp* copy = name.empty() ? nullptr : root->comp(name);
        // The copied composition needs a source of its own before a layer can show it; that source
        // takes a new ID and the original's configuration.
        if (copy != nullptr) duplicate = root->createCompSource(copy, Unique::GenerateID(), source->getConfigJson());
        // An empty result is stored as well, so a source that could not be duplicated is not tried
        // again for the next layer.
        keyMap[key] = duplicate;
    } else {
        duplicate = root->duplicateSource(key);
        keyMap[key] = duplicate;
    }
    // Nothing could be made (an invalid manager): the copy keeps showing the original's source.
    if (!duplicate.empty()) layer->setSourceID(duplicate, true);
}

RenderComp::~RenderComp() {
    // The GL suite is fetched only if there is a GL object to delete, so a composition that was
    // never prepared can be destroyed without asking the driver. The uses of gl below sit behind
    // the same conditions.
    OpenGLSuite* gl = mDistTextures[0] != 0 || mDistTextures[1] != 0 || mDepthRenderbuffer >= 0 || mOitQuery != 0 ||
                              !mOitDepthTextures.empty()
                          ? Driver::GL()
                          : nullptr;
    for (uint32_t& t : mDistTextures) {
        if (t != 0) gl->glDeleteTextures(1, &t);
    }
    delete mCompDestination;
    for (GLRenderDestination* d : mOitDestinations) delete d;
    for (uint32_t t : mOitDepthTextures) {
        if (t != 0) gl->glDeleteTextures(1, &t);
    }
    // Destinations still lent out by generateDestination belong to the composition and go with it.
    for (GLRenderDestination* d : mDestinationsInUse) delete d;
    for (GLRenderDestination* d : mFreeDestinations) delete d;
    delete mOitCopyPass;
    delete mFlipPass;
    if (mDepthRenderbuffer >= 0) {
        const GLuint rb = static_cast<GLuint>(mDepthRenderbuffer);
        gl->glDeleteRenderbuffers(1, &rb);
    }
    if (mOitQuery != 0) gl->glDeleteQueries(1, &mOitQuery);
    delete mGlVersionCode;
    delete mDefaultCamera;
    // The layers are deleted by the LayerManager base; the camera list only refers to them.
    mCameraLayers.clear();
    mActiveCamera = nullptr;
}

// ---- loading ----

void RenderComp::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (!value.IsObject()) return;
    // Returns null for a missing key, so each setting below keeps its present value when the file
    // does not give it.
    auto member = [&value](const char* key) -> const rapidjson::Value* {
        auto it = value.FindMember(key);
        return it == value.MemberEnd() ? nullptr : &it->value;
    };
    if (const rapidjson::Value* fps = member("fps")) {
        if (fps->IsInt()) {
            // The rate is read before the layers, which are therefore loaded into a composition
            // that already has it.
            setFrameRate(fps->GetInt());
        } else if (fps->IsDouble() && std::fabs(fps->GetDouble()) <= FLT_MAX) {
            setFrameRate(fps->GetDouble());
        }
    }
    if (const rapidjson::Value* duration = member("duration")) {
        if (duration->IsUint64()) setCompDuration(static_cast<unsigned long>(duration->GetUint64()));
    }
    if (const rapidjson::Value* size = member("size")) {
        if (size->IsArray() && size->Size() >= 2 && (*size)[0].IsInt() && (*size)[1].IsInt()) {
            mOriginSize = Vec2i((*size)[0].GetInt(), (*size)[1].GetInt());
            setCompSize(mOriginSize.x, mOriginSize.y);
        }
    }
    if (const rapidjson::Value* key = member("ui_key"); key && key->IsString()) {
        setUIKey(std::string(key->GetString(), key->GetStringLength()));
    }
    mCameraLayers.clear();
    const rapidjson::Value* list = member("layers");
    if (list == nullptr || !list->IsArray()) return;
    RenderRoot* root = manager();
    // Stays empty without a root or config, which switches the version check below off.
    const std::string version = root != nullptr && root->config() != nullptr ? root->config()->version() : "";
    for (const auto& element : list->GetArray()) {
        auto typeIt = element.IsObject() ? element.FindMember("type") : element.MemberEnd();
        if (!element.IsObject() || typeIt == element.MemberEnd() || !typeIt->value.IsInt64()) continue;
        const int64_t flags = typeIt->value.GetInt64();
        RenderLayer* layer = nullptr;
        RenderCameraLayer* camera = nullptr;
        if ((flags & kTypeNull) != 0) {
            layer = new RenderNullLayer(this);
        } else if ((flags & kTypeAdjustment) != 0) {
            layer = new RenderAdjustmentLayer(this);
        } else if ((flags & kTypeCamera) != 0) {
            camera = new RenderCameraLayer(this);
            layer = camera;
        } else if ((flags & kTypeAV) != 0) {
            layer = new RenderAVLayer(this);
        } else {
            continue;
        }
        // Only the 3-D and collapse bits are taken from the file here; the bit for the kind of
        // layer comes from the constructor chosen above.
        layer->setLayerType(flags & (kType3D | kTypeCollapse), true);
        layer->loadFromJson(element, config);
        if ((flags & kTypeCamera) != 0 && !version.empty() &&
            VersionManager::compareVersion(version, "1.4.0", false) == -1) {
            // Templates before 1.4 stored a camera scale that the cameras never applied.
            for (const auto& record : layer->transformManager().transforms()) {
                record.second->setScale(Vec3(1.0f, 1.0f, 1.0f));
            }
        }
        addLayer(layer, false, LayerGroupTypeTemplate);
        // File order decides between cameras visible at the same time: the last one wins in
        // cameraLayerInternal.
        if (camera != nullptr) mCameraLayers.push_back(camera);
    }
}

void RenderComp::contentLoaded() {
    for (RenderLayer* layer : layers()) layer->contentLoaded();
}

bool RenderComp::hasAnimation() {
    for (RenderLayer* layer : layers()) {
        if (layer->hasAnimation()) return true;
    }
    return false;
}

// ---- size and time ----

void RenderComp::setCompSize(int width, int height) {
    setWidth(width);
    setHeight(height);
    // The size is read back scaled, since the projection works in target pixels while the setters
    // take the unscaled size. At scale 1, 1920 by 1080 gives -960..960 by -540..540, with the
    // origin in the middle.
    const float w = static_cast<float>(this->width(true));
    const float h = static_cast<float>(this->height(true));
    mOrthoProjection.setOrtho(-w / 2.0f, w / 2.0f, -h / 2.0f, h / 2.0f, -1.0f, 100.0f);
}

// Length in seconds: 300 frames at 30 fps are 10. A rate that is not known gives 0 instead of a
// division by zero.
double RenderComp::duration() const {
    const double fps = frameRate();
    return fps > 0.0 ? static_cast<double>(mCompDurationFrames) / fps : 0.0;
}

double RenderComp::frameRate() const {
    // A rate of 0 means the composition has none of its own. The root's main composition then
    // takes the config's rate, and others take the root's.
    if (mCompFrameRate != 0.0) {
        return mCompFrameRate;
    }
    RenderRoot* root = const_cast<RenderComp*>(this)->manager();
    if (root == nullptr) {
        return mCompFrameRate;
    }
    if (root->rootComp() == this) {
        return root->config() != nullptr ? root->config()->frameRate() : 0.0;
    }
    return root->frameRate();
}

// Changes the rate while keeping positions in seconds: a layer that starts at 2 s moves from frame
// 60 at 30 fps to frame 50 at 25. The composition's duration is stored in frames and is not
// converted, so 300 frames grow from 10 s to 12 s in the same change.
void RenderComp::setFrameRate(double fps) {
    mCompFrameRate = fps;
    mCurrentTime = TimeUnit(mCurrentTime.seconds(), fps);
    for (RenderLayer* layer : layers()) {
        layer->setLayerStartTime(TimeUnit(layer->layerStartTime().seconds(), fps));
        layer->setLayerInPoint(TimeUnit(layer->layerInPoint().seconds(), fps));
        layer->setLayerDuration(TimeUnit(layer->layerDuration().seconds(), fps));
    }
}

// Moves the composition to t, held inside its frames; false tells that t lay outside and was
// clamped. With 300 frames at 30 fps, 9.9 s is frame 297 and is accepted, while 10 s is frame 300
// and becomes frame 299 with a false result.
bool RenderComp::setCurrentCompTime(const TimeUnit& t) {
    const double fps = frameRate();
    if (t.seconds() < 0.0) {
        mCurrentTime = TimeUnit(int64_t(0), fps);
        return false;
    }
    // Counted at this composition's own rate: a time given at another rate (a template of its
    // own rate shown in a session of another) is still inside when its seconds are.
    if (static_cast<uint64_t>(TimeUnit(t.seconds(), fps).frame(false)) < static_cast<uint64_t>(durationFrame())) {
        mCurrentTime = TimeUnit(t.seconds(), fps);
        return true;
    }
    // The int64_t picks the TimeUnit constructor that takes a frame number; a double would be read
    // as seconds.
    mCurrentTime = TimeUnit(static_cast<int64_t>(durationFrame()) - 1, fps);
    return false;
}

void RenderComp::setBackgroundColor(const Color& color) {
    mBgColor = color;
    // The pass may not exist yet; shouldDrawFlipVerticalPass hands it mBgColor when it makes one.
    if (mFlipPass != nullptr) {
        mFlipPass->setBackgroundColor(color);
    }
}

// True when this composition or one shown by its AV layers, at whatever nesting up to the bound,
// is marked dirty. The walk uses its own stack instead of recursion and stops at the first dirty
// one.
bool RenderComp::isContentDirty() const {
    if (mContentDirty) return true;
    // A composition that shows itself is refused at loading; the depth bound guards the rest.
    std::vector<std::pair<const RenderComp*, int>> pending{{this, 0}};
    while (!pending.empty()) {
        auto [comp, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxParentDepth) continue;
        for (RenderLayer* layer : const_cast<RenderComp*>(comp)->layers()) {
            // The type test must come before the cast: only AV layers have a source to look into.
            if ((layer->layerType() & kTypeAV) == 0) continue;
            AVSource* source = static_cast<RenderAVLayer*>(layer)->avSource();
            RenderComp* nested = source != nullptr ? source->sourceComp() : nullptr;
            if (nested == nullptr || nested == comp) continue;
            if (nested->mContentDirty) return true;
            pending.emplace_back(nested, depth + 1);
        }
    }
    return false;
}

// ---- layer list ----

void RenderComp::layerAdded(RenderLayer* layer) {
    if (layer != nullptr) {
        layer->setParentComp(this);
    }
    markContentDirty(true);
}

void RenderComp::layerRemoved(RenderLayer* layer) {
    // A camera that leaves the list must not be used (or dangle) after its new owner deletes it.
    auto it = std::find(mCameraLayers.begin(), mCameraLayers.end(), layer);
    if (it != mCameraLayers.end()) mCameraLayers.erase(it);
    // With the pointer cleared, cameraLayer falls back to the default camera until prepareForFrame
    // finds another.
    if (mActiveCamera != nullptr && static_cast<RenderLayer*>(mActiveCamera) == layer) mActiveCamera = nullptr;
    markContentDirty(true);
}

// ---- cameras ----

RenderCameraLayer* RenderComp::cameraLayer() {
    // While this composition is drawn collapsed, its layers sit in the space of the composition
    // that holds the owner layer, so that one's camera applies. The call climbs through several
    // collapsed levels; the comparison with this keeps it from calling itself endlessly.
    if (mCurrentOwner != nullptr && mCurrentOwner->isCollapse() && mCurrentOwner->parentComp() != nullptr &&
        mCurrentOwner->parentComp() != this) {
        return mCurrentOwner->parentComp()->cameraLayer();
    }
    return mActiveCamera != nullptr ? mActiveCamera : getDefaultCamera();
}

RenderCameraLayer* RenderComp::cameraLayerInternal(const TimeUnit& t) {
    // Walked backwards, so of two cameras visible at t the later one in the list is taken.
    for (auto it = mCameraLayers.rbegin(); it != mCameraLayers.rend(); ++it) {
        if (*it != nullptr && (*it)->enabled() && (*it)->visibleAt(t)) return *it;
    }
    return nullptr;
}

// Camera for compositions without one of their own. The focal length comes from half the width and
// a half angle of 19.8 degrees: 1920 wide gives 960 / 0.360, about 2667. Placed that far in front
// of the centre, it sees the plane at depth 0 at one unit to one pixel. It is kept until unprepare
// deletes it, so the next one follows the size of that moment.
RenderCameraLayer* RenderComp::getDefaultCamera() {
    if (mDefaultCamera != nullptr) return mDefaultCamera;
    mDefaultCamera = new RenderCameraLayer(this);
    const int w = width(false);
    const int h = height(false);
    mDefaultCamera->setFilmSize(w, h, false);
    const float focal = static_cast<float>(0.5 * w / std::tan(19.8 * 3.14159265358979323846 / 180.0));
    mDefaultCamera->setFocalLength(focal, true);
    mDefaultCamera->setTransformAtTime(Vec3(0.0f, 0.0f, 0.0f), Vec3(w * 0.5f, h * 0.5f, -focal), Vec3(0.0f, 0.0f, 0.0f),
                                       Vec3(1.0f, 1.0f, 1.0f), 0);
    return mDefaultCamera;
}

// ---- drawing ----

void RenderComp::draw(GLTexture texture, const TimeUnit&) {
    // Whatever asked for this draw, the picture is no longer known to be a kept one.
    forgetHeldPicture();
    // The composition's own clock counts, not the time argument, so setCurrentCompTime has to come
    // before the draw.
    const TimeUnit t = currentLocalTime();
    // Has to run before drawSelf, which returns without drawing when there is no destination.
    prepareForFrame(t);
    drawSelf(texture, t);
}

// An empty key matches no still picture, and version 0 tells callers that no picture is vouched
// for.
void RenderComp::forgetHeldPicture() {
    mHeldKey.clear();
    mHeldVersion = 0;
}

// Writes down, as numbers, what the picture depends on, so that two equal lists mean the same
// picture. Returns false as soon as something is met whose changes the list cannot express; the
// numbers written so far are then of no use to the caller.
bool RenderComp::appendStillKey(std::vector<double>& key) {
    // A composition that lists no layers may lay its content only while it draws (an edit
    // composite lays its tracks then and empties the list again): what it shows is not known, and
    // a picture held for an empty list would freeze its first frame.
    if (mCompDestination == nullptr || shouldDrawFlipVerticalPass() || layers().empty()) return false;
    // The output texture is part of the key: if another texture would now be handed out, the held
    // picture is not the one in it.
    const GLTexture output = getOutputTexture();
    key.insert(key.end(), {static_cast<double>(output.id), static_cast<double>(width(true)),
                           static_cast<double>(height(true)), static_cast<double>(layers().size())});
    for (RenderLayer* layer : layers()) {
        // The address stands for the layer, and its place in the list for the stacking order, so
        // swapping two layers changes the key.
        key.push_back(static_cast<double>(reinterpret_cast<uintptr_t>(layer)));
        if (!layer->enabled() || !layer->visibleAtCurrentTime()) {
            // A hidden layer is reduced to this mark; its other properties can change without
            // causing a redraw, but showing it changes the 0 to a 1.
            key.push_back(0.0);
            continue;
        }
        // Depth, nested or effect-driven content depends on more than the values listed below, so
        // such a layer ends the attempt.
        if ((layer->layerType() & kTypeAV) == 0 || layer->is3D() || layer->isAdjustmentLayer() || layer->isCollapse() ||
            layer->numEffects() != 0) {
            return false;
        }
        auto* av = static_cast<RenderAVLayer*>(layer);
        if (av->maskEnabled() || !av->layerStyles().empty() || av->matteType() != TrackMatteNone) return false;
        // Version 0 means that the source cannot say whether its picture has changed.
        const uint64_t version = av->sourcePictureVersion();
        if (version == 0) return false;
        const GLTexture picture = av->getSourceTexture();
        key.insert(key.end(), {1.0, static_cast<double>(version), static_cast<double>(picture.id),
                               picture.flip ? 1.0 : 0.0, static_cast<double>(av->width(true)),
                               static_cast<double>(av->height(true)), static_cast<double>(av->getCurrentAlpha()),
                               static_cast<double>(av->blendMode()), static_cast<double>(av->resampleMode())});
        const Mat4 world = av->getCurrentWorldTransform(true);
        key.insert(key.end(), std::begin(world.elements), std::end(world.elements));
    }
    return true;
}

// Draws only if the picture may differ from the last one, and returns the version of the picture
// held, or 0 if it is not known to be still. A paused title with equal keys returns its old number
// without drawing; moving it changes the matrix in the key and leads to a new draw and a new
// number.
uint64_t RenderComp::drawUnlessHeld(bool frameMoved) {
    mFrameKey.clear();
    const bool still = appendStillKey(mFrameKey);
    // Still content is drawn again when what it depends on changed, whatever the frame; other
    // content when the frame moved; both when what the list does not tell changed.
    const uint64_t content = contentVersion();
    const bool held = mCompDestination != nullptr && content == mHeldContentVersion &&
                      (still ? !mHeldKey.empty() && mFrameKey == mHeldKey : !frameMoved);
    if (held) return mHeldVersion;
    // draw also empties the held key and version, so the return value is 0 unless the second key
    // below succeeds.
    draw(GLTexture(), currentLocalTime());
    // The value read before the draw is stored, so a change made while drawing still counts as new
    // at the next call.
    mHeldContentVersion = content;
    // The list is taken again after the draw: the draw may have loaded the layers' pictures.
    mFrameKey.clear();
    if (appendStillKey(mFrameKey)) {
        // The swap keeps both vectors' storage in use from frame to frame.
        mHeldKey.swap(mFrameKey);
        mHeldVersion = NewPictureVersion();
    }
    return mHeldVersion;
}

// Made when a layer may need it (3D layers, masked adjustment layers): a flat composition never
// pays for a whole-frame buffer.
static int makeDepthRenderbuffer(int width, int height) {
    OpenGLSuite* gl = Driver::GL();
    GLint previous = 0;
    // The binding found here is put back at the end, so callers need not expect this helper to
    // disturb GL state.
    gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    GLuint rb = 0;
    gl->glGenRenderbuffers(1, &rb);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, rb);
    gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previous));
    // Returned as an int because the member uses -1 for no buffer.
    return static_cast<int>(rb);
}

void RenderComp::prepareForFrame(const TimeUnit& time) {
    // When no camera is visible at this time, the one used last stays active; the default camera
    // serves only while none has been active.
    if (RenderCameraLayer* camera = cameraLayerInternal(time)) mActiveCamera = camera;
    const RenderSettings* settings = renderSettings();
    for (RenderLayer* layer : layers()) {
        // A stopped job's frame goes nowhere: the layers left are not read (a photo decoded, a
        // clip stepped, a nested composition drawn), so the stop waits for the one at work only.
        if (settings != nullptr && settings->stopped()) break;
        if (layer->visibleAt(time)) {
            // Layers that already have their content are not prepared again; those out of their
            // time span give up what they hold.
            if (!layer->layerHasContent()) layer->prepareForFrame(time);
        } else {
            layer->unprepare();
        }
    }
    const int w = width(true);
    const int h = height(true);
    // Both textures are made once and kept until unprepare, which sets them back to 0. A change of
    // size therefore reaches them only after an unprepare.
    for (uint32_t& t : mDistTextures) {
        if (t == 0) t = CreateTexture(w, h, true, nullptr);
    }
    if (mCompDestination == nullptr) {
        // Starts on the texture at mReadIndex because drawSelf swaps first, which makes exactly
        // that one the write side.
        mCompDestination = new GLRenderDestination(w, h, static_cast<int>(mDistTextures[mReadIndex]), false, -1);
    }
    if (mDepthRenderbuffer < 0) {
        for (RenderLayer* layer : layers()) {
            // Only this composition's own layers are looked at. 3-D layers that come in from a
            // collapsed composition get the buffer from beginDepth instead.
            if (layer->is3D() || layer->isAdjustmentLayer()) {
                mDepthRenderbuffer = makeDepthRenderbuffer(w, h);
                break;
            }
        }
    }
}

// Makes the picture just written the one to read and gives the destination the other texture,
// cleared to transparent. The rule kept here and below is that mDistTextures[mReadIndex] is read
// and the other is the target: with index 0, texture 1 was being written; afterwards 1 is read and
// 0 is written.
void RenderComp::swapReadAndWrite(bool) {
    // Only the new target is cleared, at the frame's start too: the other picture is read only
    // after a draw has put the picture so far into it (see drawLayers).
    mReadIndex = 1 - mReadIndex;
    mCompDestination->setTexture(mDistTextures[1 - mReadIndex], false, true);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

// The same exchange with the target's pixels left alone, for a caller that clears later, paints
// over them or is done drawing.
void RenderComp::swapWithoutClear() {
    mReadIndex = 1 - mReadIndex;
    mCompDestination->setTexture(mDistTextures[1 - mReadIndex], false, true);
}

// Exchanges the texture names only: the old textures are not deleted here, and the destination
// keeps its attachment until the next swap.
void RenderComp::setDistTextures(uint32_t read, uint32_t write) {
    if (read != mDistTextures[mReadIndex]) mDistTextures[mReadIndex] = read;
    if (write != mDistTextures[1 - mReadIndex]) mDistTextures[1 - mReadIndex] = write;
}

// Finds the first layer above the given one that would draw now, or null if there is none.
// Position is found by layer ID, not by pointer.
RenderLayer* RenderComp::nextDrawingLayer(RenderLayer* layer, unsigned) {
    if (layer == nullptr) return nullptr;
    bool after = false;
    for (RenderLayer* candidate : layers()) {
        if (after && candidate->enabled() && candidate->layerHasContent() && candidate->visibleAtCurrentTime()) {
            return candidate;
        }
        if (candidate->layerID() == layer->layerID()) after = true;
    }
    return nullptr;
}

void RenderComp::drawSelf(GLTexture, const TimeUnit& time) {
    if (mGlVersionCode == nullptr) mGlVersionCode = new int(GLBase::getOpenGLVersion());
    GLFrameBufferManager* fbm = frameBufferManager();
    if (fbm == nullptr || mCompDestination == nullptr) return;
    fbm->pushDestination(mCompDestination);
    // The frame's clear waits for the first layer: one that covers the whole target makes it
    // unnecessary (see drawLayers).
    swapWithoutClear();
    // True while nothing has been painted into the frame. As long as it holds, drawing needs
    // neither a swap nor a background.
    bool firstDraw = true;
    // After the swap the target is the texture that was read last, which holds the previous
    // finished picture. The request counts for one frame only.
    if (mPaintOverHeldPicture) {
        // The target is the picture held: the layers go over it as over an earlier layer's.
        mPaintOverHeldPicture = false;
        firstDraw = false;
    } else {
        DeferredClear::defer(mCompDestination);
    }
    // layersReserve draws whatever a flat layer forces out and leaves a trailing run of 3-D layers
    // in the batch; the call after it, with no layer, draws those.
    Batch batch;
    layersReserve(this, batch, firstDraw, time);
    drawLayers(batch, nullptr, firstDraw, time);
    // If no layer drew, the clear is still pending; without this the frame would show old pixels
    // instead of an empty picture.
    DeferredClear::settle(mCompDestination, false);
    // The finished picture becomes the read texture, which is what the flip pass and the output
    // take.
    swapWithoutClear();
    if (shouldDrawFlipVerticalPass()) {
        // The final picture is wanted both in the composition's own texture and in the outside
        // output. The pass first draws into the composition's target with its custom output
        // switched off, then the swap makes that result readable. After the destination is popped,
        // the pass runs again as a plain copy into the custom output, so its processing is not
        // applied twice.
        if (mFlipPass->useCustomOutputDestination() && mDrawFinalToReadTextureFirst) {
            mFlipPass->setJustCopy(false);
            mFlipPass->setForceUnuseCustomOutputDestination(true);
            mFlipPass->draw(readTexture(), time);
            swapWithoutClear();
            mCompDestination->setTexture(mDistTextures[mReadIndex], false, true);
            fbm->popDestination(false);
            mFlipPass->setJustCopy(true);
            mFlipPass->setForceUnuseCustomOutputDestination(false);
            mFlipPass->draw(readTexture(), time);
        } else if (mFlipPass->useCustomOutputDestination()) {
            // The composition's destination is popped first, because the pass is to draw into its
            // own output, or not at all if the picture itself can be handed over.
            fbm->popDestination(false);
            if (!handPictureOver()) {
                mFlipPass->setJustCopy(false);
                mFlipPass->draw(readTexture(), time);
            }
        } else {
            mFlipPass->setJustCopy(false);
            mFlipPass->draw(readTexture(), time);
            // The pass drew into the write texture, so changing the index is enough to make its
            // result the readable one.
            mReadIndex = 1 - mReadIndex;
            // The pass's picture is the read texture now; the target shows it for read-back.
            mCompDestination->setTexture(mDistTextures[mReadIndex], false, true);
            fbm->popDestination(false);
        }
        // getOutputTexture looks at this flag to choose between the pass's output and the read
        // texture.
        mFlipPassDrawn = true;
    } else {
        // The destination now points at the finished picture, the same state the flip branch
        // leaves for read-back.
        mCompDestination->setTexture(mDistTextures[mReadIndex], false, true);
        fbm->popDestination(false);
        mFlipPassDrawn = false;
    }
}

// Gives the finished texture itself to the picture taker and puts the one received in its slot,
// which saves the final pass. False means that nothing was exchanged and the pass has to draw.
bool RenderComp::handPictureOver() {
    const GLTexture picture = readTexture();
    // The pass flips when the picture's rows and the output's disagree; a taker takes them as drawn.
    if (mPictureTaker == nullptr || picture.id == 0 || picture.flip != mFlipPass->forceFlip()) return false;
    // The background colour goes along because the pass that would have applied it is skipped.
    const uint32_t replacement = mPictureTaker->exchangePicture(picture.id, width(true), height(true), mBgColor);
    if (replacement == 0) return false;
    // Only the read slot changes. The destination is attached to the other texture, so it does not
    // refer to the one given away.
    mDistTextures[mReadIndex] = replacement;
    return true;
}

// Walks the layers from bottom to top and decides what is drawn together. 3-D layers are collected
// so they can hide one another by depth; a flat layer ends the run, since it must cover what lies
// below and be covered by what follows. For 3-D A, 3-D B, flat C, 3-D D, the call drawLayers({A,
// B}, C) is made and D stays in the batch for the caller.
void RenderComp::layersReserve(RenderComp* comp, Batch& batch, bool& firstDraw, const TimeUnit& time) {
    for (RenderLayer* layer : comp->layers()) {
        if (!layer->enabled() || !layer->visibleAtCurrentTime()) continue;
        layer->preparePropertyForFrame(time);
        if (!layer->layerHasContent()) continue;
        const int64_t type = layer->layerType();
        const bool av = (type & kTypeAV) != 0;
        auto* avLayer = av ? static_cast<RenderAVLayer*>(layer) : nullptr;
        // A collapsed composition is not drawn to a picture of its own: its layers join this one's
        // list, with the same batch, so its 3-D layers share depth with their neighbours outside.
        if (av && (type & kTypeNestedComp) != 0 && layer->isCollapse() && !avLayer->break3DDepthTest()) {
            AVSource* source = avLayer->avSource();
            RenderComp* nested = source != nullptr ? source->sourceComp() : nullptr;
            if (nested != nullptr && nested != this && nested != comp) {
                // The source is brought to its time and the owner set before the recursion, which
                // reads the nested composition's local time and, through the owner, this side's
                // camera.
                source->update(avLayer, layer->parentTimeToSourceTime(time), false);
                nested->setCurrentOwner(avLayer);
                layersReserve(nested, batch, firstDraw, nested->currentLocalTime());
            }
            // Reached also when the nested composition is absent or refers back to the ones being
            // walked; such a layer draws nothing.
            continue;
        }
        if (layer->is3D()) {
            // An adjustment layer works on all that is below it, so the batch must be painted
            // first; a layer that breaks the depth test must not share depth with it.
            if (layer->isAdjustmentLayer() || (av && avLayer->break3DDepthTest())) {
                drawLayers(batch, layer, firstDraw, time);
                batch.clear();
            } else {
                // The time is stored with the layer because layers of a collapsed composition run
                // on another clock than those around them.
                batch.emplace_back(layer, time);
            }
            continue;
        }
        drawLayers(batch, layer, firstDraw, time);
        batch.clear();
    }
}

// Starts a fresh depth range for a batch or a single 3-D layer. The buffer is attached before the
// clear, which would otherwise miss it.
void RenderComp::beginDepth() {
    if (mDepthRenderbuffer < 0) mDepthRenderbuffer = makeDepthRenderbuffer(width(true), height(true));
    OpenGLSuite* gl = Driver::GL();
    mCompDestination->setAttachment(GLRenderDestination::DepthAttachment, mDepthRenderbuffer, false);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glClearDepthf(1.0f);
    gl->glClear(GL_DEPTH_BUFFER_BIT);
}

// Detaches the buffer again so that flat passes neither test nor change depth.
void RenderComp::endDepth() {
    mCompDestination->removeAttachment(GLRenderDestination::DepthAttachment);
    Driver::GL()->glDisable(GL_DEPTH_TEST);
}

// Tells an AV layer which depth the previous peel reached; 0 returns it to ordinary drawing.
// Layers of other kinds are passed over.
static void setOITDepth(RenderLayer* layer, uint32_t texture) {
    if ((layer->layerType() & RenderLayer::kTypeAV) != 0)
        static_cast<RenderAVLayer*>(layer)->useOITLastDepthTexture(texture);
}

// The plain path of an AV layer's drawSelf: effects into their own targets, then its composite
// pass alone into the composition's target, writing without reading it.
static bool drawsThroughCompositeAlone(RenderLayer* layer) {
    return (layer->layerType() & RenderLayer::kTypeAV) != 0 && layer->drawsOntoPictureInPlace() &&
           static_cast<RenderAVLayer*>(layer)->matteType() == TrackMatteNone;
}

void RenderComp::drawLayers(const Batch& batch, RenderLayer* layer, bool& firstDraw, const TimeUnit& time) {
    // Only the first plain layer of this composition may draw before the deferred clear is
    // settled: its composite pass settles it (see CompositeRenderPass::settleDeferredClear).
    const bool drawsFirstAlone = firstDraw && batch.empty() && layer != nullptr && !layer->is3D() &&
                                 layer->parentComp() == this && drawsThroughCompositeAlone(layer);
    // In the other cases something reads or blends with the target before a composite pass could
    // clear it, so the pending clear is done now.
    if (!drawsFirstAlone) DeferredClear::settle(mCompDestination, false);
    // Peeling pays off only from two layers up, as one layer has no neighbour to be sorted
    // against.
    if (batch.size() > 1 && mOitBlend) {
        peelBatch(batch, firstDraw);
    } else if (!batch.empty()) {
        bool depthOn = false;
        for (const auto& [member, memberTime] : batch) {
            // Such a layer changes nothing. It has to be skipped before the swap, which would
            // leave an empty target with nobody to fill it.
            if (member->isAdjustmentLayer() && member->numEffects() == 0) continue;
            if (!firstDraw) swapReadAndWrite(false);
            // Depth is cleared once per batch, while the colour target changes between members.
            // The attachment stays through the swaps, so later members are tested against the
            // earlier ones.
            if (!depthOn) {
                beginDepth();
                depthOn = true;
            }
            setOITDepth(member, 0);
            member->draw(background(firstDraw), memberTime);
            firstDraw = false;
        }
        mCompDestination->removeAttachment(GLRenderDestination::DepthAttachment);
        Driver::GL()->glDisable(GL_DEPTH_TEST);
    }
    // A call without a layer only empties the batch.
    if (layer == nullptr) return;
    if (layer->isAdjustmentLayer() && layer->numEffects() == 0) return;
    if (!firstDraw && !layer->is3D() && layer->drawsOntoPictureInPlace()) {
        // The write target holds the picture so far: the layer blends onto it where it lies.
        if (mPictureInTarget == nullptr) mPictureInTarget = std::make_unique<PictureInTarget>();
        Driver::GL()->glDisable(GL_DEPTH_TEST);
        setOITDepth(layer, 0);
        // Raised just for the duration of this draw, in which the texture passed as background is
        // also the one being written.
        mDrawingInPlace = true;
        layer->draw(writeTexture(), time);
        mDrawingInPlace = false;
        return;
    }
    // The first layer draws into the target cleared at the frame's start, still untouched.
    if (!firstDraw) swapReadAndWrite(false);
    // A 3-D layer that arrives here stands alone: it gets depth cleared for itself and is not cut
    // by the batch before it.
    if (layer->is3D()) {
        beginDepth();
        setOITDepth(layer, 0);
        layer->draw(background(firstDraw), time);
        firstDraw = false;
        endDepth();
    } else {
        Driver::GL()->glDisable(GL_DEPTH_TEST);
        setOITDepth(layer, 0);
        layer->draw(background(firstDraw), time);
        // A layer that drew nothing leaves the clear to be done.
        DeferredClear::settle(mCompDestination, false);
        firstDraw = false;
    }
}

// Exchanges the two peeling targets, making them and their helpers at first use. Each target has a
// colour picture and a depth texture; the depth of one can be sampled while the other is being
// drawn.
void RenderComp::swapOITReadAndWrite(bool clear) {
    OpenGLSuite* gl = Driver::GL();
    GLFrameBufferManager* fbm = frameBufferManager();
    if (mOitDestinations.empty()) {
        const int w = width(true);
        const int h = height(true);
        for (int i = 0; i < 2; ++i) {
            // This SDK runs on GLES 3: float depth textures are always there.
            GLuint depth = 0;
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glGenTextures(1, &depth);
            gl->glBindTexture(GL_TEXTURE_2D, depth);
            // Depth values are compared, not displayed, so they must be read exactly and not
            // blended between texels.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            auto* target = new GLRenderDestination(w, h, -1, true, -1);
            // The target is made current while its depth texture is attached, then the earlier one
            // is restored.
            fbm->pushDestination(target);
            target->setAttachment(GLRenderDestination::DepthAttachment, static_cast<int>(depth), true);
            fbm->popDestination(false);
            mOitDestinations.push_back(target);
            mOitDepthTextures.push_back(depth);
        }
    }
    if (mOitCopyPass == nullptr) {
        mOitCopyPass = new FullScreenRenderPass(this, false, 0, -1);
        mOitCopyPass->setJustCopy(true);
        mOitCopyPass->setOneToOneInput(true);  // copies between this composition's own pictures
    }
    if (mOitQuery == 0) gl->glGenQueries(1, &mOitQuery);
    mOitReadIndex = 1 - mOitReadIndex;
    // Asked for once per batch. Both targets are cleared, so the first peel finds no depth left by
    // an earlier batch.
    if (clear) {
        for (GLRenderDestination* target : mOitDestinations) {
            fbm->pushDestination(target);
            gl->glEnable(GL_DEPTH_TEST);
            gl->glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            // glClearDepthf clamps its value to 0..1, so this clears to 1, the far end. The first
            // peel therefore reads a last depth behind which nothing in view can lie.
            gl->glClearDepthf(2.0f);
            gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            fbm->popDestination(false);
        }
    }
}

// Blends overlapping translucent 3-D layers correctly per pixel by drawing the whole batch several
// times. Each pass copies the picture so far, draws the layers limited by the depth of the
// previous pass, and becomes the input of the next. It ends when a pass adds no sample or
// kMaxPeels is reached; the result is then copied into the composition's target.
void RenderComp::peelBatch(const Batch& batch, bool& firstDraw) {
    OpenGLSuite* gl = Driver::GL();
    GLFrameBufferManager* fbm = frameBufferManager();
    RenderCameraLayer* camera = cameraLayer();
    float nearest = FLT_MAX;
    float farthest = 0.0f;
    for (const auto& [member, memberTime] : batch) {
        if ((member->layerType() & kTypeAV) == 0) continue;
        const Vec2 range = static_cast<RenderAVLayer*>(member)->getLimitDistanceToCamera(memberTime, true);
        nearest = std::min(nearest, range.x);
        farthest = std::max(farthest, range.y);
    }
    // The clip range is fitted to the batch for finer depth values, with 10 as the least span so
    // that flat batches keep some room. Distances 2000..3000 give a range of 1000, near 1900 and
    // far 3001. A batch lying wholly at 2000 gives range 10, near 1999 and far 2011. Near never
    // falls below 1.
    const float range = std::max(farthest - std::max(nearest, 0.0f), 10.0f);
    const float nearClip = std::max(nearest - 0.1f * range, 1.0f);
    if (camera != nullptr) camera->setNearFar(nearClip, nearClip + 1.0f + 1.1f * range, true);

    // The picture so far moves to the read side, where the first peel picks it up, and the cleared
    // target waits for the final copy.
    swapReadAndWrite(false);
    for (const auto& [member, memberTime] : batch) {
        if ((member->layerType() & kTypeAV) == 0) continue;
        AVSource* source = static_cast<RenderAVLayer*>(member)->avSource();
        // Nested compositions are prepared once with their texture kept, because the peels draw
        // these members repeatedly. The flag is lowered again after the loop.
        if (source != nullptr && source->sourceComp() != nullptr) {
            source->setCacheCompTextureForOIT(true);
            member->prepareForFrame(memberTime);
        }
    }
    swapOITReadAndWrite(true);
    GLuint samples = 0;
    for (int peel = 0; peel < kMaxPeels; ++peel) {
        GLRenderDestination* target = mOitDestinations[static_cast<size_t>(1 - mOitReadIndex)];
        fbm->pushDestination(target);
        GLTexture bg;
        // The first pass starts from the composition's picture, later ones from the result of the
        // pass before.
        if (peel == 0) {
            bg = background(firstDraw);
            firstDraw = false;
        } else {
            bg = mOitDestinations[static_cast<size_t>(mOitReadIndex)]->grabTextureForRead(false);
        }
        if (bg.id != 0) {
            // With the depth test off, the full-screen copy writes no depth and cannot be rejected
            // by it.
            gl->glDisable(GL_DEPTH_TEST);
            mOitCopyPass->draw(bg, TimeUnit());
        }
        gl->glEnable(GL_DEPTH_TEST);
        // Cleared to 0, the near end, unlike the 1 used by beginDepth for ordinary drawing.
        gl->glClearDepthf(0.0f);
        gl->glClear(GL_DEPTH_BUFFER_BIT);
        GLint active = 0;
        // GL allows one active query per target, so none is begun while another is running. The
        // pass is drawn all the same, but samples keeps its last value: if this happens in the
        // first pass, that is 0 and the loop ends after it.
        gl->glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &active);
        const bool error = active != 0;
        if (error) {
            WYLogError("OIT Error");
        } else {
            gl->glBeginQuery(GL_ANY_SAMPLES_PASSED, mOitQuery);
        }
        const uint32_t lastDepth = mOitDepthTextures[static_cast<size_t>(mOitReadIndex)];
        for (const auto& [member, memberTime] : batch) {
            setOITDepth(member, lastDepth);
            member->draw(bg, memberTime);
        }
        if (!error) {
            gl->glEndQuery(GL_ANY_SAMPLES_PASSED);
            GLuint available = 0;
            // Waits in steps of a millisecond, at most 100 times, for the result. Should it still
            // be missing, reading GL_QUERY_RESULT further down waits for it.
            for (int poll = 0; poll < 100; ++poll) {
                gl->glGetQueryObjectuiv(mOitQuery, GL_QUERY_RESULT_AVAILABLE, &available);
                if (available != 0) break;
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
            }
        }
        fbm->popDestination(false);
        // Swapped before the exit test, so the read index names the newest picture however the
        // loop ends.
        swapOITReadAndWrite(false);
        if (!error) gl->glGetQueryObjectuiv(mOitQuery, GL_QUERY_RESULT, &samples);
        // An empty pass has only copied the picture before it, so its target already holds the
        // complete result.
        if (samples == 0) break;
    }
    for (const auto& [member, memberTime] : batch) {
        // Without this the layers would go on comparing against a peel depth when they are next
        // drawn outside a batch.
        setOITDepth(member, 0);
        if ((member->layerType() & kTypeAV) == 0) continue;
        AVSource* source = static_cast<RenderAVLayer*>(member)->avSource();
        if (source != nullptr && source->sourceComp() != nullptr) source->setCacheCompTextureForOIT(false);
    }
    gl->glDisable(GL_DEPTH_TEST);
    // The peel targets have been popped, so this copy lands in the composition's own target.
    mOitCopyPass->draw(mOitDestinations[static_cast<size_t>(mOitReadIndex)]->grabTextureForRead(false), TimeUnit());
    // The narrow range fitted only this batch; layers drawn after it may lie well outside.
    if (camera != nullptr) camera->setNearFar(kDefaultNear, kDefaultFar, true);
}

bool RenderComp::shouldDrawFlipVerticalPass() {
    if (!mFlipPassEnable) return false;
    // A visible background needs the pass to put the colour behind the picture, so one is made on
    // demand. Alpha up to a millionth counts as transparent.
    if (mBgColor.a > 1e-6f) {
        if (mFlipPass == nullptr) {
            mFlipPass = new FullScreenRenderPass(this, false, 0, -1);
            mFlipPass->setBackgroundColor(mBgColor);
            mFlipPass->setOneToOneInput(true);
        }
        return true;
    }
    // Without a background, an existing pass runs only if it has to flip or deliver to an outside
    // output.
    return mFlipPass != nullptr && (mFlipPass->forceFlip() || mFlipPass->useCustomOutputDestination());
}

GLTexture RenderComp::getOutputTexture() {
    // An outside output counts only once the pass has really drawn to it. If customOutput() is 0
    // and the final picture was drawn to the read texture first, that texture is returned.
    if (mFlipPassDrawn && mFlipPass != nullptr && mFlipPass->useCustomOutputDestination()) {
        if (mDrawFinalToReadTextureFirst && mFlipPass->customOutput() == 0) return readTexture();
        return mFlipPass->getOutputTexture();
    }
    if (mCompDestination != nullptr) return readTexture();
    // There is no destination before the first prepareForFrame. A composition whose layers were
    // only drawn collapsed into another gets here as well.
    WYLogWarn("Comp %s cannot get the output texture! Do not reuse collapsed comp!", mCompName.c_str());
    return GLTexture();
}

// Lends out a target of the composition's size, reusing a returned one when possible. The
// composition stays the owner: borrowers give it back with restoreDestination and must not keep it
// past unprepare, which deletes lent targets too.
GLRenderDestination* RenderComp::generateDestination() {
    if (!mFreeDestinations.empty()) {
        GLRenderDestination* d = mFreeDestinations.front();
        mFreeDestinations.erase(mFreeDestinations.begin());
        mDestinationsInUse.push_back(d);
        return d;
    }
    auto* d = new GLRenderDestination(width(true), height(true), -1, true, -1);
    mDestinationsInUse.push_back(d);
    return d;
}

void RenderComp::restoreDestination(GLRenderDestination* destination) {
    auto it = std::find(mDestinationsInUse.begin(), mDestinationsInUse.end(), destination);
    // A pointer that is not on loan is ignored, so returning a target twice does not list it as
    // free twice.
    if (it == mDestinationsInUse.end()) return;
    mDestinationsInUse.erase(it);
    mFreeDestinations.push_back(destination);
}

// Releases the GL objects and the pictures of the layers but keeps the content, so the next
// prepareForFrame can build everything again. Handles go back to their empty values, 0, -1 or
// null, because those are what the creating code tests for.
void RenderComp::unprepare() {
    // The held picture lives in a texture deleted below, so its key must not match any more.
    forgetHeldPicture();
    OpenGLSuite* gl = Driver::GL();
    if (mDepthRenderbuffer >= 0) {
        const GLuint rb = static_cast<GLuint>(mDepthRenderbuffer);
        gl->glDeleteRenderbuffers(1, &rb);
        mDepthRenderbuffer = -1;
    }
    for (RenderLayer* layer : layers()) layer->unprepare();
    for (uint32_t& t : mDistTextures) {
        if (t != 0) gl->glDeleteTextures(1, &t);
        t = 0;
    }
    delete mCompDestination;
    mCompDestination = nullptr;
    for (GLRenderDestination* d : mOitDestinations) delete d;
    for (GLRenderDestination* d : mDestinationsInUse) delete d;
    for (GLRenderDestination* d : mFreeDestinations) delete d;
    for (uint32_t t : mOitDepthTextures) {
        if (t != 0) gl->glDeleteTextures(1, &t);
    }
    mPictureInTarget.reset();
    if (mOitQuery != 0) {
        gl->glDeleteQueries(1, &mOitQuery);
        mOitQuery = 0;
    }
    delete mDefaultCamera;
    // mActiveCamera is set from the camera list alone and so does not point at the camera deleted
    // here.
    mDefaultCamera = nullptr;
    // The passes stay alive with their settings, such as the flip flag and output, and release
    // only what they had prepared.
    if (mOitCopyPass != nullptr) mOitCopyPass->unprepare();
    if (mFlipPass != nullptr) mFlipPass->unprepare();
    mDestinationsInUse.clear();
    mFreeDestinations.clear();
    mOitDestinations.clear();
    mOitDepthTextures.clear();
    mCurrentOwner = nullptr;
    // With the picture gone, the composition and those that show it must count as changed.
    mContentDirty = true;
    RenderAVLayer::unprepare();
}

}  // namespace Orrin::Core
