// What an edit project of many tracks costs when only a few of them are in play at a time: N
// tracks of half a second laid one after another in one group (a 320 × 180 clip with sound, a
// picture and a text, in turn), loaded from a project document at 640 × 360, 30 fps. For N = 100,
// 1,000 and 10,000 it prints
//   load_s          KyEditManager::create with the document, to the loaded session
//   first_frame_ms  the first frame drawn, in the middle of the time line (a paused seek)
//   frame_ms        each of the next 30 frames (paused seeks one frame apart)
//   peak_mib        the process's peak resident memory from before the load to the last frame
//   through_ms, through_peak_mib  then a frame in each of the next 300 tracks (fewer for N = 100):
//                   the time per track and the peak memory after them (what tracks drawn and
//                   left behind still hold)
// and the same per track (load_ms_per_track, kib_per_track: the peak above what the process held
// before the load). The goal: the time of a frame and the memory nearly independent of the tracks
// not in play.
// BM_TracksAtOnce: N pictures or N texts all shown at once, each small in a cell of a grid (load,
// first frame, next frames, us_per_track, peak_mib, kib_per_track, builds: GL programs built in
// the process so far). The goal: at most 1 GiB for 10,000 pictures or 2,000 texts, and a frame time
// in step with the tracks. The media is made by ffmpeg at the start into a temporary folder.
// BM_TracksAtOnceExport: N of those pictures exported for F frames (export_s, s_per_frame,
// peak_mib), from ffmpeg's PNG, from ImageMagick's copy of it, which carries a tIME chunk (the
// picture's metadata must cost nothing per frame), and from N copies of ffmpeg's PNG, one file a
// track. The goal: the 31-frame export of 10,000 pictures under 600 MiB, and every kind of file
// at the same speed.
//
// Other processes share the cores: the load average is printed with the result, and a run is only
// worth comparing with another taken at a similar load.
//
// Run: build/bench/edit_tracks (KY_BENCH_TRACKS=100,1000 picks the rows, KY_BENCH_THROUGH=600 the
// tracks drawn after the timed frames)
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "EditExportDone.h"
#include "api/KyCommon.h"
#include "api/edit/KyEditManager.h"
#include "api/edit/KyRenderTrack.h"
#include "api/edit/KyTextTrack.h"
#include "api/edit/KyTrackGroup.h"
#include "gl/GLShader.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFps = 30;
constexpr double kTrackSeconds = 0.5;
constexpr int kFramesTimed = 30;
constexpr int kTracksThrough = 300;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

using kybench::run;

struct Media {
    std::string folder, clip, picture, timedPicture;
    bool ok = false;
};

// Made once and removed with its folder when the program ends.
const Media& media() {
    static const kybench::TempFolder folder("ky_tracks_bench_");
    static const Media m = [] {
        Media made;
        if (folder.path().empty()) return made;
        made.folder = folder.path();
        made.clip = made.folder + "/clip.mp4";
        made.picture = made.folder + "/picture.png";
        made.ok = run("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=0.5 -f lavfi -i "
                      "sine=frequency=440:sample_rate=44100:duration=0.5 -c:v libx264 -preset veryfast -pix_fmt "
                      "yuv420p -c:a aac -shortest '" +
                      made.clip + "'") == 0 &&
                  run("ffmpeg -v error -y -f lavfi -i smptebars=size=160x90 -frames:v 1 '" + made.picture + "'") == 0;
        // ImageMagick writes a tIME chunk into a PNG by default.
        made.timedPicture = made.folder + "/timed.png";
        made.ok = made.ok && run("convert '" + made.picture + "' PNG24:'" + made.timedPicture + "'") == 0;
        return made;
    }();
    return m;
}

KyEditOptions options() {
    KyEditOptions made;
    made.width = kWidth;
    made.height = kHeight;
    made.fps = kFps;
    return made;
}

