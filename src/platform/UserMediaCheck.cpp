#include "platform/UserMediaCheck.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdint>

#include "audio/AudioFFmpegReader.h"
#include "foundation/FileManager.h"
#include "platform/VideoSourceProviderPrivate.h"
#include "source/ImageLoader.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/ReplaceDocument.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

const char* const UserMediaCheck::kNoVideo = "no video that can be read";

std::string UserMediaCheck::problem(const std::string& path) {
    int width = 0, height = 0;
    if (ImageLoader::instance()->getImageInfo(path, width, height) && width > 0 && height > 0) {
        return ImageLoader::sizeRefusal(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    }
    const std::string why = videoProblem(path);
    return why == kNoVideo ? "neither a picture nor a video that can be read" : why;
}

std::string UserMediaCheck::videoProblem(const std::string& path) {
    // Opened as the SDK opens a user's media: the WAV chunk check first (a chunk claiming more
    // than the file would cost FFmpeg that much memory to open), then only local files of the
    // containers the SDK reads.
    AVFormatContext* format = nullptr;
    std::string why;
    if (!VideoSourceProviderPrivate::openUserMedia(path, &format, &why)) {
        return why.empty() ? kNoVideo : why;
    }
    bool video = false;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            // The cover picture of an audio file is one still frame, not a video to play.
            const AVStream* stream = format->streams[i];
            const AVCodecParameters* codec = stream->codecpar;
            if (codec->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
                codec->width > 0 && codec->height > 0) {
                video = true;
            }
        }
    }
    avformat_close_input(&format);
    return video ? std::string() : kNoVideo;
}

std::string UserMediaCheck::firstUnusableReplacement(const Config& config, const std::vector<std::string>& paths) {
    std::vector<std::string> files = paths;
    for (const ReplaceDocument::Entry& entry : config.replaceDocument().entries()) files.push_back(entry.mainFile);
    for (const std::string& file : files) {
        if (file.empty()) continue;
        std::string why = FileManager::unreadableReason(file);
        if (why.empty()) why = problem(file);
        if (!why.empty()) return file + ": " + why;
    }
    // The template's own files. A dynamic template's slots take only the user's files; a normal
    // template's slot i is filled by the i-th path given or the i-th entry of its document (one
    // with "replaces" may fill it by its elements, so its placeholder is left unchecked).
    const std::vector<ReplaceDocument::Entry>& entries = config.replaceDocument().entries();
    size_t slot = 0;
    for (const AssetConfig* asset : config.getAssets()) {
        if (asset == nullptr) continue;
        // Text slots count among the slots too.
        const size_t index = asset->replaceable ? slot++ : 0;
        if (asset->type != 1 || asset->replaced || asset->num > 1 || asset->name.empty()) continue;
        if (asset->replaceable) {
            if ((config.templateType() & TemplateDynamic) != 0) continue;
            if (index < paths.size() && !paths[index].empty()) continue;
            if (index < entries.size() && (!entries[index].mainFile.empty() || entries[index].hasReplaces)) continue;
        }
        const std::string file = config.assetFile(asset->name);
        if (file.empty() || !FileManager::exist(file)) continue;
        std::string why = FileManager::unreadableReason(file);
        if (why.empty()) why = problem(file);
        if (!why.empty()) return file + ": " + why + " (asset \"" + asset->key + "\" of config.json)";
    }
    // The template's music, when its file is there: a sound that cannot be read would leave the
    // export silent.
    const std::string& music = config.musicFile();
    if (!music.empty() && FileManager::exist(music)) {
        std::string why = FileManager::unreadableReason(music);
        if (why.empty() && !Audio::AudioFFmpegReader(music).valid()) why = Audio::AudioFFmpegReader::refusal(music);
        if (!why.empty()) return music + ": " + why + " (the template's music)";
    }
    return {};
}

}  // namespace Orrin::Core
