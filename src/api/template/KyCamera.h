#pragma once
// The camera of a camera template: the host describes it with a size choice, a frame-rate choice, a
// position and a type, hands it to the template (which takes its size and rate from it) and
// controls the live camera through it once a template player has attached its camera provider.
// Size choice 0, 1, 2 = 480 × 640, 720 × 1280, 1080 × 1920 (portrait; any other choice is
// 720 × 1280); frame-rate choice 0 to 3 = 15, 20, 25, 30 frames per second (any other: 15);
// position 1 = back camera, any other value = front camera; type 1 = a recording takes the
// microphone too.
//
// Where the frames come from: feedSource "" (the default) is the first V4L2 camera, or the test
// pattern when the machine has none; "pattern" the test pattern; a /dev/video* path that device; any
// other path a video file played in a loop.
//
// Threading: the controls may be called from any host thread; they and the player's attach and
// detach are serialised by one mutex, so a control never reaches a provider being deleted. The
// choices are plain values set before the template is made.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/KyGeometry.h>

namespace Orrin::Core {
class CameraSourceProvider;
}

class KY_API KyCamera {
public:
    KyCamera() = default;
    KyCamera(uint32_t sizeChoice, uint32_t rateChoice, uint32_t cameraPosition, uint32_t cameraType = 0)
        : size(sizeChoice), frameRate(rateChoice), position(cameraPosition), type(cameraType) {}
    KyCamera(const KyCamera&) = delete;
    KyCamera& operator=(const KyCamera&) = delete;

    uint32_t size = 0;
    uint32_t frameRate = 0;
    uint32_t position = 0;
    uint32_t type = 0;

    // Width and height of the size choice (720 × 1280 outside the table).
    static void dimensionsFor(uint32_t sizeChoice, int32_t& width, int32_t& height);
    // Frames per second of the rate choice; outside the table, 15 (the lowest rate).
    static float framesPerSecondFor(uint32_t rateChoice);
    std::pair<int32_t, int32_t> getSizeFromCamera() const;
    int32_t getFrameRateFromCamera() const;

    void setFeedSource(const std::string& source);
    std::string feedSource() const;

    // Stores the position and, with a provider attached, switches: back for 1, else front.
    void setPosition(uint32_t cameraPosition);
    // Each does nothing without an attached provider.
    void start();
    void stop();
    // Focus and exposure at a point of the picture; the coordinates are truncated to integers.
    void focusAt(KyPoint point);
    void enableTorch(bool on);
    void videoMirrored(bool mirrored);
    bool hasSourceProvider() const;

private:
    // The template player attaches its provider (not owned) and detaches it (null) before
    // deleting it.
    friend class EngineAccess;
    friend class TemplateSessionContent;
    void setSourceProvider(Orrin::Core::CameraSourceProvider* provider);

    mutable std::mutex mMutex;
    Orrin::Core::CameraSourceProvider* mCameraSource = nullptr;
    std::string mFeedSource;
};
