/*
 * Captures pictures from a Linux camera through V4L2 and turns them into portrait BGRA frames.
 * Opening only finds a node that can stream; beginCapture then settles the picture format, maps
 * the driver's buffers into memory and starts the stream. captureFrame depends on that state: it
 * takes one filled buffer, converts it with swscale into a landscape scratch picture, gives the
 * buffer back and turns the picture into the frame. endCapture stops the stream before the
 * mappings go. The descriptor is owned here and is replaced when setBack moves to another device.
 */
#include "platform/V4l2CameraFeed.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/CoreLog.h"
#include "gl/KyPixelData.h"

namespace Orrin::Core {

namespace {

constexpr unsigned kBufferCount = 4;
// The longest single wait for a picture, and so about how long captureFrame can take to notice
// that the feed is stopping.
constexpr int kPollMilliseconds = 200;

// Repeats a call that a signal interrupted, so a -1 from here is a real failure with errno still
// set; captureFrame tells EAGAIN from the rest by it.
int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

// Also decides which formats are accepted: beginCapture refuses a device whose format gives
// AV_PIX_FMT_NONE. A planar format added here needs its plane pointers set in captureFrame too.
AVPixelFormat swsFormat(unsigned fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            return AV_PIX_FMT_YUYV422;
        case V4L2_PIX_FMT_UYVY:
            return AV_PIX_FMT_UYVY422;
        case V4L2_PIX_FMT_NV12:
            return AV_PIX_FMT_NV12;
        case V4L2_PIX_FMT_YUV420:
            return AV_PIX_FMT_YUV420P;
        case V4L2_PIX_FMT_RGB24:
            return AV_PIX_FMT_RGB24;
        case V4L2_PIX_FMT_BGR24:
            return AV_PIX_FMT_BGR24;
        default:
            return AV_PIX_FMT_NONE;
    }
}

}  // namespace

// Returns a descriptor the caller must close, or -1. It is non-blocking, so taking a buffer when
// none is filled fails with EAGAIN instead of hanging.
int V4l2CameraFeed::openCaptureDevice(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    v4l2_capability cap{};
    const unsigned need = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // capabilities covers the whole physical device, device_caps just this node. Where the driver
    // fills device_caps it decides, so a camera's metadata node is not taken for a capture node.
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0 ||
        ((cap.capabilities & V4L2_CAP_DEVICE_CAPS ? cap.device_caps : cap.capabilities) & need) != need) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Probes /dev/video0 to /dev/video63 in number order, skipping gaps; setBack steps through the
// devices in this order.
std::vector<std::string> V4l2CameraFeed::captureDevices() {
    std::vector<std::string> found;
    for (int i = 0; i < 64; ++i) {
        const std::string path = "/dev/video" + std::to_string(i);
        const int fd = openCaptureDevice(path);
        if (fd >= 0) {
            ::close(fd);
            found.push_back(path);
        }
    }
    return found;
}

std::unique_ptr<V4l2CameraFeed> V4l2CameraFeed::openFirst(int width, int height, int frameRate) {
    for (const std::string& path : captureDevices()) {
        if (auto feed = open(path, width, height, frameRate)) {
            return feed;
        }
    }
    return nullptr;
}

std::unique_ptr<V4l2CameraFeed> V4l2CameraFeed::open(const std::string& path, int width, int height, int frameRate) {
    const int fd = openCaptureDevice(path);
    if (fd < 0) {
        WYLogError("CameraFeed: %s is not a video capture device", path.c_str());
        return nullptr;
    }
    return std::unique_ptr<V4l2CameraFeed>(new V4l2CameraFeed(fd, path, width, height, frameRate));
}

V4l2CameraFeed::V4l2CameraFeed(int fd, std::string path, int width, int height, int frameRate)
    : CameraFeed(width, height, frameRate), mFd(fd), mPath(std::move(path)) {}

// The feed stops first because captureFrame uses both the descriptor and the scaler.
V4l2CameraFeed::~V4l2CameraFeed() {
    stop();
    if (mFd >= 0) {
        ::close(mFd);
    }
    sws_freeContext(mScaler);
}

