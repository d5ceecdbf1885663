// Mask data files, read from a template's datas/ folder as the mask reader reads them (any form the
// codec probes); the outlines read must be finite.
#include <cmath>

#include "FuzzUtil.h"
#include "gl/MaskRender.h"
#include "gl/shape/Line.h"
#include "gl/shape/Path.h"
#include "gl/shape/Shape.h"
#include "template/Config.h"

using namespace Orrin::Core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Config* config = [] {
        const std::string f = kyfuzz::scratch().file("template");
        kytest::runCommand("mkdir -p '" + f + "/datas'");
        return new Config(std::string("{}"), f + "/");
    }();
    kytest::writeBytes(config->dataFile("m.mask"), data, size);
    MaskRender mask(nullptr);
    rapidjson::Document name;
    name.SetString("m.mask");
    mask.loadFromJson(name, config);
    for (const Shape* shape : mask.shapeData()) {
        for (const Path* path : shape->getPaths()) {
            for (const auto* segment : path->getSegments()) {
                for (const Vec2& p : segment->getPoints()) FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
    }
    return 0;
}
