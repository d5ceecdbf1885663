#pragma once
// The face effects' fixture: the stand-in landmark library (a synthetic 468-point face, built by
// the tests as a loadable module) loaded by path as a host would load its detector, and a layer
// showing a picture source whose landmark graph reports count stand-in faces.
//
// Threading: the test's thread, which holds the shared headless GL context.

#include <dlfcn.h>

#include <string>
#include <vector>

#include "comp/RenderAVLayer.h"
#include "effects/EffectHarness.h"
#include "face/FaceLandmarkProvider.h"
#include "platform/FaceLandmarkLibrary.h"
#include "render/RenderManager.h"
#include "source/AVSource.h"

namespace kytest {

// A test control of the loaded stand-in (ky_standin_*), null when it is not loaded.
template <typename Function>
Function standInControl(const char* name) {
    void* handle = dlopen(KY_FACE_STANDIN, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto function = reinterpret_cast<Function>(dlsym(handle, name));
    dlclose(handle);
    return function;
}

class FaceEffectTest : public EffectHarness {
protected:
    void TearDown() override {
        // The sources (and their graphs) go first, while the library can still destroy them.
        EffectHarness::TearDown();
        if (auto points = standInControl<void (*)(int)>("ky_standin_setPointCount")) points(468);
        if (auto nullFace = standInControl<void (*)(int)>("ky_standin_setNullFace")) nullFace(-1);
        Orrin::Core::FaceLandmarkLibrary::unload();
    }

    bool loadStandIn() { return Orrin::Core::FaceLandmarkLibrary::load(KY_FACE_STANDIN); }

    // A w x h layer showing picture (rows top first) from a source asking for count faces.
    void makeFaceLayer(int w, int h, const Picture& picture, int count, int ratio = 100) {
        mLayer.reset();
        makeManager(w, h, ratio);
        auto layer = std::make_unique<Orrin::Core::RenderAVLayer>(mManager.get());
        mSource = new Orrin::Core::AVSource("face-source", mManager.get(), texture(picture, w, h),
                                            Orrin::Core::ColorFormatRGBA, w, h);
        layer->setAVSource(mSource);
        mSource->addFaceLandmarkDetection(false, count);
        mLayer = std::move(layer);
        mLayer->setWidth(w);
        mLayer->setHeight(h);
        mLayer->layerSizeExtendData().reset(Orrin::Core::Vec2i(w, h));
    }

    // The stand-in's faces as the effects read them: (x, y) canvas pixels of a w x h canvas.
    std::vector<std::vector<double>> standInFaces(int w, int h) const {
        std::vector<std::vector<double>> faces;
        Orrin::Core::FaceLandmarkProvider* provider = Orrin::Core::FaceLandmarkProvider::instance();
        if (provider == nullptr || mSource == nullptr) return faces;
        const int64_t graph = mSource->faceLandmarkGraph();
        std::vector<float> triples;
        for (int i = 0; i < provider->faceCount(graph); ++i) {
            if (!provider->faceLandmarks(graph, i, triples)) continue;
            std::vector<double> face;
            for (size_t k = 0; k + 2 < triples.size(); k += 3) {
                face.push_back(static_cast<double>(triples[k] * static_cast<float>(w)));
                face.push_back(static_cast<double>(triples[k + 1] * static_cast<float>(h)));
            }
            faces.push_back(face);
        }
        return faces;
    }

    Orrin::Core::AVSource* mSource = nullptr;
};

}  // namespace kytest