bool V4l2CameraFeed::beginCapture() {
    // The portrait picture is captured landscape and turned.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<unsigned>(height());
    format.fmt.pix.height = static_cast<unsigned>(width());
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // The driver may change the size and format it was asked for and still succeed, so the values
    // it wrote back are checked and kept. A device answering with NV12 instead of YUYV is
    // accepted.
    if (xioctl(mFd, VIDIOC_S_FMT, &format) != 0 || swsFormat(format.fmt.pix.pixelformat) == AV_PIX_FMT_NONE) {
        WYLogWarn("CameraFeed: %s offers no picture format this feed reads", mPath.c_str());
        return false;
    }
    mPixelFormat = format.fmt.pix.pixelformat;
    mCaptureWidth = static_cast<int>(format.fmt.pix.width);
    mCaptureHeight = static_cast<int>(format.fmt.pix.height);
    mBytesPerLine = format.fmt.pix.bytesperline;
    // A rate the device does not offer leaves its own.
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The rate is given as the time per frame: 30 frames a second is 1/30.
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<unsigned>(frameRate());
    xioctl(mFd, VIDIOC_S_PARM, &parm);
    // Buffers come after the format, which determines their size, and before streaming starts, so
    // that the driver has queued buffers to fill.
    if (!mapBuffers()) {
        unmapBuffers();
        return false;
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(mFd, VIDIOC_STREAMON, &type) != 0) {
        WYLogError("CameraFeed: %s does not stream (%s)", mPath.c_str(), std::strerror(errno));
        unmapBuffers();
        return false;
    }
    // Torch off, as a camera starts.
    setTorch(false);
    return true;
}

void V4l2CameraFeed::endCapture() {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(mFd, VIDIOC_STREAMOFF, &type);
    unmapBuffers();
}

bool V4l2CameraFeed::mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(mFd, VIDIOC_REQBUFS, &request) != 0 || request.count == 0) {
        WYLogError("CameraFeed: %s gives no capture buffers", mPath.c_str());
        return false;
    }
    // The driver writes back the count it granted, which may differ from kBufferCount.
    for (unsigned i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (xioctl(mFd, VIDIOC_QUERYBUF, &buffer) != 0) {
            return false;
        }
        void* start = ::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, mFd, buffer.m.offset);
        if (start == MAP_FAILED) {
            return false;
        }
        // Recorded before it is queued, so that unmapBuffers also releases this mapping when
        // queueing fails.
        mBuffers.push_back({start, buffer.length});
        if (xioctl(mFd, VIDIOC_QBUF, &buffer) != 0) {
            return false;
        }
    }
    return true;
}

// Also cleans up after a mapBuffers that failed halfway. The mappings go first, since a driver may
// refuse to free buffers that are still mapped; a request for zero buffers then frees them.
void V4l2CameraFeed::unmapBuffers() {
    for (const Mapping& m : mBuffers) {
        ::munmap(m.start, m.length);
    }
    mBuffers.clear();
    v4l2_requestbuffers release{};
    release.count = 0;
    release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    release.memory = V4L2_MEMORY_MMAP;
    xioctl(mFd, VIDIOC_REQBUFS, &release);
}

