// config.json as text: Config and the analyser read it; a valid template's rewritten text and asset
// JSON must parse again, and both readers must agree on a dynamic template's length.
#include "FuzzUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/JsonUtil.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

bool parses(const std::string& text) {
    rapidjson::Document doc;
    return JsonUtil::parse(doc, text.data(), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Config config(text, kyfuzz::scratch().path());
    ConfigUtils utils(text, 2);
    if (!config.configContent().empty()) {
        FUZZ_CHECK(parses(config.configContent()));
        for (const AssetConfig* asset : config.getAssets()) FUZZ_CHECK(asset->json.empty() || parses(asset->json));
    }
    for (const TemplateAsset& asset : utils.getReplaceableAsset()) {
        FUZZ_CHECK(asset.assetJson.empty() || parses(asset.assetJson));
    }
    if (config.isValid() && (config.templateType() & TemplateDynamic)) {
        // Config::duration lays out its (no) files on the renamed text; the analyser on the file.
        ConfigUtils plain(text, 0);
        FUZZ_CHECK(config.duration() == plain.getFrameCount());
    }
    utils.getReplaceableAssetTimeRange();
    utils.getRelatedAssetForFile(0);
    utils.getAssetByUIKey("_source_img_");
    return 0;
}
