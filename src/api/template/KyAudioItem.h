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

#include "api/KyExport.h"

class KY_API KyAudioItem {
public:
    explicit KyAudioItem(std::string filePath) : m_filePath(std::move(filePath)) {}

    // The file exists, no time is negative, and a stretch, when given, does not end before it starts.
    bool isVaild() const;

    const std::string& filePath() const { return m_filePath; }
    void setFilePath(const std::string& path) { m_filePath = path; }
    float inPoint() const { return m_inPoint; }
    void setInPoint(float seconds) { m_inPoint = seconds; }
    float duration() const { return m_duration; }
    void setDuration(float seconds) { m_duration = seconds; }
    float startTime() const { return m_startTime; }
    void setStartTime(float seconds) { m_startTime = seconds; }
    float endTime() const { return m_endTime; }
    void setEndTime(float seconds) { m_endTime = seconds; }
    float volume() const { return m_volume; }
    void setVolume(float volume) { m_volume = volume; }
    bool isLoop() const { return m_isLoop; }
    void setIsLoop(bool loop) { m_isLoop = loop; }
    std::vector<std::string>& audioIds() { return m_audioIds; }
    const std::vector<std::string>& audioIds() const { return m_audioIds; }
    void setAudioIds(std::vector<std::string> ids) { m_audioIds = std::move(ids); }
    std::vector<std::string>& getAudioIds() { return m_audioIds; }

private:
    bool m_isLoop = false;
    float m_inPoint = 0.0f;
    float m_duration = 0.0f;
    float m_startTime = 0.0f;
    float m_endTime = 0.0f;
    float m_volume = 1.0f;
    std::string m_filePath;
    std::vector<std::string> m_audioIds;
};
