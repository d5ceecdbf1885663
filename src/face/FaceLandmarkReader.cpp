/*
 * Gives face effects their landmarks in pixels, along with the canvas and layer geometry needed to
 * place them. The size and offset helpers read the parent layer's size data, and read scales the
 * provider's normalised points by the canvas its caller passes. An independent effect is treated
 * as having no layer, so it gets its own size, a zero offset and no faces. Nothing is kept between
 * calls.
 */
#include "face/FaceLandmarkReader.h"

#include <algorithm>

#include "comp/LayerSizeExtendData.h"
#include "comp/RenderAVLayer.h"
#include "comp/RenderEffect.h"
#include "face/FaceLandmarkProvider.h"
#include "source/AVSource.h"

namespace Orrin::Core {

Vec2i FaceLandmarkReader::canvasSize(const RenderEffect& effect) {
    RenderLayer* layer = effect.isIndependent() ? nullptr : effect.parent();
    Vec2i size;
    if (effect.isIndependent()) {
        size.set(effect.width(false), effect.height(false));
    } else if (layer != nullptr) {
        size = layer->layerSizeExtendData().extendedSize;
    }
    // The layer's plain size steps in only when both sides are 0. An independent effect has no
    // layer here, so its zero size is returned as it is.
    if (size.x == 0 && size.y == 0 && layer != nullptr) size.set(layer->width(false), layer->height(false));
    return size;
}

Vec2i FaceLandmarkReader::layerSize(const RenderEffect& effect) {
    RenderLayer* layer = effect.isIndependent() ? nullptr : effect.parent();
    if (layer != nullptr) {
        // Both sides must be positive; a source of 0 x 720 falls back to the canvas. layerOffset
        // tests the same condition, so size and offset describe the same rectangle.
        const Vec2i source = layer->layerSizeExtendData().sourceSize;
        if (source.x > 0 && source.y > 0) return source;
    }
    return canvasSize(effect);
}

Vec2 FaceLandmarkReader::layerOffset(const RenderEffect& effect) {
    RenderLayer* layer = effect.isIndependent() ? nullptr : effect.parent();
    if (layer == nullptr) return Vec2();
    const LayerSizeExtendData& data = layer->layerSizeExtendData();
    // Without a source size the layer's picture is taken as the canvas itself (layerSize).
    if (data.sourceSize.x <= 0 || data.sourceSize.y <= 0) return Vec2();
    return data.offset;
}

// A points value of 0 accepts faces of any length, otherwise the count must match exactly.
// Rejected faces are skipped, so a position in the result may differ from the provider's index.
std::vector<std::vector<float>> FaceLandmarkReader::read(const RenderEffect& effect, Vec2i canvas, size_t points) {
    std::vector<std::vector<float>> faces;
    FaceLandmarkProvider* provider = FaceLandmarkProvider::instance();
    auto* layer = effect.isIndependent() ? nullptr : dynamic_cast<RenderAVLayer*>(effect.parent());
    AVSource* source = layer != nullptr ? layer->layerSource() : nullptr;
    if (provider == nullptr || source == nullptr || source->faceLandmarkGraph() == 0) return faces;
    const int64_t graph = source->faceLandmarkGraph();
    // The cap applies before faces are checked, so a rejected face is not replaced by one beyond
    // kMaxFaces.
    const int count = std::min(provider->faceCount(graph), kMaxFaces);
    std::vector<float> triples;
    for (int i = 0; i < count; ++i) {
        if (!provider->faceLandmarks(graph, i, triples)) continue;
        const size_t found = triples.size() / 3;
        if (found == 0 || (points != 0 && found != points)) continue;
        std::vector<float> face(found * 2);
        for (size_t k = 0; k < found; ++k) {
            // On a 720 x 1280 canvas the triple (0.5, 0.25, z) becomes (360, 320); z is dropped
            // and no layer offset is added.
            face[2 * k] = triples[3 * k] * static_cast<float>(canvas.x);
            face[2 * k + 1] = triples[3 * k + 1] * static_cast<float>(canvas.y);
        }
        faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace Orrin::Core
