#pragma once
// Converts decoded frames of BT.2020 video to the BT.709 SDR pictures the engine draws, as packed
// B, G, R, A rows scaled to the size drawn: HLG (ARIB STD-B67) and PQ (SMPTE ST 2084) video, what
// phones record by default, is taken to linear light (100 cd/m2 as 1.0; HLG through the OOTF of a
// 1000 cd/m2 display, gamma 1.2 on each component), its primaries to BT.709, tone-mapped with Hable's filmic curve
// applied to the brightest component (the hue kept; the peak from the frame's content light level
// or mastering display, else 1000 cd/m2), and coded for a BT.1886 display (gamma 2.4); BT.2020 SDR
// video (read as a BT.1886 display shows it) has only its primaries converted. FFmpeg's zscale and tonemap filters with the same operator give
// the same picture. Other frames never come here: BT.709 video keeps its swscale path.
//
// Threading: one thread at a time.

#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace Orrin::Core {

class WideGamutConverter {
public:
    // Frames that are converted here: BT.2020 primaries, or an HLG or PQ transfer.
    static bool converts(const AVFrame* frame);
    // The peak of a frame's signal relative to 100 cd/m2, as FFmpeg's tonemap filter takes it.
    static double signalPeak(const AVFrame* frame);

    WideGamutConverter() = default;
    ~WideGamutConverter();
    WideGamutConverter(const WideGamutConverter&) = delete;
    WideGamutConverter& operator=(const WideGamutConverter&) = delete;

    // The frame scaled to width x height into target (width * 4 bytes a row, opaque); false when
    // swscale cannot read it.
    bool convert(const AVFrame* frame, int width, int height, uint8_t* target);

private:
    bool prepareScaler(const AVFrame* frame, int width, int height);

    SwsContext* mScaler = nullptr;  // the frame to 16-bit R', G', B' at the size drawn
    int mScalerKey[7] = {};         // what mScaler was made for
    std::vector<uint16_t> mRgb;
};

}  // namespace Orrin::Core
