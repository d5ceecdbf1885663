#pragma once
// The text of a text layer changing at given frames (the layer's "document" member): a stepped
// track of texts, owned by the text source and not by an animator. A user's own text replaces
// the track for the whole layer.
//
// Threading: no locks; prepared and read on the thread that draws the text.

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <string>

#include "text/BaseAnimation.h"

namespace Orrin::Core {

class AnimateDocument : public BaseAnimation {
public:
    // obj: {"value": [{"index": first frame, "value": text}, ...]}.
    explicit AnimateDocument(const rapidjson::Value& obj);

    // The text of the entry with the largest index not above frame (the first entry before all).
    void prepareForFrame(int64_t frame) override;
    // The whole frame truncated toward zero.
    void prepareForFloatFrame(double frame) override;
    // The current text; clears the change flag.
    std::string readValue() {
        mChanged = false;
        return mText;
    }
    // One text for every frame from now on.
    void setContent(const std::string& text);

private:
    std::map<int32_t, std::string> mTexts;
    std::string mText;
};

}  // namespace Orrin::Core