// The document of three tracks (clip, picture, text) that the engine writes itself: the models
// the large projects repeat.
const rapidjson::Document& models() {
    static const rapidjson::Document doc = [] {
        rapidjson::Document parsed;
        kybench::setUpLikeTheHost();
        auto manager = KyEditManager::create(options());
        auto group = manager->addNewGroup();
        auto clip = manager->createMediaTrack(KyResource(KyResource::MediaFile, media().clip));
        auto picture = manager->createMediaTrack(KyResource(KyResource::MediaFile, media().picture));
        auto text = std::dynamic_pointer_cast<KyTextTrack>(manager->createTextTrack(kTrackSeconds));
        if (!clip || !picture || !text) return parsed;
        picture->setDuration(kTrackSeconds);
        // KY_BENCH_EFFECTS=1: the clip also carries a filter, a video effect, a colour adjustment
        // and an animation, each made through the document like the rest.
        if (const char* effects = std::getenv("KY_BENCH_EFFECTS"); effects != nullptr && effects[0] == '1') {
            auto render = std::dynamic_pointer_cast<KyRenderTrack>(clip);
            const std::string folder = std::string(KY_SOURCE_DIR) + "/examples/edit/effects/";
            if (!render || !render->addFilter(KyResource(KyResource::Filter, folder + "filter-negative"), -1) ||
                !render->addVideoEffect(KyResource(KyResource::VideoEffect, folder + "video-frame"), -1) ||
                !render->addGenericEffect(0, -1) ||
                !render->addAnimation(KyResource(KyResource::Animation, folder + "animation-zoom-in"), -1))
                return parsed;
        }
        text->setContent("Title");
        group->addTrack(clip->trackId(), 0.0);
        group->addTrack(picture->trackId(), kTrackSeconds);
        group->addTrack(text->trackId(), 2 * kTrackSeconds);
        parsed.Parse(manager->toJson().value_or("").c_str());
        manager->stop();
        return parsed;
    }();
    return doc;
}

// The models' document with N tracks in one group, `frames` long: track i a copy of the model
// pick(i) gives (null: no project), named track_i and changed by place(track, i).
template <typename Pick, typename Place>
std::string projectOf(int tracks, int64_t frames, Pick pick, Place place) {
    const rapidjson::Document& base = models();
    if (!base.IsObject() || !base.HasMember("base") || !base["base"].HasMember("tracks") ||
        base["base"]["tracks"].Size() != 3)
        return {};
    rapidjson::Document doc;
    doc.CopyFrom(base, doc.GetAllocator());
    auto& alloc = doc.GetAllocator();
    rapidjson::Value& root = doc["base"];
    rapidjson::Value list(rapidjson::kArrayType);
    rapidjson::Value ids(rapidjson::kArrayType);
    for (int i = 0; i < tracks; ++i) {
        const rapidjson::Value* model = pick(base, i);
        if (model == nullptr) return {};
        rapidjson::Value track(*model, alloc);
        const std::string id = "track_" + std::to_string(i);
        track["base"]["id"].SetString(id.c_str(), alloc);
        place(track, i);
        ids.PushBack(rapidjson::Value(id.c_str(), alloc), alloc);
        list.PushBack(track, alloc);
    }
    root["tracks"] = list;
    root["dur_f"].SetInt64(frames);
    rapidjson::Value group(rapidjson::kObjectType);
    group.AddMember("id", "group_0", alloc);
    group.AddMember("tracks", ids, alloc);
    rapidjson::Value groups(rapidjson::kArrayType);
    groups.PushBack(group, alloc);
    root["groups"] = groups;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return buffer.GetString();
}

// N tracks of the three models in turn, each kTrackSeconds after the one before.
std::string project(int tracks) {
    return projectOf(
        tracks, static_cast<int64_t>(tracks * kTrackSeconds * kFps),
        [](const rapidjson::Document& base, int i) { return &base["base"]["tracks"][i % 3]; },
        [](rapidjson::Value& track, int i) { track["base"]["t_sta"].SetDouble(kTrackSeconds * i); });
}

