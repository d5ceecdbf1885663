#pragma once
// The order in which a dynamic template's pieces take the user's files: the entrance first, then
// the segments in turn, each taking as many files as it has slots; a tail shorter than the segment
// whose turn it is goes to the first segment with exactly that many slots, or else one file at a
// time to the one-file segments in turn (files no segment can take are left out); then the exit.
// With video adaptation, a video file that opens a run of video files long enough for the segment
// whose turn it is can instead be spread over copies of the one-file segments, each copy showing
// the next stretch of the same video; the files after it take the following turns.
//
// One plan serves both the template analyser (which sums the lengths of the steps) and the render
// context's assembly (which places a copy per step), so that the two agree on every file list.
// Each fills in the pieces from what it has read: the analyser from the JSON text, the assembly
// from the loaded compositions.
//
// Threading: no state; any thread. Only the video-length callback may block (it may open files).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "template/WyReplaceableAssetInfo.h"

namespace Orrin::Core {

class DynamicLayout {
public:
    // One entrance, segment or exit as the layout sees it.
    struct Piece {
        size_t slots = 0;  // user files one copy takes
        // Seconds of frames at the piece's own rate before a copy starts after the previous
        // piece (negative: an overlap); spread stretches skip that much video as well.
        double gapSeconds = 0;
        // A one-file segment whose source composition has a layer that takes the user's media
        // can show a stretch of a spread video: spreadSeconds long.
        bool spreadable = false;
        double spreadSeconds = 0;
    };

    enum class StepKind { Entrance, Segment, Exit };

    struct Step {
        StepKind kind = StepKind::Segment;
        size_t segment = 0;    // Segment steps: the index of the segment placed
        size_t firstFile = 0;  // the first user file the step takes
        // The files it takes from firstFile on. The entrance asks for all its slots even when the
        // list is shorter (it then keeps its own media); the exit gets the files left.
        size_t fileCount = 0;
        // Spread steps show one stretch of the video firstFile (fileCount 1).
        bool spread = false;
        size_t piece = 0;        // 0 for the first stretch of the video
        double clipStart = 0;    // where the stretch starts in the video, seconds
        bool lastPiece = false;  // the stretch that uses the video up: it must not loop
    };

    // A video's length in seconds (the file is probed; 0 or not a number when it cannot be read).
    using VideoSeconds = std::function<double(const std::string& path)>;

    // A spread video is used up when less than this many seconds of it would remain.
    static constexpr double kSpreadEndMargin = 0.2;
    // The most segments one video is spread over.
    static constexpr size_t kMaxSpreadPieces = 100000;

    // Files that count as video for spreading, by extension in any case.
    static bool isVideoPath(const std::string& path);

    // The steps for files in order. An entrance or exit that is null is not placed; without
    // segments, or when no segment has a slot, nothing but the entrance is placed.
    static std::vector<Step> plan(const Piece* entrance, const std::vector<Piece>& segments, const Piece* exit,
                                  const std::vector<WyReplaceableAssetInfo>& files, bool adaptVideo,
                                  const VideoSeconds& videoSeconds);

private:
    // Appends the stretches of video files[cur] over the spreadable segments from index turn on;
    // false (nothing appended) when no segment can show one.
    static bool spread(const std::vector<Piece>& segments, const WyReplaceableAssetInfo& file, size_t cur, size_t turn,
                       const VideoSeconds& videoSeconds, std::vector<Step>& steps);
};

}  // namespace Orrin::Core
