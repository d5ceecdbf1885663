// Replace documents through the analyser and Config: the input's first line is a template text
// (or, when it is empty, a fixed dynamic template), the rest the replace JSON.
#include "FuzzUtil.h"
#include "template/Config.h"
#include "template/ConfigUtils.h"
#include "template/TemplateType.h"

using namespace Orrin::Core;

namespace {

const char* kDynamic =
    R"({"type":2,"fps":25,"size":[64,64],"sources":[{"name":"SRC","duration":50,"layers":[{"type":1,"source":"img","ui_key":"_source_img_","range":[0,0,50]}]}],)"
    R"("segments":[{"name":"S","duration":50,"layers":[{"type":1,"source":"k","ui_key":"s","range":[0,0,50]}]},)"
    R"({"name":"T","duration":30,"layers":[{"type":1,"source":"k","range":[0,0,30]},{"type":1,"source":"k2","range":[0,0,30]}]}],)"
    R"("assets":[{"key":"img","type":1,"name":"a.png","ui":{"type":1}},{"key":"k","type":3,"name":"SRC"},{"key":"k2","type":3,"name":"SRC"}]})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    std::string config = newline == std::string::npos ? "" : input.substr(0, newline);
    const std::string replace = newline == std::string::npos ? input : input.substr(newline + 1);
    if (config.empty()) config = kDynamic;

    ConfigUtils utils(config, replace, false);
    std::vector<WyReplaceableAssetInfo> files;
    const bool parsed = utils.parseReplaceJson(replace, files);
    if (!parsed) FUZZ_CHECK(files.empty());
    if (utils.isValid()) {
        for (size_t i = 0; i < files.size() + 2; ++i) utils.getRelatedAssetForFile(static_cast<int32_t>(i));
        utils.getReplaceableAssetTimeRange();
    }
    Config folder(config, kyfuzz::scratch().path());
    const bool accepted = folder.setReplaceableConfig(replace, false);
    FUZZ_CHECK(accepted == parsed);
    if (folder.isValid() && (folder.templateType() & TemplateDynamic)) {
        // Config lays the same files out on its renamed text: the same length as the analyser's.
        ConfigUtils direct(config, folder.mReplaceableAssetInfos, false);
        FUZZ_CHECK(folder.duration() == direct.getFrameCount());
    }
    return 0;
}
