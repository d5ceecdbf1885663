// kyhost analyse <templateDir> [userFile...]: the template analyser's view as JSON.

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HostInput.h"
#include "HostOptions.h"
#include "foundation/FileManager.h"
#include "foundation/StringUtil.h"
#include "template/ConfigUtils.h"
#include "template/TemplateType.h"
#include "template/filecodec/FileCodec.h"

namespace {

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// Template strings may hold any bytes: invalid UTF-8 is written as U+FFFD so that every JSON
// parser accepts the output.
void writeString(JsonWriter& w, const std::string& text) {
    // The length goes along with the bytes, so a zero byte inside the text is escaped as part of
    // the string and does not end it.
    const std::string valid = StringUtil::toValidUTF8(text);
    w.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

// JSON has no infinity or not-a-number: such values are written as null.
void writeNumber(JsonWriter& w, double value) {
    // With its default flags rapidjson's Double refuses such a value and writes nothing, which
    // would leave the key before it without a value.
    if (std::isfinite(value)) {
        w.Double(value);
    } else {
        w.Null();
    }
}

// A single-precision value written with the digits it holds (13.8, not 13.800000190734864).
void writeNumber(JsonWriter& w, float value) {
    char text[32];
    // Seven significant digits are printed and read back as a double: 13.8f widens to 13.80000019,
    // prints as 13.8 and is written as 13.8. An infinity goes through the text as "inf" and still
    // ends as null in the overload for double.
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    writeNumber(w, std::strtod(text, nullptr));
}

// Writes into an object that the caller has started and will end, so a caller can add keys of its
// own after these, as the replaceable list does with time_ranges.
void writeAsset(JsonWriter& w, const Orrin::Core::TemplateAsset& asset) {
    w.Key("key");
    writeString(w, asset.key);
    w.Key("ui_key");
    writeString(w, asset.uiKey);
    w.Key("kind");
    w.String(kyhost::assetKindText(asset.sourceType));
    w.Key("name");
    writeString(w, asset.name);
    // For an asset that is not replaceable the key is left out, not written as 0, so a reader of
    // the JSON must expect it to be absent.
    if (asset.isReplaceable) {
        w.Key("replace_type");
        w.Int(asset.replaceType);
    }
    // One positive side is enough: 0 by 720 is written as [0, 720]. The key is missing only when
    // neither side is positive.
    if (asset.width > 0 || asset.height > 0) {
        w.Key("size");
        w.StartArray();
        w.Int(asset.width);
        w.Int(asset.height);
        w.EndArray();
    }
}

// Prints one JSON object whether or not the template is usable: what went wrong becomes "valid":
// false with a reason, and the result is 1. A wrong number of user files shows only under needs
// and does not change the result, so a valid template gives 0 even when its needs are not met.
int printAnalysis(const std::string& given, const std::vector<std::string>& userFiles) {
    using namespace Orrin::Core;
    std::string folder = given;
    // The file name is appended directly, so "t" and "t/" both give t/config.json. An empty name
    // gets no slash, as "/" would point at the root folder.
    if (!folder.empty() && folder.back() != '/') folder += "/";
    const std::string path = folder + "config.json";
    std::vector<WyReplaceableAssetInfo> files;
    for (const std::string& file : userFiles) {
        WyReplaceableAssetInfo info;
        info.filePath = file;
        files.push_back(info);
    }

    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.SetIndent(' ', 2);
    // Arrays stay on one line, so a size reads as [720, 1280], while objects are still indented.
    w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    // Declared outside the block because it also decides the exit status once the object has been
    // closed.
    bool valid = false;
    {
        std::string text;
        // A folder or file this user may not read is said as such, not as a template without a
        // config.json.
        std::string unreadable;
        // The folder is asked first and its reason wins; the file inside is asked only when the
        // folder raises none. Each message names the path it is about.
        if (const std::string reason = FileManager::unreadableReason(folder); !reason.empty()) {
            unreadable = given + ": " + reason;
        } else if (const std::string inside = FileManager::unreadableReason(path); !inside.empty()) {
            unreadable = path + ": " + inside;
        }
        // Without a config.json the text stays empty and the analyser below runs on it all the
        // same, so there is one path to the verdict for every case.
        if (FileManager::isFile(path)) {
            FileCodec codec(FileCodec::getFileCodecVersion(path));
            // A decoding problem is kept only when no reason was found before it. It does not make
            // the template invalid by itself: the analyser decides that from the text, and the
            // message is printed only if the verdict is negative.
            if (!codec.decodePack(path) && !codec.mProblem.empty() && unreadable.empty()) {
                unreadable = path + ": " + codec.mProblem;
            }
            // The smaller of the two lengths bounds the copy, so a stated length beyond the buffer
            // cannot read past its end.
            text.assign(codec.mText.data(), std::min<size_t>(codec.mLength, codec.mText.size()));
        }
        const ConfigUtils utils(text, files, false);
        valid = utils.isValid();
        // The type is a set of bits, hence the mask and not a comparison: a dynamic template may
        // carry other bits too. The flag lifts the demand for a main composition, enters the file
        // need and adds the related assets below.
        const bool dynamic = (utils.getTemplateType() & TemplateDynamic) != 0;
        // The analyser passes over a main composition that is not there; nothing can draw it, and
        // config and export refuse it: so does analyse, naming it.
        std::string problem = utils.getProblem();
        if (valid && !dynamic && !utils.hasMainComp()) {
            valid = false;
            problem = utils.getMainName().empty() ? "no main composition (\"main\")"
                                                  : "its main composition \"" + utils.getMainName() +
                                                        "\" (\"main\") is not among the compositions (\"comps\")";
        }

        w.StartObject();
        w.Key("template");
        writeString(w, folder);
        w.Key("valid");
        w.Bool(valid);
        if (!valid) {
            w.Key("reason");
            // The most specific cause is given: what could not be read, then what the analyser or
            // the main composition check found, then a general text when neither left a message.
            writeString(w, !unreadable.empty() ? unreadable
                           : !problem.empty()  ? problem
                                               : std::string("not a template"));
        }
        if (valid) {
            w.Key("version");
            writeString(w, utils.getVersion());
            w.Key("type");
            w.Uint(utils.getTemplateType());
            w.Key("type_names");
            writeString(w, kyhost::templateTypeText(static_cast<int>(utils.getTemplateType())));
            if (!utils.getDescription().empty()) {
                w.Key("description");
                writeString(w, utils.getDescription());
            }
            w.Key("size");
            w.StartArray();
            w.Uint64(utils.getWidth());
            w.Uint64(utils.getHeight());
            w.EndArray();
            w.Key("fps");
            writeNumber(w, utils.getFps());
            w.Key("frames");
            w.Uint64(utils.getFrameCount());
            w.Key("duration");
            writeNumber(w, utils.getDuration());

            const std::vector<TemplateAsset> assets = utils.getReplaceableAsset();
            const std::vector<TemplateAssetTimeRange> ranges = utils.getReplaceableAssetTimeRange();
            // What an export takes from the user, checked as export checks it.
            const size_t mediaSlots = static_cast<size_t>(
                std::count_if(assets.begin(), assets.end(), [](const TemplateAsset& a) { return a.sourceType == 1; }));
            // Only assets of source type 1 are counted as media slots, so the count can be lower
            // than the length of the replaceable list.
            const kyhost::FileNeed need = kyhost::fileNeed(dynamic, mediaSlots);
            const std::string unmet = kyhost::fileCountProblem(need, files.size(), given);
            w.Key("needs");
            w.StartObject();
            w.Key("files");
            w.StartObject();
            w.Key("min");
            w.Uint64(need.min);
            w.Key("max");
            // A negative maximum stands for no upper limit and is written as null, so that a
            // reader does not take it for a number of files.
            if (need.max < 0) {
                w.Null();
            } else {
                w.Int64(need.max);
            }
            w.EndObject();
            w.Key("given");
            w.Uint64(files.size());
            w.Key("met");
            w.Bool(unmet.empty());
            if (!unmet.empty()) {
                w.Key("reason");
                writeString(w, unmet);
            }
            w.EndObject();

            w.Key("replaceable");
            w.StartArray();
            for (size_t i = 0; i < assets.size(); ++i) {
                w.StartObject();
                writeAsset(w, assets[i]);
                // Ranges belong to assets by index. If the list of ranges is the shorter one, the
                // remaining assets get no time_ranges key, which differs from an empty array: that
                // one says the asset has an entry without spans.
                if (i < ranges.size()) {
                    // Spans of template time, in seconds, in which the asset is on screen.
                    w.Key("time_ranges");
                    w.StartArray();
                    for (const auto& span : ranges[i].timeRanges) {
                        w.StartArray();
                        writeNumber(w, span.start);
                        writeNumber(w, span.end);
                        w.EndArray();
                    }
                    w.EndArray();
                }
                w.EndObject();
            }
            w.EndArray();

            if (!files.empty()) {
                w.Key("files");
                w.StartArray();
                for (size_t i = 0; i < files.size(); ++i) {
                    w.StartObject();
                    w.Key("path");
                    writeString(w, files[i].filePath);
                    // The analyser is asked by index, which works because files keeps the order of
                    // the command line and was handed to it in that order.
                    if (dynamic) {
                        w.Key("related");
                        w.StartArray();
                        for (const TemplateAsset& asset : utils.getRelatedAssetForFile(static_cast<int32_t>(i))) {
                            w.StartObject();
                            writeAsset(w, asset);
                            w.EndObject();
                        }
                        w.EndArray();
                    }
                    w.EndObject();
                }
                w.EndArray();
            }
        }
        w.EndObject();
    }
    std::fprintf(resultStream(), "%s\n", buffer.GetString());
    return valid ? 0 : 1;
}

}  // namespace

int showAnalysis(const HostOptions& options) {
    if (options.args.empty()) return usageError("analyse");
    // The first argument is the template and the rest are user files; begin() + 1 is within the
    // list only because an empty one was turned away above.
    return printAnalysis(options.args[0], std::vector<std::string>(options.args.begin() + 1, options.args.end()));
}
