#pragma once
// Plays a video sequence through one platform video provider per clip, at most one open at a
// time. The metadata carries the sequence's size, frame rate, rotation and total duration.
//
// Threading: the render manager's GL thread only; the delegate's calls come from that thread.

#include <map>
#include <string>

#include "source/BaseVideoSourceProvider.h"
#include "source/VideoSequenceData.h"

namespace Orrin::Core {

class VideoSequenceDelegate;

class VideoSequenceProvider : public BaseVideoSourceProvider {
public:
    // context: the platform GL context handed to every clip's provider.
    VideoSequenceProvider(VideoSequenceData data, void* context, VideoSequenceDelegate* delegate);
    ~VideoSequenceProvider() override;

    void setDelegate(VideoSequenceDelegate* delegate) { mDelegate = delegate; }

    bool isValid() override { return mValid; }
    // The clip file now open.
    const std::string& getFilePath() override { return mCurrentPath; }
    bool readNextFrame(RenderRoot* manager) override;
    bool readFrame(RenderRoot* manager, const TimeUnit& time) override;
    bool updateTextureWithCurrentFrameData(RenderRoot* manager, GLTexture* texture) override;
    bool ownTexture() override { return true; }
    unsigned char* getCurrentFrameData() override;
    TimeUnit getCurrentTimeStamp() override;
    ColorFormat outputColorFormat() override { return ColorFormatRGBA; }

    // Sequence start time of each clip -> its path.
    const std::map<double, std::string>& clipStarts() const { return mClipStarts; }

private:
    bool init();
    bool read(RenderRoot* manager, double seconds);
    void closeClip();

    void* mContext = nullptr;
    VideoSequenceData mData;
    bool mValid = false;
    double mLastTime = -1.0;
    std::string mCurrentPath;
    BaseVideoSourceProvider* mCurrent = nullptr;
    std::map<double, std::string> mClipStarts;
    GLTexture mTexture;
    VideoSequenceDelegate* mDelegate = nullptr;
};

}  // namespace Orrin::Core