// The session's frame has more than a hundred pixels that are not near black.
bool showsSomething(KyEditManager& manager) {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    if (!manager.snapshot(rgba, width, height)) return false;
    long lit = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) lit += rgba[i] + rgba[i + 1] + rgba[i + 2] > 60 ? 1 : 0;
    return lit > 100;
}

void BM_Tracks(benchmark::State& state) {
    if (!media().ok) return state.SkipWithError("no media (ffmpeg)");
    const int tracks = static_cast<int>(state.range(0));
    const std::string document = project(tracks);
    if (document.empty()) return state.SkipWithError("the model tracks could not be made");
    for (auto _ : state) {
        const kybench::PeakMeter meter;
        auto begin = Clock::now();
        auto manager = KyEditManager::create(options(), document);
        const double load = since(begin);
        if (!manager->loadError().empty()) return state.SkipWithError(manager->loadError().c_str());
        const double middle = kTrackSeconds * tracks / 2;
        begin = Clock::now();
        manager->seek(static_cast<float>(middle));
        const double first = since(begin);
        begin = Clock::now();
        for (int f = 1; f <= kFramesTimed; ++f) manager->seek(static_cast<float>(middle + double(f) / kFps));
        const double frame = since(begin) / kFramesTimed;
        const double peak = meter.peak();
        // Then on through the next tracks, a frame in each: what the tracks left behind still hold.
        const char* wanted = std::getenv("KY_BENCH_THROUGH");
        const int through = std::min(wanted != nullptr ? std::atoi(wanted) : kTracksThrough, tracks / 2 - 1);
        begin = Clock::now();
        for (int i = 1; i <= through; ++i) manager->seek(static_cast<float>(middle + kTrackSeconds * i));
        const double perTrack = through > 0 ? since(begin) / through : 0.0;
        const double peakThrough = meter.peak();
        // The project loaded whole and the frame shows something.
        rapidjson::Document saved;
        saved.Parse(manager->toJson().value_or("").c_str());
        const bool whole = saved.IsObject() && saved.HasMember("base") && saved["base"].HasMember("tracks") &&
                           saved["base"]["tracks"].Size() == static_cast<rapidjson::SizeType>(tracks);
        const bool drawn = showsSomething(*manager);
        manager->stop();
        manager.reset();
        if (!whole || !drawn) return state.SkipWithError(!whole ? "tracks missing after the load" : "a black frame");
        state.SetIterationTime(load + first + frame * kFramesTimed);
        state.counters["load_s"] = load;
        state.counters["load_ms_per_track"] = load * 1000 / tracks;
        state.counters["first_frame_ms"] = first * 1000;
        state.counters["frame_ms"] = frame * 1000;
        state.counters["peak_mib"] = peak;
        state.counters["kib_per_track"] = (peak - meter.before) * 1024 / tracks;
        state.counters["through_ms"] = perTrack * 1000;
        state.counters["through_peak_mib"] = peakThrough;
    }
    state.SetLabel("load " + kybench::loadAverage());
}

// N tracks of one model (1: the picture, 2: the text) all shown at once, each drawn small in a
// cell of a grid over the frame (a photo wall, a page of captions): what a visible track costs.
std::string projectAtOnce(int model, int tracks) {
    // The document lists its tracks in its own order: the model is found by what it shows.
    auto pick = [model](const rapidjson::Document& base, int) -> const rapidjson::Value* {
        const rapidjson::Value* found = nullptr;
        for (const rapidjson::Value& track : base["base"]["tracks"].GetArray()) {
            const bool isText = track["type"].GetInt() == 2;
            std::string path;
            const auto media = track.FindMember("media");
            if (media != track.MemberEnd() && media->value.HasMember("pack")) {
                const std::string pack = media->value["pack"].GetString();
                for (const rapidjson::Value& resource : base["resources"].GetArray())
                    if (pack == resource["link_id"].GetString()) path = resource["path"].GetString();
            }
            const std::string png = "picture.png";
            const bool isPicture =
                path.size() >= png.size() && path.compare(path.size() - png.size(), png.size(), png) == 0;
            if (model == 2 ? isText : isPicture) found = &track;
        }
        return found;
    };
    int columns = 1;
    while (columns * columns < tracks) ++columns;
    const double cellWidth = double(kWidth) / columns, cellHeight = double(kHeight) / columns;
    auto place = [&](rapidjson::Value& track, int i) {
        track["base"]["t_sta"].SetDouble(0.0);
        rapidjson::Value& mat = track["base"]["mat"];
        mat[0].SetDouble((i % columns + 0.5) * cellWidth);
        mat[1].SetDouble((i / columns + 0.5) * cellHeight);
        if (model == 1) {  // the picture fills the frame: a cell's share of it
            mat[2].SetDouble(mat[2].GetDouble() / columns);
            mat[3].SetDouble(mat[3].GetDouble() / columns);
        }
    };
    return projectOf(tracks, static_cast<int64_t>(kTrackSeconds * kFps), pick, place);
}

