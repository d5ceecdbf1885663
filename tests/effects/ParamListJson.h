#pragma once
// Parameter-list effect JSON for tests: records of index, stream type (3 two floats, 5 float,
// 6 colour, 9 text, 10 integer) and value (a list over frames when frames > 1).

#include <string>
#include <vector>

namespace kytest {

struct ListParam {
    int index;
    int type;
    std::string value;
    int frames = 1;
};

inline std::string paramListJson(const std::string& name, const std::vector<ListParam>& params,
                                 const std::string& extra = "") {
    std::string data;
    for (const ListParam& p : params) {
        if (!data.empty()) data += ", ";
        data += R"({"param_index": )" + std::to_string(p.index) + R"(, "type": )" + std::to_string(p.type) +
                R"(, "frames": )" + std::to_string(p.frames) + R"(, "value": )" + p.value + "}";
    }
    return R"({"name": ")" + name + R"(", )" + extra + R"("data": [)" + data + "]}";
}

// A glow of threshold (percent), radius 80 and intensity 2.
inline std::string glowJson(int threshold) {
    return paramListJson("WY_Glow", {{1, 5, std::to_string(threshold)}, {3, 5, "80"}, {4, 10, "2"}});
}

// A tile of percent (as wide as high) around (x, y), the picture's own size a tile.
inline std::string tileJson(int x, int y, int percent) {
    const std::string p = std::to_string(percent);
    return R"({"name": "ADBE Tile", "data": [)" + std::to_string(x) + ", " + std::to_string(y) + ", 100, 100, " + p +
           ", " + p + ", 0, 0, 0]}";
}

// A mosaic of cells of 8.
inline std::string mosaicJson() {
    return R"({"name": "WY_Super_Mosaic", "data": [1, 8, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1]})";
}

// A displacement map of the layer itself moving each pixel smoothly by a few pixels.
inline std::string displacementMapJson() {
    return paramListJson("WY_Displacement_Map", {{4, 10, "6"},
                                                 {5, 10, "4"},
                                                 {9, 5, "100"},
                                                 {25, 5, "4"},
                                                 {26, 5, "3"},
                                                 {33, 10, "1"},
                                                 {29, 5, "100"},
                                                 {30, 5, "100"},
                                                 {34, 5, "0"}});
}

// A circle's echoes around centre (a JSON pair of layer pixels).
inline std::string shapeEchoJson(const std::string& centre) {
    return paramListJson(
        "WY_Shape_Echo",
        {{1, 5, "1"}, {2, 5, "300"}, {4, 3, centre}, {13, 5, "40"}, {18, 5, "2"}, {23, 5, "60"}, {24, 5, "60"}});
}

// An engraving of lines 7 apart, dark green.
inline std::string engravingJson() {
    return paramListJson("WY_Money_Filter", {{1, 5, "7"}, {3, 5, "70"}, {4, 6, "[0.1, 0.2, 0, 1]"}});
}

// A Gaussian blur of size (template pixels).
inline std::string gaussianBlurJson(int size) {
    return R"({"name": "ADBE Gaussian Blur 2", "data": )" + std::to_string(size) + "}";
}

// A box turned to show its front, left and top faces, each showing the layer of uuid face.
inline std::string simpleBoxJson(const std::string& face) {
    const std::string id = "\"" + face + "\"";
    return paramListJson("WY_Simple_Box", {{3, 5, "1"},
                                           {4, 9, id},
                                           {23, 5, "1"},
                                           {24, 9, id},
                                           {13, 5, "1"},
                                           {14, 9, id},
                                           {45, 5, "25"},
                                           {46, 5, "35"},
                                           {47, 5, "5"}});
}

// A cone section of the layer of uuid face turned towards the viewer.
inline std::string simpleCylinderJson(const std::string& face) {
    return paramListJson("WY_Simple_Cylinder", {{1, 9, "\"" + face + "\""},
                                                {2, 5, "20"},
                                                {3, 5, "34"},
                                                {4, 5, "36"},
                                                {5, 5, "2"},
                                                {20, 5, "20"},
                                                {21, 5, "15"}});
}

}  // namespace kytest
