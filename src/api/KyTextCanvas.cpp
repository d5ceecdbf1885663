/*
 * Offers two separate ways to draw text. A canvas object forwards each property to its
 * KyTextCanvasInside and keeps a copy for the getter, so values that the inner canvas changes or
 * reads from a description do not show up in the getters. The static drawImage uses no canvas: it
 * has TextBuilder render a description and repacks the resulting pixel words into the byte layout
 * of KyImage.
 */
#include "api/KyTextCanvas.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include "foundation/math/Color.h"
#include "foundation/math/Vec2.h"
#include "foundation/math/Vec4.h"
#include "platform/KyTextCanvasInside.h"
#include "template/JsonUtil.h"
#include "text/TextBuilder.h"
#include "text/TextRaster.h"

using Orrin::Core::KyTextCanvasInside;

namespace {

Orrin::Core::Color toColor(const KyColor& c) {
    return {static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
            static_cast<float>(c.alpha)};
}

}  // namespace

KyTextCanvas::KyTextCanvas() : mCanvas(std::make_unique<KyTextCanvasInside>()) {}

KyTextCanvas::KyTextCanvas(const std::string& descriptionJson) {
    rapidjson::Document doc;
    // mCanvas has to be set on this path too, because the other methods use it without a null
    // check.
    if (!Orrin::Core::JsonUtil::parse(doc, descriptionJson.c_str(), descriptionJson.size()) || !doc.IsObject()) {
        mCanvas = std::make_unique<KyTextCanvasInside>();
        return;
    }
    mCanvas = std::make_unique<KyTextCanvasInside>(doc);
}

KyTextCanvas::~KyTextCanvas() = default;

void KyTextCanvas::setArea(const KyRect& area) {
    mArea = area;
    // A negative size means the rectangle extends left or up from its origin: x 100 with width -40
    // becomes x 60 with width 40. Only the inner canvas gets this form; area() returns the
    // rectangle as it was given.
    const double x = std::min(area.x, area.x + area.width);
    const double y = std::min(area.y, area.y + area.height);
    mCanvas->setTextArea(Orrin::Core::Vec4(static_cast<float>(x), static_cast<float>(y),
                                           static_cast<float>(std::abs(area.width)),
                                           static_cast<float>(std::abs(area.height))));
}

void KyTextCanvas::setCanvasSize(const KySize& size) {
    mCanvasSize = size;
    mCanvas->setCanvasSize(Orrin::Core::Vec2(static_cast<float>(size.width), static_cast<float>(size.height)));
}

void KyTextCanvas::setFontSize(int size) {
    mFontSize = size;
    mCanvas->setFontSize(size);
}

bool KyTextCanvas::setFont(const std::string& font) {
    // Stored before the result is known, so font() returns the requested name even when this
    // returns false.
    mFont = font;
    return mCanvas->setFont(font);
}

void KyTextCanvas::setFillColor(const KyColor& color) {
    mFillColor = color;
    mCanvas->setFillColor(toColor(color));
}

void KyTextCanvas::setStrokeColor(const KyColor& color) {
    mStrokeColor = color;
    mCanvas->setStrokeColor(toColor(color));
}

void KyTextCanvas::setStrokeWidth(int width) {
    mStrokeWidth = width;
    mCanvas->setStrokeWidth(width);
}

void KyTextCanvas::setContent(const std::string& content) {
    mContent = content;
    mCanvas->setContent(content);
}

void KyTextCanvas::setAlignment(uint32_t alignment) {
    mAlignment = alignment;
    mCanvas->setAlignment(static_cast<int>(alignment));
}

void KyTextCanvas::setLineBreak(uint32_t lineBreak) {
    mLineBreak = lineBreak;
    mCanvas->setLineBreak(static_cast<int>(lineBreak));
}

void KyTextCanvas::adjustSize() { mCanvas->adjustSize(); }

bool KyTextCanvas::saveToPath(const std::string& path) { return mCanvas->saveToPath(path); }

std::shared_ptr<KyImage> KyTextCanvas::drawImage(const std::string& descriptionJson, const std::string& fontPath,
                                                 KyPoint* offset) {
    Orrin::Core::Vec2 anchor;
    std::unique_ptr<Orrin::Core::TextBuilder::ImageDataS> data(
        Orrin::Core::TextBuilder::drawImage(descriptionJson, fontPath, &anchor, true));
    if (!data || !data->isValid() || data->width == 0 || data->height == 0) return nullptr;
    // Rows may be padded, so the source stride is counted in 4-byte words apart from the width.
    // The next check keeps the copy loop inside the buffer: a row must hold at least width words,
    // and the buffer height full rows.
    const size_t rowWords = data->bytesPerRow / 4;
    if (rowWords < data->width || data->pixels.size() < rowWords * data->height) return nullptr;
    // Written only after the last check, so a null result leaves the caller's offset as it was.
    if (offset != nullptr) *offset = {anchor.x, anchor.y};
    auto image = std::make_shared<KyImage>();
    image->width = static_cast<int>(data->width);
    image->height = static_cast<int>(data->height);
    // KyImage promises straight alpha, so the colours are divided out here, in the renderer's own
    // buffer, before they are copied.
    Orrin::Core::TextRaster::unpremultiply(data->pixels);
    image->rgba.resize(static_cast<size_t>(data->width) * data->height * 4);
    for (uint32_t y = 0; y < data->height; ++y) {
        for (uint32_t x = 0; x < data->width; ++x) {
            // The source index steps by rowWords and the target by width, which drops the padding.
            // With width 3 and 16 bytes per row, the pixel at x 1, y 2 is read from word 9 and
            // written from byte 28.
            const uint32_t p = data->pixels[y * rowWords + x];
            uint8_t* o = &image->rgba[(static_cast<size_t>(y) * data->width + x) * 4];
            // The word holds alpha in its top byte, then red, green and blue: 0x80102030 becomes
            // the bytes 10, 20, 30, 80 (hex). Shifting instead of copying memory keeps this
            // independent of the machine's byte order.
            o[0] = static_cast<uint8_t>(p >> 16);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p);
            o[3] = static_cast<uint8_t>(p >> 24);
        }
    }
    return image;
}
