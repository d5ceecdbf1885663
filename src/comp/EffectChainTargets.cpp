/*
 * Keeps a layer's spare textures in one list, matched by exact size and stamped with the run in
 * which they were given. beginRun() advances the stamp and endRun() deletes the spares that still
 * carry an older one, so the two calls belong in pairs around a chain.
 */
#include "comp/EffectChainTargets.h"

#include <algorithm>

#include "gl/CommonGl.h"
#include "gl/Driver.h"

namespace Orrin::Core {

EffectChainTargets::~EffectChainTargets() { clear(); }

uint32_t EffectChainTargets::take(const Vec2i& size) {
    const auto it =
        std::find_if(mSpares.begin(), mSpares.end(), [&size](const Spare& spare) { return spare.size == size; });
    if (it == mSpares.end()) return 0;
    const uint32_t texture = it->texture;
    mSpares.erase(it);
    return texture;
}

void EffectChainTargets::give(uint32_t texture, const Vec2i& size) {
    if (texture == 0) return;
    mSpares.push_back(Spare{texture, size, mRun});
}

void EffectChainTargets::beginRun() { ++mRun; }

void EffectChainTargets::endRun() {
    // The partition moves this run's spares to the front and leaves the stale ones as the tail: in
    // run 5, a spare given in run 4 is deleted.
    const auto stale =
        std::stable_partition(mSpares.begin(), mSpares.end(), [this](const Spare& spare) { return spare.run == mRun; });
    for (auto it = stale; it != mSpares.end(); ++it) Driver::GL()->glDeleteTextures(1, &it->texture);
    mSpares.erase(stale, mSpares.end());
}

void EffectChainTargets::clear() {
    // Returning early keeps the destructor of an empty list from touching GL.
    if (mSpares.empty()) return;
    for (Spare& spare : mSpares) Driver::GL()->glDeleteTextures(1, &spare.texture);
    mSpares.clear();
}

void EffectChainTargets::freeAllBut(const Vec2i& size) {
    const auto kept =
        std::find_if(mSpares.begin(), mSpares.end(), [&size](const Spare& spare) { return spare.size == size; });
    for (auto it = mSpares.begin(); it != mSpares.end(); ++it) {
        if (it != kept) Driver::GL()->glDeleteTextures(1, &it->texture);
    }
    if (kept == mSpares.end()) {
        mSpares.clear();
        return;
    }
    const Spare one = *kept;
    mSpares.assign(1, one);
}

int64_t EffectChainTargets::sparePixels() const {
    int64_t pixels = 0;
    for (const Spare& spare : mSpares) pixels += int64_t(spare.size.x) * spare.size.y;
    return pixels;
}

}  // namespace Orrin::Core
