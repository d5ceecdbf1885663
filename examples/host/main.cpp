// The smallest complete use of KySdk's public API: open a template folder, fill its first image
// slot with a file of the user's, fitted to the slot, and export the result to MP4, printing
// progress as it goes. Everything it prints, the SDK's log lines included (taken through the SDK's
// log callback), goes to standard error; standard output stays free for the host's own use.
//
//   kysdk-host <template folder> <out.mp4> [<photo or video for the first image slot> [FIT]]
//
// FIT is how the file fills its slot: cover (the default: the slot filled, what overflows it cut
// off, as kyhost does), contain (all of the file shown), stretch, or none (the file at its own
// pixel size). Exits 0 on success, 1 on any failure (with the reason on standard error), 2 on a
// malformed command line.
#include <kysdk/KySdk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// A slot whose "ui" type is 1 takes a photo or a video; 2 is a text.
constexpr uint64_t kImageSlot = 1;

// The replace document's "adapt_type" of a fit's name (KyTemplate::setReplaceableJson); -1 for
// an unknown name.
int adaptType(const std::string& fit) {
    if (fit == "none") return 0;
    if (fit == "cover") return 1;
    if (fit == "contain") return 2;
    if (fit == "stretch") return 3;
    return -1;
}

// text as a JSON string, quotes included.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The replace document that puts file into replaceable slot number slot of slots, fitted by
// adapt: one entry per replaceable slot in the template's order, an empty object leaving a slot
// as the template has it.
std::string replaceDocument(size_t slots, size_t slot, const std::string& file, int adapt) {
    std::string doc = "[";
    for (size_t i = 0; i < slots; ++i) {
        if (i > 0) doc += ", ";
        if (i == slot) {
            doc += "{\"type\": 1, \"main_file\": " + jsonString(file) +
                   ", \"attr\": {\"adapt_type\": " + std::to_string(adapt) + "}}";
        } else {
            doc += "{}";
        }
    }
    return doc + "]";
}

int fail(const std::string& why) {
    std::fprintf(stderr, "kysdk-host: %s\n", why.c_str());
    return 1;
}

// Prints the renderer's reports. They arrive on the SDK's main queue, which main() drains.
class ProgressPrinter : public KyTemplateRenderDelegate {
public:
    void templateRenderStarted() override { std::fprintf(stderr, "export started\n"); }
    void templateRenderProgress(float progress) override {
        // One line per tenth, not one per frame.
        const int tenth = static_cast<int>(progress * 10.0f);
        if (tenth > mLastTenth) {
            mLastTenth = tenth;
            std::fprintf(stderr, "export %3d%%\n", tenth * 10);
            std::fflush(stderr);
        }
    }
    void templateRenderFinished(const std::string& path) override {
        std::fprintf(stderr, "export finished: %s\n", path.c_str());
        mState = Finished;
    }
    void templateRenderFailed(const KyError& error) override {
        std::fprintf(stderr, "export failed: %s (%d)\n", error.message().c_str(), static_cast<int>(error.code));
        mState = Failed;
    }
    void templateRenderCancelled() override {
        std::fprintf(stderr, "export cancelled\n");
        mState = Failed;
    }

    enum State { Running, Finished, Failed };
    State state() const { return mState; }

private:
    std::atomic<State> mState{Running};
    int mLastTenth = -1;
};

bool exportMovie(const std::shared_ptr<KyTemplate>& tmpl, const std::string& outPath) {
    auto render = KyTemplateRender::create(tmpl);
    if (!render) {
        return false;
    }
    auto printer = std::make_shared<ProgressPrinter>();
    render->setDelegate(printer);
    render->setOutputPath(outPath);
    if (!render->start()) {
        return false;
    }
    // Deliver the renderer's reports on this thread until it is done (an hour at most).
    const bool done = KyCommon::drainMainQueueUntil([&] { return printer->state() != ProgressPrinter::Running; },
                                                    std::chrono::hours(1));
    if (!done) {
        render->cancel();
    }
    render.reset();
    KyCommon::drainMainQueue();
    return printer->state() == ProgressPrinter::Finished;
}

