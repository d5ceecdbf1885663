#pragma once
// One audio file to be mixed into a template's sound: where it starts in the template (inPoint),
// how long it sounds (duration; below 0.1 until the template ends), where in the file it starts
// (startTime), the end of a stretch of the file to repeat (endTime; below 0.1 the whole file),
// whether it repeats, its volume, and the mixer track ids the template object made for it.
// Times are seconds.
//
// Threading: a plain value; the host changes it on its own thread, and the template object reads
// it when it next builds its mix.

#include <string>
#include <vector>

#include <kysdk/api/KyExport.h>

class KY_API KyAudioItem {
public:
    explicit KyAudioItem(std::string filePath) : mFilePath(std::move(filePath)) {}

    // The file exists, no time is negative, and a stretch, when given, does not end before it starts.
    bool isVaild() const;

    const std::string& filePath() const { return mFilePath; }
    void setFilePath(const std::string& path) { mFilePath = path; }
    float inPoint() const { return mInPoint; }
    void setInPoint(float seconds) { mInPoint = seconds; }
    float duration() const { return mDuration; }
    void setDuration(float seconds) { mDuration = seconds; }
    float startTime() const { return mStartTime; }
    void setStartTime(float seconds) { mStartTime = seconds; }
    float endTime() const { return mEndTime; }
    void setEndTime(float seconds) { mEndTime = seconds; }
    float volume() const { return mVolume; }
    void setVolume(float volume) { mVolume = volume; }
    bool isLoop() const { return mIsLoop; }
    void setIsLoop(bool loop) { mIsLoop = loop; }
    std::vector<std::string>& audioIds() { return mAudioIds; }
    const std::vector<std::string>& audioIds() const { return mAudioIds; }
    void setAudioIds(std::vector<std::string> ids) { mAudioIds = std::move(ids); }
    std::vector<std::string>& getAudioIds() { return mAudioIds; }

private:
    bool mIsLoop = false;
    float mInPoint = 0.0f;
    float mDuration = 0.0f;
    float mStartTime = 0.0f;
    float mEndTime = 0.0f;
    float mVolume = 1.0f;
    std::string mFilePath;
    std::vector<std::string> mAudioIds;
};
