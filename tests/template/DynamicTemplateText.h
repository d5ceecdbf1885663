#pragma once
// Builds the config.json text of dynamic templates for the analyser and Config tests.
//
// Every slotted composition (entrance, segment, exit) named N shows `keys` source compositions of
// its own, "N_src<i>", through composition assets "N_k<i>"; the layer that shows slot i carries
// the UI key "N_s<i>", and a second layer keyed "N_s<i>.1" binds the picture asset "N_rel<i>" to
// that slot, so that getRelatedAssetForFile names the comp and slot each file went to.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "template/WyReplaceableAssetInfo.h"

namespace kytest {

// User file records for the paths, in order, with default attributes.
inline std::vector<Orrin::Core::WyReplaceableAssetInfo> userFiles(const std::vector<std::string>& paths) {
    std::vector<Orrin::Core::WyReplaceableAssetInfo> files;
    for (const std::string& p : paths) {
        files.emplace_back();
        files.back().filePath = p;
    }
    return files;
}

class DynamicTemplateText {
public:
    struct Comp {
        std::string name;
        int keys = 1;
        int64_t duration = 0;      // frames of the slotted comp
        int64_t sourceFrames = 0;  // duration of each of its source comps (25 fps)
        int64_t layerFrames = 0;   // length of the source comp's "_source_img_" layer
    };

    DynamicTemplateText& entrance(const Comp& c) {
        mEntrance = c;
        mHasEntrance = true;
        return *this;
    }
    DynamicTemplateText& exit(const Comp& c) {
        mExit = c;
        mHasExit = true;
        return *this;
    }
    DynamicTemplateText& segment(const Comp& c) {
        mSegments.push_back(c);
        return *this;
    }
    DynamicTemplateText& offset(const std::string& name, const std::string& value) {
        mOffsets[name] = value;
        return *this;
    }
    // A background composition of that many frames, without layers.
    DynamicTemplateText& background(int64_t frames) {
        mBackground = frames;
        return *this;
    }
    // Writes the root "fps" after the sections instead of before them.
    DynamicTemplateText& fpsLast() {
        mFpsLast = true;
        return *this;
    }
    // Leaves the "fps" member out of the source compositions.
    DynamicTemplateText& sourcesWithoutFps() {
        mSourceFps = false;
        return *this;
    }

    std::string json() const {
        std::vector<const Comp*> all;
        if (mHasEntrance) all.push_back(&mEntrance);
        for (const Comp& s : mSegments) all.push_back(&s);
        if (mHasExit) all.push_back(&mExit);

        std::string sources, assets = R"({"key":"media","type":1,"name":"m.jpg","ui":{"type":1}})";
        for (const Comp* c : all) {
            for (int i = 0; i < c->keys; ++i) {
                const std::string n = c->name + "_" + std::to_string(i);
                const std::string src = c->name + "_src" + std::to_string(i);
                if (!sources.empty()) sources += ",";
                sources += R"({"name":")" + src + R"(",)" + (mSourceFps ? R"("fps":25,)" : "") + R"("duration":)" +
                           std::to_string(c->sourceFrames) +
                           R"(,"layers":[{"type":1,"source":"media","ui_key":"_source_img_","range":[0,0,)" +
                           std::to_string(c->layerFrames) + "]}]}";
                assets += R"(,{"key":")" + c->name + "_k" + std::to_string(i) + R"(","type":3,"name":")" + src +
                          R"("},{"key":")" + c->name + "_rel" + std::to_string(i) + R"(","type":1,"name":")" + n +
                          R"(.png"})";
            }
        }
        std::string text = R"({"type":2,"version":"2.4.0","size":[540,960],)";
        if (!mFpsLast) text += R"("fps":25,)";
        text += R"("sources":[)" + sources + "],";
        if (mHasEntrance) text += R"("entrance":)" + comp(mEntrance) + ",";
        text += R"("segments":[)";
        for (size_t i = 0; i < mSegments.size(); ++i) text += (i ? "," : "") + comp(mSegments[i]);
        text += "],";
        if (mHasExit) text += R"("exit":)" + comp(mExit) + ",";
        if (mBackground >= 0) {
            text +=
                R"("background":{"name":"BG","fps":25,"duration":)" + std::to_string(mBackground) + R"(,"layers":[]},)";
        }
        text += R"("offsets":{)";
        bool first = true;
        for (const auto& [name, value] : mOffsets) {
            text += (first ? "\"" : ",\"") + name + "\":" + value;
            first = false;
        }
        text += "},";
        if (mFpsLast) text += R"("fps":25,)";
        text += R"("assets":[)" + assets + "]}";
        return text;
    }

private:
    static std::string comp(const Comp& c) {
        std::string layers;
        for (int i = 0; i < c.keys; ++i) {
            const std::string k = std::to_string(i);
            const std::string range = R"(,"range":[0,0,)" + std::to_string(c.duration) + "]}";
            if (!layers.empty()) layers += ",";
            layers += R"({"type":1,"source":")" + c.name + "_k" + k + R"(","ui_key":")" + c.name + "_s" + k + "\"" +
                      range + R"(,{"type":1,"source":")" + c.name + "_rel" + k + R"(","ui_key":")" + c.name + "_s" + k +
                      ".1\"" + range;
        }
        return R"({"name":")" + c.name + R"(","fps":25,"duration":)" + std::to_string(c.duration) + R"(,"layers":[)" +
               layers + "]}";
    }

    Comp mEntrance, mExit;
    bool mHasEntrance = false, mHasExit = false;
    std::vector<Comp> mSegments;
    std::map<std::string, std::string> mOffsets;
    bool mFpsLast = false;
    bool mSourceFps = true;
    int64_t mBackground = -1;
};

// `depth` comps "C0".."C<depth-1>" each nesting the next twice, the last showing the source comp
// through the composition asset "k"; every one of `segments` segments nests C0.
inline std::string fanOutTemplate(int segments, int depth) {
    std::string others;
    std::string assets = R"({"key":"img","type":1,"name":"a.png","ui":{"type":1}},{"key":"k","type":3,"name":"SRC"})";
    for (int i = 0; i < depth; ++i) {
        const std::string next = i + 1 < depth ? "c" + std::to_string(i + 1) : "k";
        const std::string layer = R"({"type":4097,"source":")" + next + R"(","range":[0,0,10]})";
        others += (i ? "," : "") + std::string(R"({"name":"C)") + std::to_string(i) +
                  R"(","fps":25,"duration":10,"layers":[)" + layer + "," + layer + "]}";
        assets += R"(,{"key":"c)" + std::to_string(i) + R"(","type":3,"name":"C)" + std::to_string(i) + "\"}";
    }
    std::string list;
    for (int s = 0; s < segments; ++s) {
        list += (s ? "," : "") + std::string(R"({"name":"S)") + std::to_string(s) +
                R"(","fps":25,"duration":10,"layers":[{"type":4097,"source":"c0","range":[0,0,10]}]})";
    }
    return R"({"type":2,"fps":25,"size":[64,64],)"
           R"("sources":[{"name":"SRC","fps":25,"duration":10,"layers":[{"type":1,"source":"img","range":[0,0,10]}]}],)"
           R"("others":[)" +
           others + R"(],"segments":[)" + list + R"(],"assets":[)" + assets + "]}";
}

}  // namespace kytest
