#include "edit/KyAudioFilePackage.h"

#include "audio/AudioFFmpegReader.h"
#include "foundation/FileManager.h"

namespace KyEdit {

using Orrin::Core::FileManager;

KyAudioFilePackage::KyAudioFilePackage(const std::string& path) : KyPackage(KyWYResourceTypeAudioFile) {
    // Regular files only: a folder or a device named by a project is not opened.
    if (!FileManager::isFile(path)) return;
    mData.description = FileManager::getFileName(path, true);
    Orrin::Audio::AudioFFmpegReader reader(path);
    if (!reader.valid() || reader.sampleRate <= 0) return;
    mData.resourcePath = path;
    mData.fileType = KyWYFileTypeAudio;
    mData.duration = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
    mData.sampleRate = reader.sampleRate;
    mData.channels = static_cast<int32_t>(reader.numChannels);
}

}  // namespace KyEdit
