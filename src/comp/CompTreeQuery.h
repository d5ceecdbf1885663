#pragma once
// Walks over the composition tree from one composition: audio-visual layers whose source is a
// nested composition lead into that composition's layers. Finds layers by UI key (exactly or by
// prefix, in this composition only or through the nested ones), computes the spans of root time in
// which each source plays (for the audio mixer), and collects the source times that the layers
// shown at one time need (for the frame cache). Nothing is changed.
//
// Results are in depth-first order: a matching layer comes before the matches inside its own
// nested composition. Empty keys and prefixes match nothing. A nested composition that shows one
// of its ancestors is not entered again (the walks stop at kMaxDepth).
//
// Threading: the thread that owns the compositions; the walks take no lock.

#include <map>
#include <string>
#include <vector>

#include "comp/TimeData.h"
#include "foundation/TimeUnit.h"

namespace Orrin::Core {

class RenderAVLayer;
class RenderComp;
class RenderLayer;

class CompTreeQuery {
public:
    // Deepest nesting followed.
    static constexpr int kMaxDepth = 64;

    // The first layer of comp whose UI key equals key; null for an empty key or no match.
    static RenderLayer* getLayerByUIKey(RenderComp* comp, const std::string& key);
    // Appends every layer of comp and its nested compositions whose UI key equals key.
    static void digLayersByUIKey(RenderComp* comp, const std::string& key, std::vector<RenderLayer*>& out);
    // Appends the layers of comp whose UI key begins with prefix.
    static void getLayersWithUIKeyStartWith(RenderComp* comp, const std::string& prefix,
                                            std::vector<RenderLayer*>& out);
    static void digLayersWithUIKeyStartWith(RenderComp* comp, const std::string& prefix,
                                            std::vector<RenderLayer*>& out);
    // Appends, under each source key, the spans of window (root seconds; window.offset is comp's own
    // time at window.start) in which the source plays. Spans of 0.01 s or less are dropped with
    // everything below them. A remapped or stretched layer's span is silent (volume 0).
    static void sourceTimeRange(RenderComp* comp, std::map<std::string, std::vector<TimeData>>& spans,
                                const TimeData& window);
    // For every enabled audio-visual layer of comp with content that is visible at time: the
    // positions its source needs at the layer's source time, appended under the source key (a
    // nested composition's layers answer for it).
    static void generateSourceTime(RenderComp* comp, const TimeUnit& time,
                                   std::map<std::string, std::vector<double>>& needed);

    // The nested composition an audio-visual layer shows, or null.
    static RenderComp* nestedComp(RenderLayer* layer);

private:
    static void dig(RenderComp* comp, const std::string& key, bool prefix, std::vector<RenderLayer*>& out, int depth);
    static void range(RenderComp* comp, std::map<std::string, std::vector<TimeData>>& spans, const TimeData& window,
                      int depth);
};

}  // namespace Orrin::Core