std::shared_ptr<KyPixelData> V4l2CameraFeed::captureFrame() {
    v4l2_buffer buffer{};
    for (;;) {
        if (stopping()) {
            return nullptr;
        }
        pollfd p{mFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMilliseconds);
        if (ready < 0 && errno != EINTR) {
            pace();  // a failing device is not spun on
            return nullptr;
        }
        // A timeout or an interrupted poll goes round again, past the stopping check.
        if (ready <= 0) {
            continue;
        }
        buffer = {};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(mFd, VIDIOC_DQBUF, &buffer) == 0) {
            break;
        }
        if (errno != EAGAIN) {
            pace();
            return nullptr;
        }
    }
    std::shared_ptr<KyPixelData> frame = newFrame();
    const int cw = mCaptureWidth;
    const int ch = mCaptureHeight;
    mLandscape.resize(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4 + 256);
    // The context is reused while size and format stay the same and rebuilt when they change. The
    // scaler changes only the pixel format; fitting to the frame's size happens in the turn below.
    mScaler = sws_getCachedContext(mScaler, cw, ch, swsFormat(mPixelFormat), cw, ch, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                   nullptr, nullptr, nullptr);
    bool converted = false;
    if (frame && mScaler && buffer.index < mBuffers.size()) {
        const auto* base = static_cast<const uint8_t*>(mBuffers[buffer.index].start);
        uint8_t* srcPlanes[4] = {const_cast<uint8_t*>(base), nullptr, nullptr, nullptr};
        int srcStrides[4] = {static_cast<int>(mBytesPerLine), 0, 0, 0};
        // The chroma planes follow the luma rows in the same buffer, counted in bytesperline,
        // which may exceed the width. For YUV420 at 640x480 with 640 bytes a line they start at
        // 307200 and 384000.
        if (mPixelFormat == V4L2_PIX_FMT_NV12) {
            srcPlanes[1] = srcPlanes[0] + static_cast<size_t>(mBytesPerLine) * static_cast<size_t>(ch);
            srcStrides[1] = static_cast<int>(mBytesPerLine);
        } else if (mPixelFormat == V4L2_PIX_FMT_YUV420) {
            srcPlanes[1] = srcPlanes[0] + static_cast<size_t>(mBytesPerLine) * static_cast<size_t>(ch);
            srcPlanes[2] = srcPlanes[1] + static_cast<size_t>(mBytesPerLine / 2) * static_cast<size_t>(ch / 2);
            srcStrides[1] = srcStrides[2] = static_cast<int>(mBytesPerLine / 2);
        }
        uint8_t* dst[4] = {mLandscape.data(), nullptr, nullptr, nullptr};
        const int dstStrides[4] = {cw * 4, 0, 0, 0};
        converted = sws_scale(mScaler, srcPlanes, srcStrides, 0, ch, dst, dstStrides) == ch;
    }
    // Given back only after the conversion has read it, as the driver may then overwrite it, and
    // also when the conversion failed, or the driver would run out of buffers to fill.
    xioctl(mFd, VIDIOC_QBUF, &buffer);
    if (!converted) {
        return nullptr;
    }
    // A quarter turn clockwise: the landscape column x becomes the portrait row x, read bottom up.
    // A device whose size differs from the asked one is fitted by nearest pixels.
    auto* out = reinterpret_cast<uint32_t*>(frame->data);
    const auto* in = reinterpret_cast<const uint32_t*>(mLandscape.data());
    const int w = width();
    const int h = height();
    for (int y = 0; y < h; ++y) {
        const int sx = y * cw / h;
        for (int x = 0; x < w; ++x) {
            // For a 640x480 capture and a 720x1280 frame, x = 0 reads row 479 and x = 719 reads
            // row 479 - 479 = 0; likewise y = 1279 reads column 639. Neither index leaves the
            // picture.
            const int sy = (ch - 1) - x * ch / w;
            out[static_cast<size_t>(y) * w + x] = in[static_cast<size_t>(sy) * cw + sx];
        }
    }
    return frame;
}

bool V4l2CameraFeed::setControl(unsigned id, int value) {
    v4l2_control control{};
    control.id = id;
    control.value = value;
    return xioctl(mFd, VIDIOC_S_CTRL, &control) == 0;
}

// True when the device takes at least one of the two settings; both are tried, so a camera with
// fixed focus can still get automatic exposure.
bool V4l2CameraFeed::focusAt(int, int) {
    // V4L2 has no point of interest: the device focuses and exposes automatically over the picture.
    const bool focus = setControl(V4L2_CID_FOCUS_AUTO, 1);
    const bool exposure = setControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_AUTO);
    return focus || exposure;
}

bool V4l2CameraFeed::setTorch(bool on) {
    return setControl(V4L2_CID_FLASH_LED_MODE, on ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE);
}

// Front and back are not told apart: a change moves to the next capture device, wrapping at the
// end. With video0 and video2 present, video2 leads back to video0. False when there is no other
// device.
bool V4l2CameraFeed::setBack(bool back) {
    if (back == mBack) {
        return true;
    }
    const std::vector<std::string> devices = captureDevices();
    std::string next;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i] == mPath) {
            next = devices[(i + 1) % devices.size()];
        }
    }
    if (devices.size() < 2 || next.empty() || next == mPath) {
        return false;
    }
    const bool running = isRunning();
    // Capture must end before mFd is replaced, because the stream and its buffers belong to the
    // old descriptor.
    stop();
    const int fd = openCaptureDevice(next);
    if (fd < 0) {
        return false;
    }
    ::close(mFd);
    mFd = fd;
    mPath = next;
    mBack = back;
    return running ? start(nullptr) : true;
}

}  // namespace Orrin::Core
