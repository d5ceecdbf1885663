/*
 * Turns a media path, or a JSON text describing a sequence of clips, into one set of facts: file
 * type, size and duration, plus sample rate and channels for a sequence. A bare string is sorted
 * by its form: a description goes to probeDescription, which reads the parsed sequence, and
 * anything else to probeFile, which examines the file as video, GIF or still picture. Probing
 * happens during construction, and the parsed sequence is cached in the package, which owns it.
 */
#include "edit/KyMediaFilePackage.h"

#include <cmath>

#include "foundation/FileManager.h"
#include "source/BaseVideoSourceProvider.h"
#include "source/GifSourceProvider.h"
#include "source/ImageLoader.h"
#include "template/JsonUtil.h"

namespace KyEdit {

using Orrin::Core::FileManager;
using Orrin::Core::VideoSequenceData;

namespace {
// ImageLoader's kind for a GIF.
constexpr int kImageTypeGif = 4;
// A still picture plays three seconds by default.
constexpr double kStillDuration = 3.0;

bool parsesAsObject(const std::string& text) {
    rapidjson::Document doc;
    return Orrin::Core::JsonUtil::parse(doc, text.c_str(), text.size()) && doc.IsObject();
}
}  // namespace

KyMediaFilePackage::KyMediaFilePackage(const std::string& path) : KyPackage(KyWYResourceTypeMediaFile) {
    mData.resourcePath = path;
    if (looksLikeDescription(path)) {
        probeDescription();
    } else {
        probeFile(path);
    }
}

// The text is taken as a description without testing its form, so one that does not parse is not
// tried as a file.
KyMediaFilePackage::KyMediaFilePackage(const std::string& description, KyWYVideoSequenceDelegate* delegate)
    : KyPackage(KyWYResourceTypeMediaFile) {
    mData.resourcePath = description;
    mData.videoSequenceDelegate = delegate;
    probeDescription();
}

// Reuses facts gathered earlier, so nothing is probed again; a sequence is still parsed from
// resourcePath when videoSequenceData is first called.
KyMediaFilePackage::KyMediaFilePackage(const KyResourceData& probed) : KyPackage(KyWYResourceTypeMediaFile) {
    mData = probed;
    mData.resourceType = KyWYResourceTypeMediaFile;
}

KyMediaFilePackage::~KyMediaFilePackage() = default;

bool KyMediaFilePackage::looksLikeDescription(const std::string& text) {
    if (text.empty()) return true;
    if (text.front() == '{') return true;
    // Catches a description with white space before its opening brace; the parse keeps a path such
    // as clip{1} from being taken for one.
    return text.back() == '}' && parsesAsObject(text);
}

bool KyMediaFilePackage::rotationSwapsSides(double degrees) {
    if (!std::isfinite(degrees)) return false;
    // Reducing before the cast keeps a huge finite angle within the range of long, and the next
    // line moves negatives into 0 to 359. For -90, r becomes 270 and falls in quarter 3, so the
    // sides swap; 45.9 truncates to 45, stays in quarter 0 and they do not.
    const long whole = static_cast<long>(std::fmod(std::trunc(degrees), 360.0));
    const long r = ((whole % 360) + 360) % 360;
    int quarter = 3;
    if (r <= 45 || r > 315) {
        quarter = 0;
    } else if (r <= 135) {
        quarter = 1;
    } else if (r <= 225) {
        quarter = 2;
    }
    return quarter == 1 || quarter == 3;
}

void KyMediaFilePackage::probeDescription() {
    // Set before the parse, so a text that fails to parse, or whose sequence is not valid, still
    // has the sequence type but gets no size or duration here.
    mData.fileType = KyWYFileTypeVideoSequence;
    VideoSequenceData* sequence = videoSequenceData();
    if (sequence == nullptr || !sequence->isVideoValid()) return;
    mData.width = sequence->width;
    mData.height = sequence->height;
    mData.sampleRate = static_cast<double>(sequence->sampleRate);
    mData.channels = static_cast<int32_t>(sequence->channels);
    mData.duration = sequence->duration();
}

void KyMediaFilePackage::probeFile(const std::string& path) {
    // Regular files only: a folder or a device named by a project is not opened.
    if (!FileManager::isFile(path)) return;
    mData.description = FileManager::getFileName(path, true);
    const int imageType = Orrin::Core::ImageLoader::instance()->getImageType(path);
    if (imageType == 0) {
        mData.fileType = KyWYFileTypeVideo;
        Orrin::Core::VideoSourceMetadata meta = Orrin::Core::BaseVideoSourceProvider::probeVideoFile(path);
        if (!meta.hasVideo) {
            mData.width = 0;
            mData.height = 0;
            // Takes back the video type assigned before the probe: a file that is neither a known
            // picture nor has a video stream ends up with no type.
            mData.fileType = KyWYFileTypeNone;
            return;
        }
        const bool swap = rotationSwapsSides(meta.rotation);
        // Reports the size as displayed: 1920 by 1080 with a rotation of 90 becomes 1080 by 1920.
        mData.width = swap ? meta.height : meta.width;
        mData.height = swap ? meta.width : meta.height;
        const double seconds = meta.getDurationInSeconds();
        mData.duration = std::isfinite(seconds) ? seconds : 0.0;
        return;
    }
    if (imageType == kImageTypeGif) {
        Orrin::Core::GifSourceProvider gif(path, true);
        Orrin::Core::VideoSourceMetadata& meta = gif.getMetadata();
        if (meta.hasMedia()) {
            mData.width = meta.width;
            mData.height = meta.height;
            const double seconds = meta.getDurationInSeconds();
            mData.duration = std::isfinite(seconds) ? seconds : 0.0;
            mData.fileType = KyWYFileTypeGif;
        }
        // A GIF without media stops here with no type set, rather than being tried as a still
        // picture.
        return;
    }
    int width = 0, height = 0;
    // A picture the loader would refuse is no usable media: it is listed with the reason instead of
    // drawing as black.
    if (Orrin::Core::ImageLoader::instance()->getImageInfo(path, width, height) &&
        Orrin::Core::ImageLoader::sizeRefusal(width, height).empty()) {
        mData.width = width;
        mData.height = height;
        mData.duration = kStillDuration;
        mData.fileType = KyWYFileTypeImage;
    }
}

VideoSequenceData* KyMediaFilePackage::videoSequenceData() {
    if (mSequenceParsed) return mSequence.get();
    // Marked before parsing so that a failure is remembered too: later calls return null without
    // parsing again.
    mSequenceParsed = true;
    rapidjson::Document doc;
    if (!Orrin::Core::JsonUtil::parse(doc, mData.resourcePath.c_str(), mData.resourcePath.size()) || !doc.IsObject()) {
        return nullptr;
    }
    auto sequence = std::make_unique<VideoSequenceData>();
    for (auto& m : doc.GetObject()) {
        const std::string name = m.name.GetString();
        const rapidjson::Value& v = m.value;
        if (name == "width") {
            Orrin::Core::JsonUtil::toInt(v, sequence->width, "width");
        } else if (name == "height") {
            Orrin::Core::JsonUtil::toInt(v, sequence->height, "height");
        } else if (name == "fps" && Orrin::Core::JsonUtil::isNumber(v, "fps")) {
            sequence->fps = static_cast<float>(v.GetDouble());
        } else if (name == "rotate") {
            Orrin::Core::JsonUtil::toInt(v, sequence->rotate, "rotate");
        } else if (uint32_t channels = 0;
                   name == "channels" && Orrin::Core::JsonUtil::toUint(v, channels, "channels")) {
            sequence->channels = channels;
        } else if (int64_t rate = 0; name == "sample_rate" && Orrin::Core::JsonUtil::toInt64(v, rate, "sample_rate")) {
            sequence->sampleRate = rate;
        } else if (name == "list" && v.IsArray()) {
            for (const rapidjson::Value& clip : v.GetArray()) {
                // Elements that are not objects are skipped.
                if (!clip.IsObject()) continue;
                VideoSequenceData::VideoData data;
                // A clip without a usable duration or path keeps the defaults of VideoData for it
                // and is still added, so the clips keep their order.
                auto d = clip.FindMember("duration");
                if (d != clip.MemberEnd() && d->value.IsNumber()) data.duration = d->value.GetDouble();
                auto p = clip.FindMember("path");
                if (p != clip.MemberEnd() && p->value.IsString()) data.path = p->value.GetString();
                sequence->list.push_back(std::move(data));
            }
        }
    }
    mSequence = std::move(sequence);
    return mSequence.get();
}

}  // namespace KyEdit