// The pictures or texts of projectAtOnce: the load, the first frame (every track's first draw),
// the next frames (paused seeks one frame apart: nothing new to decode or lay out), the peak
// memory, and the same per track. The goal: at most 1 GiB for 10,000 pictures or 2,000 texts, and
// a frame time that grows in step with the tracks (us_per_track the same in every row).
void BM_TracksAtOnce(benchmark::State& state) {
    if (!media().ok) return state.SkipWithError("no media (ffmpeg)");
    const int model = static_cast<int>(state.range(0));
    const int tracks = static_cast<int>(state.range(1));
    const std::string document = projectAtOnce(model, tracks);
    if (document.empty()) return state.SkipWithError("the model tracks could not be made");
    for (auto _ : state) {
        const kybench::PeakMeter meter;
        auto begin = Clock::now();
        auto manager = KyEditManager::create(options(), document);
        const double load = since(begin);
        if (!manager->loadError().empty()) return state.SkipWithError(manager->loadError().c_str());
        begin = Clock::now();
        manager->seek(0.1f);
        const double first = since(begin);
        constexpr int kFrames = 5;
        begin = Clock::now();
        for (int f = 1; f <= kFrames; ++f) manager->seek(static_cast<float>(0.1 + double(f) / kFps));
        const double frame = since(begin) / kFrames;
        const double peak = meter.peak();
        const bool drawn = showsSomething(*manager);
        manager->stop();
        manager.reset();
        if (!drawn) return state.SkipWithError("a black frame");
        state.SetIterationTime(load + first + frame * kFrames);
        state.counters["load_s"] = load;
        state.counters["first_frame_ms"] = first * 1000;
        state.counters["frame_ms"] = frame * 1000;
        state.counters["us_per_track"] = frame * 1e6 / tracks;
        state.counters["builds"] = double(Orrin::Core::GLShader::buildCount());
        state.counters["peak_mib"] = peak;
        state.counters["kib_per_track"] = (peak - meter.before) * 1024 / tracks;
    }
    state.SetLabel(std::string(model == 1 ? "pictures" : "texts") + ", load " + kybench::loadAverage());
}

