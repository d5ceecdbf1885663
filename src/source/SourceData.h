#pragma once
// One record of the frame cache: the decoded frames of one media file (or file set) that every
// source showing the same files shares, with what was probed of the files and the two frame
// providers that decode them (one for worker tasks, one for synchronous loads).
//
// Time keys are signed 64-bit microseconds (seconds x 1,000,000 toward zero; a picture
// sequence's index x 1,000,000): 32-bit keys would run out after 35.8 minutes of video and at
// picture index 2,148.
//
// Threading: owned by its SourceManager. pixelDatas and the frames' contents are guarded by the
// cache's sourceLock; users, needTimes and weight by its weightLock; provider and loading by
// providerLock; syncProvider by syncProviderLock. The probed members are written once, at
// registration on the drawing thread, before any task of the record is queued.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Semaphore.h"
#include "gl/KyPixelData.h"
#include "source/VideoSequenceData.h"
#include "template/ColorFormat.h"

namespace Orrin::Core {

class BaseVideoSourceProvider;
class RotateRenderPass;
class VideoSequenceDelegate;

class SourceData {
public:
    SourceData() = default;
    // Deletes both providers and the rotation pass; frames still held by callers stay valid.
    ~SourceData();
    SourceData(const SourceData&) = delete;
    SourceData& operator=(const SourceData&) = delete;

    // Source keys bound to this record, each mapped to 1.
    std::map<std::string, int32_t> users;
    // 1 video, 2 still image (file or memory), 3 image sequence, 4 GIF, 5 video sequence.
    int32_t fileType = 0;
    // The file list the cache key was made from.
    std::vector<std::string> files;
    // Frames by time key; an entry may be present but not yet loaded (claimed or in decoding).
    std::map<int64_t, std::shared_ptr<KyPixelData>> pixelDatas;
    // Time keys wanted by the last prediction, ascending and unique once grouped.
    std::vector<int64_t> needTimes;
    // Prediction weight; 0 until the first prediction.
    int64_t weight = 0;
    // False when probing failed; such a record never loads.
    bool valid = true;
    // Probed frame size (for rotated videos the unrotated size).
    int32_t width = 0;
    int32_t height = 0;
    float frameRate = 1.0f;
    double duration = 0;
    float pixelAspectRatio = 1.0f;
    // The bytes of an in-memory picture, copied from the source: a worker may still decode them
    // after the source that lent them is gone.
    std::vector<unsigned char> imageData;

    Semaphore providerLock{1};
    Semaphore syncProviderLock{1};
    // A worker task is decoding through provider (video, GIF, video sequence).
    std::atomic<bool> loading{false};
    ColorFormat colorFormat = ColorFormatUnknown;
    BaseVideoSourceProvider* provider = nullptr;
    BaseVideoSourceProvider* syncProvider = nullptr;
    RotateRenderPass* rotatePass = nullptr;
    // A copy of a video sequence's description (a later provider is made from it after the
    // source that registered the record may be gone); the delegate is borrowed.
    std::unique_ptr<VideoSequenceData> videoSequenceData;
    VideoSequenceDelegate* videoSequenceDelegate = nullptr;

    const std::string& firstFile() const;
};

}  // namespace Orrin::Core
