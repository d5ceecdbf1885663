#pragma once
// A segment template of a dynamic template (and the base of its entrance and exit): a composition
// whose layer tree shows a fixed number of source compositions, each taking one user file. It
// lists them, in the order its layers reach them, with the first of its layers found showing each
// (loadSourceComps), hands them their files and finds them again by file.
//
// The lists refer to compositions of the render manager's registry and to layers of this
// segment's tree; neither is owned. A copy lists its own (copied) compositions and layers.
//
// Threading: as RenderComp.

#include <map>
#include <string>
#include <vector>

#include "render/DynamicComp.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class DynamicSourceComp;

class DynamicSegmentComp : public DynamicComp {
public:
    DynamicSegmentComp(RenderComp* parent, const std::string& name);
    // Copies list the source compositions of the copy.
    DynamicSegmentComp(const DynamicSegmentComp& other);
    DynamicSegmentComp(const DynamicSegmentComp& other, std::map<std::string, std::string>& keyMap);

    // Rebuilds both lists from the layer tree: each source composition once, by name, with the
    // first layer found that shows it (nested compositions are searched depth first).
    void loadSourceComps();
    size_t replaceableSourceCount() const { return mSourceComps.size(); }
    std::vector<DynamicSourceComp*> getSources() const { return mSourceComps; }
    // The layers of this segment that show the source compositions, in the same order.
    const std::vector<RenderAVLayer*>& sourceLayers() const { return mSourceLayers; }

    // The first source composition showing path; null for an empty path or none.
    DynamicSourceComp* getSourceForFile(const std::string& path) const;
    // Appends every source composition showing path, in list order.
    void getSourcesForFile(const std::string& path, std::vector<DynamicSourceComp*>& out) const;
    // The layer of this segment that shows the first source composition showing path.
    RenderAVLayer* getLayerForFile(const std::string& path) const;
    // For each source composition showing path: every layer that uses the same source as this
    // segment's layer for it.
    void getLayerForFile(const std::string& path, std::vector<RenderAVLayer*>& out) const;

    // Source composition i takes file i, when there are at least as many files as source
    // compositions (extra files are ignored); with fewer files nothing changes. layers, when
    // given, gets one entry per file: the layer of this segment that shows the composition that
    // took it, or null.
    void setReplaceableFiles(const std::vector<WyReplaceableAssetInfo>& files,
                             std::vector<RenderAVLayer*>* layers = nullptr);

protected:
    // For the entrance and exit, which differ only by their role.
    DynamicSegmentComp(RenderComp* parent, const std::string& name, DynamicElementType element);

private:
    std::vector<DynamicSourceComp*> mSourceComps;
    std::vector<RenderAVLayer*> mSourceLayers;
};

}  // namespace Orrin::Core
