/*
 * Searches and times the layers of a composition tree by recursion through nested compositions.
 * The key searches share dig(), while range() carries a window of root time downwards, narrowing
 * it at each layer. Source times take another route: generateSourceTime hands over to each layer,
 * whose source may call back in for a nested composition. Results are appended to the caller's
 * containers, which are not cleared first.
 */
#include "comp/CompTreeQuery.h"

#include <algorithm>
#include <cmath>

#include "comp/RenderAVLayer.h"
#include "comp/RenderComp.h"
#include "comp/RenderEffect.h"
#include "comp/RenderLayer.h"
#include "comp/SourceTimeProvider.h"
#include "source/AVSource.h"
#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

namespace {

constexpr double kShortestSpan = 0.01;

bool matches(const std::string& uiKey, const std::string& key, bool prefix) {
    if (!prefix) return uiKey == key;
    return uiKey.size() >= key.size() && uiKey.compare(0, key.size(), key) == 0;
}

// Nesting depth of the source-time walk on this thread: nested compositions are entered through
// their sources (AVSource::generateSourceTime), so the depth cannot travel as an argument.
thread_local int sourceTimeDepth = 0;

}  // namespace

RenderComp* CompTreeQuery::nestedComp(RenderLayer* layer) {
    if ((layer->layerType() & RenderLayer::kTypeAV) == 0) return nullptr;
    auto* av = dynamic_cast<RenderAVLayer*>(layer);
    AVSource* source = av != nullptr ? av->avSource() : nullptr;
    // Sources of other kinds end the descent here, so the recursive walks treat their layers as
    // leaves.
    if (source == nullptr || source->sourceType() != AVSource::SourceTypeComp) return nullptr;
    return source->sourceComp();
}

RenderLayer* CompTreeQuery::getLayerByUIKey(RenderComp* comp, const std::string& key) {
    // An empty key is refused because it would otherwise match the first layer that has no UI key.
    if (comp == nullptr || key.empty()) return nullptr;
    for (RenderLayer* layer : comp->layers()) {
        if (layer->uiKey() == key) return layer;
    }
    return nullptr;
}

void CompTreeQuery::digLayersByUIKey(RenderComp* comp, const std::string& key, std::vector<RenderLayer*>& out) {
    if (key.empty()) return;
    dig(comp, key, false, out, 0);
}

void CompTreeQuery::getLayersWithUIKeyStartWith(RenderComp* comp, const std::string& prefix,
                                                std::vector<RenderLayer*>& out) {
    // Every string begins with the empty prefix, so without this check all layers would be
    // returned.
    if (comp == nullptr || prefix.empty()) return;
    for (RenderLayer* layer : comp->layers()) {
        if (matches(layer->uiKey(), prefix, true)) out.push_back(layer);
    }
}

void CompTreeQuery::digLayersWithUIKeyStartWith(RenderComp* comp, const std::string& prefix,
                                                std::vector<RenderLayer*>& out) {
    if (prefix.empty()) return;
    dig(comp, prefix, true, out, 0);
}

void CompTreeQuery::dig(RenderComp* comp, const std::string& key, bool prefix, std::vector<RenderLayer*>& out,
                        int depth) {
    // The depth limit is what ends the recursion when compositions contain each other.
    if (comp == nullptr || depth >= kMaxDepth) return;
    for (RenderLayer* layer : comp->layers()) {
        if (matches(layer->uiKey(), key, prefix)) out.push_back(layer);
        if (RenderComp* nested = nestedComp(layer)) dig(nested, key, prefix, out, depth + 1);
    }
}

void CompTreeQuery::sourceTimeRange(RenderComp* comp, std::map<std::string, std::vector<TimeData>>& spans,
                                    const TimeData& window) {
    range(comp, spans, window, 0);
}

void CompTreeQuery::range(RenderComp* comp, std::map<std::string, std::vector<TimeData>>& spans, const TimeData& window,
                          int depth) {
    if (comp == nullptr || depth >= kMaxDepth) return;
    // Root time of this composition's time 0.
    const double shift = window.start - window.offset;
    for (RenderLayer* layer : comp->layers()) {
        if ((layer->layerType() & RenderLayer::kTypeAV) == 0) continue;
        const double s = layer->layerStartTime().seconds();
        const double i = layer->layerInPoint().seconds();
        const double d = layer->layerDuration().seconds();
        TimeData span;
        // The in-point and duration are clipped to the parent's window. With shift 8, window 10 to
        // 20, in-point 3, duration 4 and start time 1, the span is 11 to 15 and its offset is 11 -
        // (1 + 8) = 2. One level down, the shift becomes 11 - 2 = 9, the root time of the nested
        // composition's zero.
        span.start = std::max(i + shift, window.start);
        span.end = std::min(i + d + shift, window.end);
        span.offset = span.start - (s + shift);
        auto* av = dynamic_cast<RenderAVLayer*>(layer);
        AVSource* source = av != nullptr ? av->avSource() : nullptr;
        // Written as a negated comparison so that a NaN length is dropped too.
        if (source == nullptr || !(span.end - span.start > kShortestSpan)) continue;
        const WyReplaceableAssetInfo& attribute = source->sourceExtraAttribute();
        span.clipStart = attribute.clipStart;
        span.clipEnd = attribute.clipEnd;
        span.loop = attribute.loopEnabled();
        // The tolerance accepts rounding in the stretch: 1.0000005 still counts as unstretched.
        const bool plain = layer->getTimeRemapper() == nullptr && std::fabs(layer->stretch() - 1.0) <= 1e-6;
        span.volume = plain ? attribute.volume : 0.0f;
        // A nested composition gets a span under its own source key as well, added before those of
        // its layers.
        spans[source->key()].push_back(span);
        if (RenderComp* nested = nestedComp(layer)) range(nested, spans, span, depth + 1);
    }
}

void CompTreeQuery::generateSourceTime(RenderComp* comp, const TimeUnit& time,
                                       std::map<std::string, std::vector<double>>& needed) {
    if (comp == nullptr || sourceTimeDepth >= kMaxDepth) return;
    // Every path out after this point must decrement the counter, or later walks on this thread
    // would reach the limit too soon.
    ++sourceTimeDepth;
    // A provider answers for the whole composition, so its layers are not visited.
    if (SourceTimeProvider* provider = comp->sourceTimeProvider()) {
        provider->generateSourceTime(time, needed);
        --sourceTimeDepth;
        return;
    }
    for (RenderLayer* layer : comp->layers()) {
        if (!layer->enabled() || !layer->visibleAt(time) || !layer->layerHasContent() ||
            (layer->layerType() & RenderLayer::kTypeAV) == 0) {
            continue;
        }
        if (auto* av = dynamic_cast<RenderAVLayer*>(layer)) av->generateSourceTime(time, needed);
    }
    --sourceTimeDepth;
}

}  // namespace Orrin::Core
