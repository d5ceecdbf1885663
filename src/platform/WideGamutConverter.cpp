#include "platform/WideGamutConverter.h"

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/mastering_display_metadata.h>
#include <libswscale/swscale.h>
}

namespace Orrin::Core {

namespace {

constexpr double kReferenceWhite = 100.0;  // cd/m2 taken as 1.0 in linear light
constexpr int kCodes = 65536;              // 16-bit R', G', B'
constexpr int kRootSteps = 65536;          // the output coding's table over the square root of [0, 1]

enum class Transfer { Pq, Hlg, Sdr };

Transfer transferOf(const AVFrame* frame) {
    if (frame->color_trc == AVCOL_TRC_SMPTE2084) return Transfer::Pq;
    if (frame->color_trc == AVCOL_TRC_ARIB_STD_B67) return Transfer::Hlg;
    return Transfer::Sdr;
}

// ST 2084's EOTF: a code in [0, 1] to cd/m2 over 10000.
double pqToLinear(double e) {
    const double m1 = 2610.0 / 16384.0, m2 = 2523.0 / 4096.0 * 128.0;
    const double c1 = 3424.0 / 4096.0, c2 = 2413.0 / 4096.0 * 32.0, c3 = 2392.0 / 4096.0 * 32.0;
    if (e <= 0) return 0;
    const double p = std::pow(e, 1.0 / m2);
    return std::pow(std::max(p - c1, 0.0) / std::max(c2 - c3 * p, 1e-30), 1.0 / m1);
}

// HLG's inverse OETF: a code in [0, 1] to scene light in [0, 1].
double hlgToScene(double e) {
    const double a = 0.17883277, b = 1.0 - 4.0 * a, c = 0.5 - a * std::log(4.0 * a);
    if (e <= 0) return 0;
    if (e <= 0.5) return e * e / 3.0;
    return (std::exp((e - c) / a) + b) / 12.0;
}

// SDR video as a BT.1886 display shows it (gamma 2.4, black at 0), and back.
double sdrToLinear(double e) { return e <= 0 ? 0 : std::pow(e, 2.4); }

// Hable's filmic curve ("Uncharted 2").
double hable(double x) {
    const double a = 0.15, b = 0.50, c = 0.10, d = 0.20, e = 0.02, f = 0.30;
    return (x * (x * a + b * c) + d * e) / (x * (x * a + b) + d * f) - e / f;
}

// A code's display light relative to 100 cd/m2 (SDR: relative to its white), per transfer.
struct Tables {
    std::array<std::vector<float>, 3> toLinear;
    // The square root of linear light in [0, 1], in kRootSteps, to the 8-bit code of a BT.1886
    // display (gamma 2.4): a table fine enough near black, where the curve is steepest.
    std::vector<uint8_t> toCode;
};

const Tables& tables() {
    static const Tables made = [] {
        Tables t;
        for (auto& table : t.toLinear) table.resize(kCodes);
        for (int i = 0; i < kCodes; ++i) {
            const double e = static_cast<double>(i) / (kCodes - 1);
            t.toLinear[static_cast<int>(Transfer::Pq)][i] =
                static_cast<float>(pqToLinear(e) * 10000.0 / kReferenceWhite);
            // The OOTF of a 1000 cd/m2 display, system gamma 1.2, on each component (as zimg applies it).
            t.toLinear[static_cast<int>(Transfer::Hlg)][i] =
                static_cast<float>(std::pow(hlgToScene(e), 1.2) * 1000.0 / kReferenceWhite);
            t.toLinear[static_cast<int>(Transfer::Sdr)][i] = static_cast<float>(sdrToLinear(e));
        }
        t.toCode.resize(kRootSteps);
        for (int i = 0; i < kRootSteps; ++i) {
            const double root = static_cast<double>(i) / (kRootSteps - 1);
            const double code = std::pow(root, 2.0 / 2.4) * 255.0;
            t.toCode[i] = static_cast<uint8_t>(std::clamp(std::lround(code), 0L, 255L));
        }
        return t;
    }();
    return made;
}

int swsMatrixOf(const AVFrame* frame) {
    switch (frame->colorspace) {
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        default:
            // Untagged BT.2020 video is coded with BT.2020's matrix.
            return frame->color_primaries == AVCOL_PRI_BT2020 ? SWS_CS_BT2020 : SWS_CS_DEFAULT;
    }
}

}  // namespace

bool WideGamutConverter::converts(const AVFrame* frame) {
    return frame != nullptr && (frame->color_trc == AVCOL_TRC_SMPTE2084 || frame->color_trc == AVCOL_TRC_ARIB_STD_B67 ||
                                frame->color_primaries == AVCOL_PRI_BT2020);
}

double WideGamutConverter::signalPeak(const AVFrame* frame) {
    double peak = 0;
    if (const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        peak = reinterpret_cast<const AVContentLightMetadata*>(sd->data)->MaxCLL / kReferenceWhite;
    }
    if (peak <= 0) {
        if (const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
            const auto* display = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
            if (display->has_luminance) peak = av_q2d(display->max_luminance) / kReferenceWhite;
        }
    }
    return peak > 0 ? peak : 1000.0 / kReferenceWhite;
}

WideGamutConverter::~WideGamutConverter() { sws_freeContext(mScaler); }

bool WideGamutConverter::prepareScaler(const AVFrame* frame, int width, int height) {
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const int key[7] = {frame->width, frame->height, frame->format, width, height, fullRange, swsMatrixOf(frame)};
    if (mScaler != nullptr && std::equal(key, key + 7, mScalerKey)) return true;
    sws_freeContext(mScaler);
    mScaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                             AV_PIX_FMT_RGB48, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                             nullptr);
    if (mScaler == nullptr) return false;
    const int* coefficients = sws_getCoefficients(key[6]);
    sws_setColorspaceDetails(mScaler, coefficients, fullRange, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::copy(key, key + 7, mScalerKey);
    return true;
}

bool WideGamutConverter::convert(const AVFrame* frame, int width, int height, uint8_t* target) {
    if (!prepareScaler(frame, width, height)) return false;
    mRgb.resize(static_cast<size_t>(width) * height * 3 + 64);
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(mRgb.data()), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 6, 0, 0, 0};
    if (sws_scale(mScaler, frame->data, frame->linesize, 0, frame->height, planes, strides) != height) return false;

