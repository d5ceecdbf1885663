#include "edit/effect/KyTrackMatteEffect.h"

#include <cctype>

#include "edit/KyRenderTrackImpl.h"
#include "effects/key/TrackMatteEffect.h"
#include "foundation/CoreLog.h"

namespace KyEdit {

using Orrin::Core::TrackMatteEffect;

namespace {
// "name:" at the start, as a media library reads a protocol or scheme ("http:", "concat:",
// "file:"): the matte comes from a project file, and a document must not make the engine reach
// anything but the file it names.
bool hasScheme(const std::string& path) {
    if (path.empty() || !std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    for (char c : path) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    }
    return false;
}
}  // namespace

KyGenericEffectImpl::Attributes KyTrackMatteEffect::defaultAttributes() const {
    return {{"path", KyWYVariant("")}, {"type", KyWYVariant(0)}};
}

void KyTrackMatteEffect::applyAttribute(const std::string& name, const KyWYVariant& value) {
    auto* matte = engine<TrackMatteEffect>();
    if (name == "type") {
        matte->setMatteType(value.getInt());
    } else if (name == "path") {
        const std::string path = value.getString();
        if (hasScheme(path)) {
            WYLogError("track matte %s: '%s' is not a plain file path; the matte is not opened", uuid().c_str(),
                       path.c_str());
            matte->setMatteFile("");
            return;
        }
        matte->setMatteFile(path);
    }
}

std::unique_ptr<Orrin::Core::RenderEffect> KyTrackMatteEffect::createEffect() {
    return std::make_unique<TrackMatteEffect>(track());
}

}  // namespace KyEdit
