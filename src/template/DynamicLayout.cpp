#include "template/DynamicLayout.h"

#include <algorithm>
#include <utility>

#include "foundation/CoreLog.h"
#include "foundation/FileManager.h"
#include "foundation/StringUtil.h"

namespace Orrin::Core {

bool DynamicLayout::isVideoPath(const std::string& path) {
    const std::string ext = StringUtil::strToLower(FileManager::suffix(path));
    return ext == "mp4" || ext == "mov" || ext == "m4a" || ext == "m4v" || ext == "avi" || ext == "mkv";
}

std::vector<DynamicLayout::Step> DynamicLayout::plan(const Piece* entrance, const std::vector<Piece>& segments,
                                                     const Piece* exit,
                                                     const std::vector<WyReplaceableAssetInfo>& files, bool adaptVideo,
                                                     const VideoSeconds& videoSeconds) {
    std::vector<Step> steps;
    const int64_t n = static_cast<int64_t>(files.size());

    // Maximal runs of consecutive video files, as (first, last) index.
    std::vector<std::pair<size_t, size_t>> videoRuns;
    if (adaptVideo) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (!isVideoPath(files[i].filePath)) continue;
            if (!videoRuns.empty() && videoRuns.back().second + 1 == i) {
                videoRuns.back().second = i;
            } else {
                videoRuns.emplace_back(i, i);
            }
        }
    }
    // The run that holds file cur reaches the last file a turn of need files would take.
    auto runCovers = [&videoRuns](size_t cur, size_t need) {
        const std::pair<size_t, size_t>* run = nullptr;
        for (const auto& r : videoRuns) {
            if (r.first <= cur) run = &r;
        }
        return run != nullptr && run->second + 1 >= cur + need;
    };

    int64_t cur = entrance ? static_cast<int64_t>(entrance->slots) : 0;
    const int64_t last = n - (exit ? static_cast<int64_t>(exit->slots) : 0);
    if (entrance) {
        Step step;
        step.kind = StepKind::Entrance;
        step.fileCount = entrance->slots;
        steps.push_back(step);
    }

    size_t totalSlots = 0;
    bool anySpreadable = false;
    std::vector<size_t> oneFile;
    for (size_t i = 0; i < segments.size(); ++i) {
        totalSlots += segments[i].slots;
        if (segments[i].slots == 1) oneFile.push_back(i);
        anySpreadable = anySpreadable || (segments[i].slots == 1 && segments[i].spreadable);
    }
    auto place = [&steps](size_t segment, size_t first, size_t count) {
        Step step;
        step.segment = segment;
        step.firstFile = first;
        step.fileCount = count;
        steps.push_back(step);
    };
    // Every turn either takes at least one file or, for a segment without slots, is followed
    // within one round by a turn that does, so the loop ends after about n rounds.
    for (size_t t = 0; totalSlots > 0; ++t) {
        if (cur >= last) {
            if (exit) {
                Step step;
                step.kind = StepKind::Exit;
                step.firstFile = static_cast<size_t>(cur);
                step.fileCount = cur < n ? static_cast<size_t>(n - cur) : 0;
                steps.push_back(step);
            }
            break;
        }
        const size_t index = t % segments.size();
        const size_t need = segments[index].slots;
        const int64_t remaining = last - cur;
        // A spread shows one video file: the files after it go to the following turns.
        if (adaptVideo && need >= 1 && anySpreadable && runCovers(static_cast<size_t>(cur), need) &&
            spread(segments, files[static_cast<size_t>(cur)], static_cast<size_t>(cur), index, videoSeconds, steps)) {
            cur += 1;
            continue;
        }
        if (static_cast<int64_t>(need) <= remaining) {
            place(index, static_cast<size_t>(cur), need);
            cur += static_cast<int64_t>(need);
            continue;
        }
        auto fit = std::find_if(segments.begin(), segments.end(),
                                [remaining](const Piece& p) { return static_cast<int64_t>(p.slots) == remaining; });
        if (fit != segments.end()) {
            place(static_cast<size_t>(fit - segments.begin()), static_cast<size_t>(cur),
                  static_cast<size_t>(remaining));
        } else if (!oneFile.empty()) {
            for (int64_t i = 0; i < remaining; ++i) {
                place(oneFile[static_cast<size_t>(i) % oneFile.size()], static_cast<size_t>(cur + i), 1);
            }
        }
        // Without a fitting segment the remaining files are left without a slot.
        cur = last;
    }
    return steps;
}

bool DynamicLayout::spread(const std::vector<Piece>& segments, const WyReplaceableAssetInfo& file, size_t cur,
                           size_t turn, const VideoSeconds& videoSeconds, std::vector<Step>& steps) {
    // Stretches are taken from the clip start up to the clip end, or from 0 to the file's
    // length; a clip without an end set runs to the file's length.
    double playAt = 0;
    double end = 0;
    if (file.clipEnabled()) {
        playAt = std::max(file.clipStart, 0.0);
        end = file.clipEnd > 0.001 ? file.clipEnd : videoSeconds(file.filePath);
    } else {
        end = videoSeconds(file.filePath);
    }

    const size_t count = segments.size();
    size_t index = turn % count;
    size_t visits = 0;
    size_t pieces = 0;
    bool placed = false;
    while (visits < count || placed) {
        const size_t at = index;
        const Piece& segment = segments[at];
        index = (index + 1) % count;
        ++visits;
        if (segment.slots != 1 || !segment.spreadable) continue;
        Step step;
        step.segment = at;
        step.firstFile = cur;
        step.fileCount = 1;
        step.spread = true;
        step.piece = pieces;
        step.clipStart = playAt;
        steps.push_back(step);
        placed = true;
        // Written so that a length that is not a number (a file that did not open, a rate of 0)
        // uses the video up as well.
        if (!(playAt + segment.spreadSeconds <= end - kSpreadEndMargin)) {
            steps.back().lastPiece = true;
            break;
        }
        const double next = playAt + segment.spreadSeconds + segment.gapSeconds;
        if (!(next > playAt)) {
            WYLogWarn("DynamicLayout: segment %zu does not advance through video %s; spread ended", at,
                      file.filePath.c_str());
            steps.back().lastPiece = true;
            break;
        }
        if (++pieces >= kMaxSpreadPieces) {
            WYLogWarn("DynamicLayout: video %s spread over %zu segments; spread ended", file.filePath.c_str(), pieces);
            steps.back().lastPiece = true;
            break;
        }
        playAt = next;
    }
    return placed;
}

}  // namespace Orrin::Core
