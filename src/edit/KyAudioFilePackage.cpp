#include "edit/KyAudioFilePackage.h"

#include "audio/AudioFFmpegReader.h"
#include "foundation/FileManager.h"

namespace KyEdit {

using Orrin::Core::FileManager;

KyAudioFilePackage::KyAudioFilePackage(const std::string& path) : KyPackage(KyWYResourceTypeAudioFile) {
    // The path stays with an unusable file too, so that what is said of it names it.
    mData.resourcePath = path;
    // Regular files only: a folder or a device named by a project is not opened.
    if (!FileManager::isFile(path)) return;
    mData.description = FileManager::getFileName(path, true);
    // The length of the file as a sound of its own, as an audio track plays it.
    Orrin::Audio::AudioFFmpegReader reader(path, Orrin::Audio::SoundPlacement::File);
    if (!reader.valid() || reader.sampleRate <= 0) return;
    mData.fileType = KyWYFileTypeAudio;
    mData.duration = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;
    mData.sampleRate = reader.sampleRate;
    mData.channels = static_cast<int32_t>(reader.sourceChannels);
}

}  // namespace KyEdit