    const Tables& t = tables();
    const Transfer transfer = transferOf(frame);
    const std::vector<float>& toLinear = t.toLinear[static_cast<int>(transfer)];
    const bool toneMapped = transfer != Transfer::Sdr;
    const double peak = signalPeak(frame);
    const double peakScale = 1.0 / hable(peak);
    // BT.2020 primaries to BT.709's, in linear light.
    const bool widePrimaries = frame->color_primaries == AVCOL_PRI_BT2020;
    static const double kToBt709[9] = {1.660491,  -0.587641, -0.072850, -0.124550, 1.132900,
                                       -0.008349, -0.018151, -0.100579, 1.118730};
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const uint16_t* in = &mRgb[i * 3];
        // RGB48 is in the machine's byte order (AV_PIX_FMT_RGB48 is its native alias).
        double r = toLinear[in[0]], g = toLinear[in[1]], b = toLinear[in[2]];
        if (widePrimaries) {
            const double r709 = kToBt709[0] * r + kToBt709[1] * g + kToBt709[2] * b;
            const double g709 = kToBt709[3] * r + kToBt709[4] * g + kToBt709[5] * b;
            const double b709 = kToBt709[6] * r + kToBt709[7] * g + kToBt709[8] * b;
            r = r709;
            g = g709;
            b = b709;
        }
        if (toneMapped) {
            const double signal = std::max({r, g, b, 1e-6});
            const double ratio = hable(signal) * peakScale / signal;
            r *= ratio;
            g *= ratio;
            b *= ratio;
        }
        uint8_t* out = target + i * 4;
        const auto code = [&](double l) {
            return t.toCode[static_cast<size_t>(std::lround(std::sqrt(std::clamp(l, 0.0, 1.0)) * (kRootSteps - 1)))];
        };
        out[0] = code(b);
        out[1] = code(g);
        out[2] = code(r);
        out[3] = 255;
    }
    return true;
}

}  // namespace Orrin::Core