// An edit project: three text clips put into one row, then laid end to end (0, 2 and 5 s).
bool arrangeClips() {
    KyEditOptions options;
    options.width = 320;
    options.height = 240;
    options.fps = 30;
    auto manager = KyEditManager::create(options);
    auto row = manager ? manager->addNewGroup() : nullptr;
    if (!row) {
        return false;
    }
    for (const double seconds : {2.0, 3.0, 1.0}) {
        auto clip = manager->createTextTrack(seconds);
        if (!clip || !row->addTrack(*clip, row->duration() + 0.5)) {
            return false;
        }
        // Orange words that fade in over their first half second.
        if (auto text = std::dynamic_pointer_cast<KyTextTrack>(clip)) {
            text->setContent("Clip " + std::to_string(row->tracks().size()));
            text->setFillColor(1.0, 0.5, 0.0);
            text->addKeyframeData(KyRenderTrack::KeyframeOpacity, 0, 0.0f, 1);
            text->addKeyframeData(KyRenderTrack::KeyframeOpacity, 500, 1.0f, 1);
        }
    }
    row->arrangeTracks(false);
    const auto clips = row->tracks();
    const bool laid = clips.size() == 3 && clips[1]->trackDisplayTime() == 2.0 && clips[2]->trackDisplayTime() == 5.0;
    std::fprintf(stderr, "edit row: %zu clips, %.2f s\n", clips.size(), row->duration());
    manager->stop();
    return laid;
}

}  // namespace

int main(int argc, char** argv) {
    const int fit = adaptType(argc > 4 ? argv[4] : "cover");
    if (argc < 3 || argc > 5 || fit < 0) {
        std::fprintf(stderr,
                     "usage: %s <template folder> <out.mp4> [<file for the first image slot> "
                     "[cover|contain|stretch|none]]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string outPath = argv[2];
    // Info and above (0 off, 1 trace, 2 debug, 3 info, 4 warning, 5 error, 6 fatal).
    KyCommon::setLogLevel(3);
    KyCommon::setLogCallback([](int level, const std::string& message) {
        std::fprintf(stderr, "sdk log: [%d] %s\n", level, message.c_str());
    });

    // What the template is, read without opening it.
    KyConfigUtils info(folder + "/config.json", 1);
    if (!info.isValid()) {
        return fail("not a valid template: " + folder);
    }
    std::fprintf(stderr, "template %s: %lldx%lld, %.2f fps, %.2f s (%lld frames), version %s\n", folder.c_str(),
                 static_cast<long long>(info.getWidth()), static_cast<long long>(info.getHeight()), info.getFps(),
                 info.getDuration(), static_cast<long long>(info.getFrameCount()), info.getVersion().c_str());

    auto tmpl = KyTemplate::create(folder, KyTemplate::TypeExport);
    if (!tmpl || !tmpl->isVaild()) {
        return fail("the SDK cannot open " + folder + " for export");
    }

    // Fill the first photo/video slot with the user's file, fitted to the slot's size as the replace
    // document's "adapt_type" says (setFile would put the file in at its own pixel size).
    if (argc > 3) {
        const auto slots = info.getReplaceableAsset();
        size_t slot = 0;
        while (slot < slots.size() && !(slots[slot] && slots[slot]->replaceType == kImageSlot)) {
            ++slot;
        }
        if (slot == slots.size()) {
            return fail("the template has no photo or video slot");
        }
        if (std::FILE* file = std::fopen(argv[3], "rb")) {
            std::fclose(file);
        } else {
            return fail(std::string("cannot read ") + argv[3]);
        }
        tmpl->setReplaceableJson(replaceDocument(slots.size(), slot, argv[3], fit));
        std::fprintf(stderr, "slot \"%s\" <- %s (%s)\n", slots[slot]->uiKey.c_str(), argv[3],
                     argc > 4 ? argv[4] : "cover");
        // What the edit API's probe makes of the same file (kind 3 video, 4 picture, 5 GIF).
        const KyResource media(KyResource::MediaFile, argv[3]);
        std::fprintf(stderr, "slot file: %dx%d, %.2f s, kind %u%s\n", media.width(), media.height(), media.duration(),
                     media.fileType(), media.isValid() ? "" : " (not media the edit API reads)");
    }
    std::fprintf(stderr, "output %lldx%lld, %.2f fps, %d frames\n", static_cast<long long>(tmpl->getOutputWidth()),
                 static_cast<long long>(tmpl->getOutputHeight()), tmpl->frameRate(), tmpl->videoDuration());

    if (!arrangeClips()) {
        return fail("the SDK did not lay an edit row out");
    }
    if (!exportMovie(tmpl, outPath)) {
        return fail("export to " + outPath + " failed");
    }
    return 0;
}
