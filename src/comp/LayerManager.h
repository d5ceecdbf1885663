#pragma once
// The ordered layer list of a composition (its second base). List order is drawing order, bottom
// first. The list is cut into six consecutive groups so that whoever adds layers at run time
// (camera templates, the template itself, filters, stickers, watermarks) keeps its own band of
// the stack whatever order they add in: group g runs from the end of group g - 1 up to, not
// including, its own end. The manager owns its layers; taking one out hands it to the caller.
//
// Threading: changed on the GL thread or under the render manager's draw lock.

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orrin::Core {

class RenderLayer;

// The groups in list order, bottom first. None is refused by every adding operation; nothing in
// the system adds to the first band.
enum LayerGroupType : int32_t {
    LayerGroupTypeNone = 0,
    LayerGroupTypeFirst = 1,
    LayerGroupTypeCameraTemplate = 2,
    LayerGroupTypeTemplate = 3,
    LayerGroupTypeFilter = 4,
    LayerGroupTypeSticker = 5,
    LayerGroupTypeTop = 6,  // watermarks and temporary edit layers
};

class LayerManager {
public:
    LayerManager();
    // Deletes every layer still in the list.
    virtual ~LayerManager();
    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    // [start, end) of the group; {0, 0} for none or a number outside 1..6.
    std::vector<int> groupRange(LayerGroupType group) const;

    // Moves layer into this list at the start or the end of group, taking it out of the list of
    // the composition it belongs to now. Null or an invalid group: nothing.
    void addLayer(RenderLayer* layer, bool atGroupStart, LayerGroupType group);
    // Inserts a layer before the group's index-th layer (at the group's end for an index past
    // it). A layer already in this list is moved (the index counts the list without it), never
    // held twice.
    void insertLayerAt(RenderLayer* layer, unsigned long index, LayerGroupType group);
    // Inserts layer right after (above) or before (below) reference, in reference's group;
    // nothing when reference is not in this list or is the layer itself.
    void insetLayerAbove(RenderLayer* layer, RenderLayer* reference);
    void insetLayerBelow(RenderLayer* layer, RenderLayer* reference);
    // Takes layer out (not deleted; its parent composition stays set); false when it is not here.
    // Constant time: a composition re-adds every track it draws at each frame.
    bool removeLayer(RenderLayer* layer);
    // Exchanges the list positions of two layers; group ends do not move.
    void swapLayer(RenderLayer* a, RenderLayer* b);

    std::vector<RenderLayer*> layers() const;
    // The first layer with the id; null for an empty id or no match.
    RenderLayer* layer(const std::string& id) const;
    // The layer after the first one with the id; null at the end or without a match.
    RenderLayer* nextLayer(const std::string& id) const;
    // Searching from the end, the layer before the last one with the id; null at the start.
    RenderLayer* lastLayer(const std::string& id) const;
    // The group of the first layer with the id; none without a match.
    LayerGroupType layerGroup(const std::string& id) const;
    // Takes the group's layers out (not deleted, no notification); later groups shift down.
    void clearGroup(LayerGroupType group);
    // Empties the list (nothing deleted, no notification) and resets the groups.
    void clearLayer();
    // Every audio-visual layer lets go of its source, before the sources are deleted.
    void clearLayerSource();

    virtual void layerAdded(RenderLayer* layer);
    virtual void layerRemoved(RenderLayer* layer);

private:
    using Band = std::list<RenderLayer*>;
    // Where a layer of the list is: its group and its node in the group's band.
    struct Place {
        LayerGroupType group;
        Band::iterator at;
    };

    static bool validGroup(LayerGroupType group) { return group >= LayerGroupTypeFirst && group <= LayerGroupTypeTop; }
    Band& band(LayerGroupType group) { return mBands[static_cast<size_t>(group - LayerGroupTypeFirst)]; }
    // Puts a layer that is not in the list before `before` in the group's band and notifies.
    void place(RenderLayer* layer, LayerGroupType group, Band::iterator before);
    // Takes a layer of the list out without notifying (it stays in this composition).
    void unplace(RenderLayer* layer);

    // The list is the bands one after another, bottom group first; every layer in it has its
    // place, so finding, taking out and adding at a group's edge do not walk the list (an edit
    // composition re-adds thousands of tracks at every frame).
    std::array<Band, LayerGroupTypeTop> mBands;
    std::unordered_map<const RenderLayer*, Place> mPlaces;
};

}  // namespace Orrin::Core
