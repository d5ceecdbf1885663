#pragma once
// The older replace binder of a render manager: takes a JSON array of replace entries supplied by
// a host and hands each entry to the media or the text handler by its "source_type" (0 or 1
// media, 2 text). The handlers bind nothing yet; entries of any other shape are skipped.
//
// Threading: the render manager's GL thread; callers that change a running render hold its
// draw lock.

#include <rapidjson/fwd.h>

#include <string>

namespace Orrin::Core {

class RenderManager;

class ReplaceSourceManager {
public:
    // Made and deleted by its render manager.
    explicit ReplaceSourceManager(RenderManager* manager) : manager_(manager) {}
    virtual ~ReplaceSourceManager() = default;

    ReplaceSourceManager(const ReplaceSourceManager&) = delete;
    ReplaceSourceManager& operator=(const ReplaceSourceManager&) = delete;

    RenderManager* manager() const { return manager_; }

    // Parses the text and runs the array form when it is an array; anything else is ignored.
    void replace_s(const std::string& text);
    // Dispatches the object elements of an array by their int "source_type".
    void replace_s(const rapidjson::Value& entries);

    // One media entry ("source_type" 0 or 1) and one text entry ("source_type" 2).
    virtual void processMediaFile_s(const rapidjson::Value& entry);
    virtual void processText_s(const rapidjson::Value& entry);

private:
    RenderManager* manager_ = nullptr;
};

}  // namespace Orrin::Core