// Gives track i of a projectAtOnce document a copy of the picture of its own, a file and a
// resource each; false when the copies cannot be made.
bool ownPictureFiles(rapidjson::Document& doc) {
    auto& alloc = doc.GetAllocator();
    const rapidjson::Value* model = nullptr;
    for (const rapidjson::Value& resource : doc["resources"].GetArray()) {
        if (resource.HasMember("path") && media().picture == resource["path"].GetString()) model = &resource;
    }
    if (model == nullptr) return false;
    const std::string folder = media().folder + "/copies";
    if (!std::filesystem::create_directories(folder) && !std::filesystem::is_directory(folder)) return false;
    rapidjson::Value copies(rapidjson::kArrayType);
    int i = 0;
    for (rapidjson::Value& track : doc["base"]["tracks"].GetArray()) {
        const std::string id = std::string((*model)["link_id"].GetString()) + "_" + std::to_string(i);
        const std::string path = folder + "/" + std::to_string(i++) + ".png";
        std::error_code error;
        std::filesystem::copy_file(media().picture, path, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return false;
        rapidjson::Value copy(*model, alloc);
        copy["link_id"].SetString(id.c_str(), alloc);
        copy["path"].SetString(path.c_str(), alloc);
        copies.PushBack(copy, alloc);
        track["media"]["pack"].SetString(id.c_str(), alloc);
    }
    for (rapidjson::Value& copy : copies.GetArray()) doc["resources"].PushBack(rapidjson::Value(copy, alloc), alloc);
    return true;
}

// The pictures of projectAtOnce exported: {picture (0: ffmpeg's PNG, 1: ImageMagick's with a tIME
// chunk, 2: a copy of ffmpeg's PNG for each track), tracks, frames}.
void BM_TracksAtOnceExport(benchmark::State& state) {
    if (!media().ok) return state.SkipWithError("no media (ffmpeg, ImageMagick)");
    const bool timed = state.range(0) == 1;
    const bool copies = state.range(0) == 2;
    const int tracks = static_cast<int>(state.range(1));
    const int frames = static_cast<int>(state.range(2));
    std::string document = projectAtOnce(1, tracks);
    if (document.empty()) return state.SkipWithError("the model tracks could not be made");
    // The export's length in frames, and the picture's file.
    rapidjson::Document doc;
    doc.Parse(document.c_str());
    doc["base"]["dur_f"].SetInt64(frames);
    for (rapidjson::Value& resource : doc["resources"].GetArray()) {
        if (timed && resource.HasMember("path") && media().picture == resource["path"].GetString())
            resource["path"].SetString(media().timedPicture.c_str(), doc.GetAllocator());
    }
    if (copies && !ownPictureFiles(doc)) return state.SkipWithError("the picture's copies could not be made");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    document = buffer.GetString();
    const std::string output = media().folder + "/at_once.mp4";
    for (auto _ : state) {
        const kybench::PeakMeter meter;
        auto manager = KyEditManager::create(options(), document);
        if (!manager->loadError().empty()) return state.SkipWithError(manager->loadError().c_str());
        auto done = std::make_shared<kybench::EditExportDone>();
        manager->setDelegate(done);
        manager->setOutputPath(output);
        const auto begin = Clock::now();
        if (!manager->startRender()) return state.SkipWithError("export refused");
        KyCommon::drainMainQueueUntil([&] { return done->ended.load(); }, std::chrono::minutes(30));
        const double wall = since(begin);
        const double peak = meter.peak();
        manager->stop();
        manager.reset();
        if (!done->ended || done->failed) return state.SkipWithError("export failed");
        state.SetIterationTime(wall);
        state.counters["export_s"] = wall;
        state.counters["s_per_frame"] = wall / frames;
        state.counters["peak_mib"] = peak;
    }
    const char* kind = timed ? "pictures with tIME" : copies ? "pictures, a file each" : "pictures";
    state.SetLabel(std::string(kind) + ", load " + kybench::loadAverage());
}

void trackCounts(benchmark::internal::Benchmark* b) {
    const char* picked = std::getenv("KY_BENCH_TRACKS");
    std::string list = picked != nullptr ? picked : "100,1000,10000";
    size_t at = 0;
    while (at < list.size()) {
        const size_t comma = list.find(',', at);
        const std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!item.empty()) b->Arg(std::stoi(item));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

BENCHMARK(BM_Tracks)->Apply(trackCounts)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// All at once: pictures {1, N}, texts {2, N}.
BENCHMARK(BM_TracksAtOnce)
    ->Args({1, 300})
    ->Args({1, 1000})
    ->Args({1, 10000})
    ->Args({2, 200})
    ->Args({2, 500})
    ->Args({2, 2000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// Exported: {picture, tracks, frames}.
BENCHMARK(BM_TracksAtOnceExport)
    ->Args({0, 10000, 4})
    ->Args({1, 10000, 4})
    ->Args({0, 10000, 31})
    ->Args({2, 10000, 31})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
