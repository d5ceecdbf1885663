#pragma once
// The settings a new edit session is created from (KyEditManager::create). The manager copies
// them: changing an options object afterwards does not touch a session made from it.
//
// Threading: a plain value; no synchronisation.

#include <cstdint>
#include <string>

#include <kysdk/api/KyExport.h>

namespace KyEdit {
class KyWYOptions;
}

class KY_API KyEditOptions {
public:
    // Edit size in pixels; 0 with a project document: the document's saved size.
    int width = 0;
    int height = 0;
    // Frame rate of the root composite; 0 with a project document: the saved rate. The default,
    // 20, is the edit layer's own; a host that wants 25 or 30 sets it.
    int fps = 20;
    // Preview scale in percent of the edit size (1..100).
    uint32_t scale = 100;
    // Default font file of the engine; empty: none.
    std::string fontFile;
    // Preloads frames of the media into a cache of cacheSize bytes.
    bool enableSourceManager = false;
    // Gives the session an audio mixer; without it no audio track can be made and preview and
    // export are silent.
    bool enableAudioManager = true;
    // Budget of the frame cache in bytes (300 MiB by default). The edit layer counts whole MiB:
    // the size is rounded up to the next MiB and kept below 2^31 MiB, so no size wraps.
    int64_t cacheSize = int64_t{300} << 20;
    // The folder relative media paths of a project document are taken from (the project file's
    // folder, say); empty: the process's working directory.
    std::string basePath;

    // The edit layer's option record of these settings.
    KyEdit::KyWYOptions getOptions() const;
};
