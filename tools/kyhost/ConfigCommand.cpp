// kyhost config <templateDir>: what the SDK reads from a template folder.

#include <cstdio>
#include <string>
#include <vector>

#include "HostInput.h"
#include "HostOptions.h"
#include "foundation/FileManager.h"
#include "foundation/StringUtil.h"
#include "template/AssetConfig.h"
#include "template/Config.h"

namespace {

// Picks the file that stands behind an asset. A type 1 asset marked as replaced gives its name as
// the path unchanged, while an unreplaced one is looked up through the config; type 6 is looked up
// by its textAnim instead of its name. Other types give an empty string, which the caller takes as
// nothing to check.
std::string assetPath(const Orrin::Core::Config& config, const Orrin::Core::AssetConfig& asset) {
    if (asset.type == 1) return asset.replaced ? asset.name : config.assetFile(asset.name);
    if (asset.type == 6) return config.dataFile(asset.textAnim);
    return "";
}

int printConfig(const std::string& folder) {
    using namespace Orrin::Core;
    std::FILE* out = resultStream();
    // Template strings may hold any bytes: invalid UTF-8 is printed as U+FFFD, as the analyser does.
    const auto shown = [](const std::string& text) { return StringUtil::toValidUTF8(text); };
    Config config(folder);
    // The string returned by shown is a temporary that lives until the end of the full statement,
    // so its c_str() may be passed straight to fprintf but must not be kept in a pointer for a
    // later line.
    std::fprintf(out, "template: %s\n", shown(config.folder()).c_str());
    std::fprintf(out, "valid: %s\n", config.isValid() ? "yes" : "no");
    // An invalid template ends the report here with status 1, so none of the fields below are read
    // from a config that did not load as valid.
    if (!config.isValid()) {
        std::fprintf(out, "reason: %s\n",
                     shown(config.problem().empty() ? "not a template (the log says why)" : config.problem()).c_str());
        return 1;
    }
    std::fprintf(out, "version: %s\n", shown(config.version()).c_str());
    std::fprintf(out, "type: %d (%s)\n", config.templateType(),
                 kyhost::templateTypeText(config.templateType()).c_str());
    if (!config.description().empty()) std::fprintf(out, "description: %s\n", shown(config.description()).c_str());
    std::fprintf(out, "main composition: %s (prefix %s)\n", shown(config.mainCompName()).c_str(),
                 shown(config.prefix()).c_str());
    std::fprintf(out, "size: %dx%d\n", config.mainCompWidth(), config.mainCompHeight());
    std::fprintf(out, "frame rate: %g\n", config.frameRate());
    const uint64_t frames = config.duration();
    // A rate of 0 or less prints 0.000 s instead of dividing by it; 75 frames at 25 give 3.000 s.
    // The cast makes the argument match %llu whatever type uint64_t is on the platform.
    std::fprintf(out, "duration: %llu frames (%.3f s)\n", static_cast<unsigned long long>(frames),
                 config.frameRate() > 0 ? static_cast<double>(frames) / config.frameRate() : 0.0);
    std::fprintf(out, "background: %s\n", config.backgroundColor().toHexString(true).c_str());
    std::fprintf(out, "music: %s\n", config.musicFile().empty() ? "none" : shown(config.musicFile()).c_str());

    const std::vector<AssetConfig*> assets = config.getAssets();
    std::fprintf(out, "assets: %zu\n", assets.size());
    for (const AssetConfig* asset : assets) {
        // The column widths are minimums counted in bytes: a longer key is printed whole and
        // shifts the rest of its line.
        std::fprintf(out, "  %-24s %-11s %s", shown(asset->key).c_str(), kyhost::assetKindText(asset->type),
                     asset->type == 6 ? shown(asset->textAnim).c_str() : shown(asset->name).c_str());
        // One known dimension is enough here, so 0x720 can appear; the slot list below wants both.
        if (asset->width > 0 || asset->height > 0) std::fprintf(out, " %dx%d", asset->width, asset->height);
        const std::string path = assetPath(config, *asset);
        // A missing file is only marked in the listing: the exit status stays 0.
        if (!path.empty()) std::fprintf(out, " [%s]", FileManager::isFile(path) ? "found" : "MISSING");
        std::fprintf(out, "\n");
    }
    const std::vector<AssetConfig*> slots = config.getReplaceableAssets();
    std::fprintf(out, "replaceable slots: %zu\n", slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        const AssetConfig* slot = slots[i];
        std::fprintf(out, "  %zu. ui_key=%s kind=%s key=%s", i + 1, shown(slot->uiKey).c_str(),
                     kyhost::assetKindText(slot->type), shown(slot->key).c_str());
        if (slot->width > 0 && slot->height > 0) std::fprintf(out, " size=%dx%d", slot->width, slot->height);
        if (!slot->uiExtra.empty()) std::fprintf(out, " \"%s\"", shown(slot->uiExtra).c_str());
        std::fprintf(out, "\n");
    }
    return 0;
}

}  // namespace

int showConfig(const HostOptions& options) {
    if (options.args.size() != 1) return usageError("config");
    return printConfig(options.args[0]);
}
