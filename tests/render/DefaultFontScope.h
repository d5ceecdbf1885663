#pragma once
// Texts drawn by the engine need a font, which a host normally names: this names the system's
// DejaVu Sans for the life of a fixture and gives the previous default back afterwards.
#include <string>

#include "template/RenderSettings.h"

namespace kytest {

class DefaultFontScope {
public:
    DefaultFontScope() : mPrevious(Orrin::Core::RenderSettings::getDefaultFont()) {
        Orrin::Core::RenderSettings::setDefaultFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    }
    ~DefaultFontScope() {
        if (!mPrevious.empty()) Orrin::Core::RenderSettings::setDefaultFont(mPrevious);
    }
    DefaultFontScope(const DefaultFontScope&) = delete;
    DefaultFontScope& operator=(const DefaultFontScope&) = delete;

private:
    std::string mPrevious;
};

}  // namespace kytest
