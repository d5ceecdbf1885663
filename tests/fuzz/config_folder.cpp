// config.json in a template folder (plain or packed, as the probe finds it): every file name the
// template gives resolves inside the folder or is refused.
#include "FuzzUtil.h"
#include "template/Config.h"
#include "template/TemplatePath.h"
#include "template/filecodec/FileCodec.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string f = kyfuzz::scratch().file("template");
        kytest::runCommand("mkdir -p '" + f + "/datas' '" + f + "/assets'");
        kytest::writeText(f + "/datas/d.json", "{\"index\":1}");
        return f + "/";
    }();
    kytest::writeBytes(folder + "config.json", data, size);
    Config config(folder);
    for (const AssetConfig* asset : config.getAssets()) {
        for (const std::string& path : {config.assetFile(asset->name), config.dataFile(asset->name)}) {
            FUZZ_CHECK(path.empty() || TemplatePath::resolvesInside(folder, path));
        }
        for (const std::string& preset : asset->preset) {
            const std::string path = config.dataFile(preset);
            FUZZ_CHECK(path.empty() || TemplatePath::resolvesInside(folder, path));
        }
        delete config.loadDataFile(asset->name);
    }
    if (config.isValid()) FUZZ_CHECK(config.frameRate() > 0 && config.mainCompWidth() > 0);
    return 0;
}
