#include "platform/UserMediaCheck.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "audio/AudioFFmpegReader.h"
#include "foundation/FileManager.h"
#include "platform/VideoSourceProviderPrivate.h"
#include "source/GifDecoder.h"
#include "source/ImageLoader.h"
#include "source/picture/PictureKind.h"
#include "template/AssetConfig.h"
#include "template/Config.h"
#include "template/ReplaceDocument.h"
#include "template/TemplateType.h"

namespace Orrin::Core {

namespace {

// Why a still picture that FFmpeg opened is not drawn (the loader did not read it): a kind the
// loader does not read ("SVG", "AVIF"), or one of its kinds whose header it could not read; empty
// for a video or a sound.
const char* const kNotRead =
    "a picture of a kind that is not read (pictures are read as JPEG, PNG, WebP, TIFF, "
    "BMP, GIF, TGA or JPEG 2000): ";

// The picture kind an ISO file's major brand names ("AVIF", "HEIF"), or empty.
std::string isoPictureKind(const std::string& brand) {
    if (brand == "avif" || brand == "avis") return "AVIF";
    if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "HEIF";
    return {};
}

std::string unreadPictureKind(const AVFormatContext* format) {
    const std::string notRead = kNotRead;
    if (const AVDictionaryEntry* brand = av_dict_get(format->metadata, "major_brand", nullptr, 0);
        brand != nullptr && brand->value != nullptr) {
        if (const std::string kind = isoPictureKind(brand->value); !kind.empty()) return notRead + kind;
    }
    const std::string demuxer =
        format->iformat != nullptr && format->iformat->name != nullptr ? format->iformat->name : "";
    const bool pictureDemuxer = demuxer == "image2" || (demuxer.size() > 5 && demuxer.ends_with("_pipe"));
    if (!pictureDemuxer) return {};
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* codec = format->streams[i]->codecpar;
        if (codec->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        std::string name = codec->codec_id == AV_CODEC_ID_MJPEG ? "jpeg" : avcodec_get_name(codec->codec_id);
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        switch (codec->codec_id) {
            case AV_CODEC_ID_MJPEG:
            case AV_CODEC_ID_PNG:
            case AV_CODEC_ID_WEBP:
            case AV_CODEC_ID_TIFF:
            case AV_CODEC_ID_BMP:
            case AV_CODEC_ID_GIF:
            case AV_CODEC_ID_TARGA:
            case AV_CODEC_ID_JPEG2000:
                return "a " + name + " picture that cannot be read";
            default:
                return notRead + name;
        }
    }
    return notRead + "an unknown kind";
}

// A GIF is drawn by its own animation reader, which decodes every frame only when it is first
// drawn: a file cut short reads its header and frame records well enough and would leave its slot
// empty in a job that succeeds. It is decoded whole here instead, a row at a time with nothing
// kept (a GIF of a thousand frames is checked in the memory of one row); empty when it decodes or
// is no GIF.
std::string undecodableGif(const std::string& path) {
    char magic[6] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(magic, sizeof magic) ||
        (std::memcmp(magic, "GIF87a", 6) != 0 && std::memcmp(magic, "GIF89a", 6) != 0)) {
        return {};
    }
    in.close();
    const GifDecoder decoder(path.c_str(), GifDecoder::ReadCheck);
    return decoder.decodesWhole() ? std::string() : "a GIF that cannot be decoded (cut short or damaged)";
}

// The picture kind a file's first bytes tell.
PictureKind::Kind contentKind(const std::string& path) {
    uint8_t head[32] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return PictureKind::fromContent(head, static_cast<size_t>(in.gcount()));
}

}  // namespace

const char* const UserMediaCheck::kNoVideo = "no video that can be read";

std::string UserMediaCheck::gifProblem(const std::string& path) { return undecodableGif(path); }

std::string UserMediaCheck::problem(const std::string& path) {
    if (std::string why = undecodableGif(path); !why.empty()) return why;
    int width = 0, height = 0;
    if (ImageLoader::instance()->getImageInfo(path, width, height) && width > 0 && height > 0) {
        return ImageLoader::sizeRefusal(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    }
    // A file whose signature is one of the loader's kinds is that picture, whatever FFmpeg would
    // make of it: the loader's reason is the one (a JPEG 2000 of five components), not that
    // nothing read it. (A TGA has no signature: a file that only looks like one is asked of FFmpeg.)
    if (const std::string why = ImageLoader::lastFailure(); !why.empty()) {
        const PictureKind::Kind kind = contentKind(path);
        if (kind != PictureKind::Unknown && kind != PictureKind::Tga)
            return "a picture that cannot be read (" + why + ")";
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
        if (!why.empty()) return why;
        // An AVIF or HEIF picture FFmpeg cannot open (its ISO reader finds no movie in it) is still
        // the picture kind its file type box names.
        char box[12] = {};
        std::ifstream in(path, std::ios::binary);
        if (in.read(box, sizeof box) && std::memcmp(box + 4, "ftyp", 4) == 0) {
            if (const std::string kind = isoPictureKind(std::string(box + 8, 4)); !kind.empty()) return kNotRead + kind;
        }
        return kNoVideo;
    }
    // A still picture of a kind the loader does not read opens as a one-frame video of FFmpeg's
    // picture demuxers (an SVG) or of an ISO file (an AVIF): the loader, not FFmpeg, reads a
    // user's pictures, so such a file is refused as the kind it is instead of drawn as a video.
    // A picture the loader reads is not decoded by FFmpeg here (its decoders' complaints about a
    // file the loader reads well are no one's concern): one picture, one frame, nothing to probe.
    if (std::string refused = unreadPictureKind(format); !refused.empty()) {
        int width = 0, height = 0;
        const bool read = ImageLoader::instance()->getImageInfo(path, width, height);
        avformat_close_input(&format);
        if (read) return {};
        // A kind the loader reads: its reason.
        const std::string why = ImageLoader::lastFailure();
        return why.empty() ? refused : "a picture that cannot be read (" + why + ")";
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

std::string UserMediaCheck::firstUnusableReplacement(const Config& config, const std::vector<std::string>& paths,
                                                     std::string* refused) {
    const auto refuse = [refused](const std::string& file, const std::string& why) {
        if (refused != nullptr) *refused = file;
        return file + ": " + why;
    };
    std::vector<std::string> files = paths;
    for (const ReplaceDocument::Entry& entry : config.replaceDocument().entries()) files.push_back(entry.mainFile);
    for (const std::string& file : files) {
        if (file.empty()) continue;
        std::string why = FileManager::unreadableReason(file);
        if (why.empty()) why = problem(file);
        if (!why.empty()) return refuse(file, why);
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
        if (!why.empty()) return refuse(file, why + " (asset \"" + asset->key + "\" of config.json)");
    }
    // The template's music, when its file is there: a sound that cannot be read would leave the
    // export silent.
    const std::string& music = config.musicFile();
    if (!music.empty() && FileManager::exist(music)) {
        std::string why = FileManager::unreadableReason(music);
        if (why.empty()) {
            const Audio::AudioFFmpegReader reader(music, Audio::SoundPlacement::File);
            if (!reader.valid()) why = reader.refusal();
        }
        if (!why.empty()) return refuse(music, why + " (the template's music)");
    }
    return {};
}

}  // namespace Orrin::Core
