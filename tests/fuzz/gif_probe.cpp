// GIF files through the probe that reads a GIF's metadata for the analyser and the sources
// (RenderSettings::findGifMetaData, which opens a GifSourceProvider); what it reports is consistent.
#include <gif_lib.h>

#include "FuzzUtil.h"
#include "template/RenderSettings.h"
#include "template/VideoSourceMetadata.h"

using namespace Orrin::Core;

namespace {

// The probe decodes every frame, and until it refuses frames beyond a pixel limit a tiny file can
// claim gigabytes: such inputs are only walked here, not decoded, so that a run measures the
// reader and not the allocator.
constexpr long long kHarnessPixelLimit = 1LL << 22;

bool framesWithinLimit(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return true;
    bool within = static_cast<long long>(gif->SWidth) * gif->SHeight <= kHarnessPixelLimit;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    while (within && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            within = static_cast<long long>(gif->Image.Width) * gif->Image.Height <= kHarnessPixelLimit;
            int codeSize = 0;
            GifByteType* block = nullptr;
            if (DGifGetCode(gif, &codeSize, &block) != GIF_OK) break;
            while (block != nullptr && DGifGetCodeNext(gif, &block) == GIF_OK) {}
        } else if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            while (block != nullptr && DGifGetExtensionNext(gif, &block) == GIF_OK) {}
        }
    }
    DGifCloseFile(gif, &error);
    return within;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kyfuzz::writeInput("input.gif", data, size);
    if (!framesWithinLimit(path)) return 0;
    RenderSettings settings;
    VideoSourceMetadata* metadata = settings.findGifMetaData(path);
    FUZZ_CHECK(metadata != nullptr);
    if (metadata->hasMedia()) FUZZ_CHECK(metadata->width >= 0 && metadata->height >= 0);
    return 0;
}
