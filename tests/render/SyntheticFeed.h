/*
 * Builds one RGBA picture in the constructor and then serves it unchanged, either uploaded into a
 * caller's GL texture or copied into a heap block. The two reading calls decode nothing and report
 * success; readFrame also counts, so a test can tell how often a frame was asked for by time. Only
 * the texture path touches GL and needs a current context.
 */
#pragma once
// A live frame provider made of plain memory, as a host's camera would feed one: every frame is
// the same picture, the left half one colour and the right half another, so that a picture of it
// reads the same whatever the row order.

#include <GLES3/gl3.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "source/BaseVideoSourceProvider.h"

namespace kytest {

class SyntheticFeed : public Orrin::Core::BaseVideoSourceProvider {
public:
    SyntheticFeed(int width, int height, uint32_t left, uint32_t right) : mWidth(width), mHeight(height) {
        mMetadata.hasVideo = true;
        mMetadata.width = width;
        mMetadata.height = height;
        mMetadata.frameRate = 25.0;
        mMetadata.colorFormat = Orrin::Core::ColorFormatRGBA;
        mPixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The division rounds down, so an odd width gives its middle column to the right
                // half: width 5 puts columns 0 and 1 left, 2 to 4 right.
                const uint32_t c = x < width / 2 ? left : right;  // 0xRRGGBBAA
                uint8_t* p = &mPixels[(static_cast<size_t>(y) * width + x) * 4];
                // Shifting keeps the byte order R, G, B, A on any machine: 0x336699FF is stored as
                // 33 66 99 FF.
                p[0] = c >> 24;
                p[1] = (c >> 16) & 0xFF;
                p[2] = (c >> 8) & 0xFF;
                p[3] = c & 0xFF;
            }
        }
    }

    bool isValid() override { return true; }
    const std::string& getFilePath() override { return mPath; }
    bool readNextFrame(Orrin::Core::RenderRoot*) override { return true; }
    bool readFrame(Orrin::Core::RenderRoot*, const Orrin::Core::TimeUnit&) override {
        ++framesRead;
        return true;
    }
    bool updateTextureWithCurrentFrameData(Orrin::Core::RenderRoot*, Orrin::Core::GLTexture* texture) override {
        if (texture == nullptr) return false;
        // A texture that already has an id is left alone, as the pixels never change after
        // construction.
        if (texture->id == 0) {
            glGenTextures(1, &texture->id);
            glBindTexture(GL_TEXTURE_2D, texture->id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, mWidth, mHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, mPixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        texture->flip = false;
        return true;
    }
    unsigned char* getCurrentFrameData() override {
        // The receiver owns this block and must release it with free.
        auto* copy = static_cast<unsigned char*>(std::malloc(mPixels.size()));
        if (copy != nullptr) std::memcpy(copy, mPixels.data(), mPixels.size());
        return copy;
    }
    Orrin::Core::ColorFormat outputColorFormat() override { return Orrin::Core::ColorFormatRGBA; }

    std::atomic<int> framesRead{0};

private:
    int mWidth;
    int mHeight;
    std::vector<uint8_t> mPixels;
    std::string mPath;
};

}  // namespace kytest
