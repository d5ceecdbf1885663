#pragma once
// What layers, sources, text providers and effects ask of the root of their render: its settings,
// template, frame rate, GL context, frame-buffer stack, placeholder textures, frame cache and the
// source and composition registries. The render manager implements it; code below the render
// folder holds a RenderRoot*, never the manager itself.
//
// Threading: as the implementing manager: the GL thread that draws, except the registries, which
// any thread may read and change (the manager guards each with its own mutex).

#include <map>
#include <string>

#include "gl/GLTexture.h"

namespace Orrin::Core {

class AVSource;
class Config;
class GLFrameBufferManager;
class RenderComp;
class RenderSettings;
class Semaphore;
class SourceManager;

class RenderRoot {
public:
    virtual ~RenderRoot() = default;

    // The root composition itself.
    virtual RenderComp* rootComp() = 0;
    // The template the render was made from; may be null.
    virtual Config* config() const = 0;
    // The root's frame rate (its composition's, else the template's).
    virtual double frameRate() const = 0;
    // Never null.
    virtual RenderSettings* getRenderSettings() = 0;
    // The GL context the render draws with (opaque, may be null).
    virtual void* glContext() const = 0;
    // Held by every frame draw for its whole duration; a host thread that changes what the render
    // draws (effects, sources, pins) holds it too. Not re-entrant.
    virtual Semaphore* drawLock() = 0;
    // The frame-buffer stack every pass of the render draws through.
    virtual GLFrameBufferManager* frameBufferManager() = 0;
    // Off: composite passes sample textures plainly whatever resampling a layer asks for.
    virtual bool enableAdvanceResample() const = 0;
    // Placeholder pictures: transparent black for sources without a frame, the colour bars for
    // missing media; id 0 until the first frame draw.
    virtual GLTexture transparentTexture() const = 0;
    virtual GLTexture fileNotExistTexture() const = 0;
    // The frame cache, or null when caching is off.
    virtual SourceManager* sourceManager() const = 0;

    // Source registry, keyed by AVSource::key; a key already present keeps its first source.
    virtual void addSource(AVSource* source) = 0;
    virtual AVSource* source(const std::string& key) = 0;
    virtual void removeSource(const std::string& key, bool deleteIt) = 0;
    // A copy of the source of key under a fresh unique key; empty when key is not registered.
    virtual std::string duplicateSource(const std::string& key) = 0;
    // A file source registered under key; returns key, or empty when nothing was made.
    virtual std::string createAVFileSource(const std::string& path, const std::string& key, double frameRate,
                                           const std::string& json) = 0;
    // A source showing comp registered under key; returns key, or empty when nothing was made.
    virtual std::string createCompSource(RenderComp* comp, const std::string& key, const std::string& json) = 0;

    // Composition registry, keyed by RenderComp::name, with the same rules.
    virtual void addComp(RenderComp* comp) = 0;
    virtual RenderComp* comp(const std::string& name) = 0;
    // A registered copy of comp whose layers show duplicates of its sources (keyMap: source key ->
    // duplicate key, shared across calls); returns the copy's name, empty when nothing was made.
    virtual std::string duplicateCompWithReusedSource(RenderComp* comp, std::map<std::string, std::string>& keyMap) = 0;
};

}  // namespace Orrin::Core
