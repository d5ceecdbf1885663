// Project documents from outside: composites that would contain themselves, composite ids given
// twice, documents nested too deep, projects past the length and track bounds, and resources that
// cannot be used (each listed with its path and reason; unused ones cost nothing).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "support/LogCapture.h"

using namespace KyEdit;

namespace {

class KyProjectLoadTest : public kytest::GLTest {
protected:
    kytest::TempDir dir;
};

// A media track object showing the resource of link id pack, grouped by the caller.
std::string mediaTrack(const std::string& id, const std::string& pack) {
    return R"({"type":0,"base":{"id":")" + id + R"(","enable":true,"loop":false,"t_sta":0,"t_off":0,"t_dur":1,)" +
           R"("mat":[32,32,1,1,0,1]},"media":{"speed":1,"pack":")" + pack + R"("}})";
}

// A composite object of 64 x 64, 1 s at 30 fps, with the given track objects all in one group.
std::string composite(const std::string& name, const std::vector<std::string>& tracks,
                      const std::vector<std::string>& ids) {
    std::string list, members;
    for (const std::string& t : tracks) list += (list.empty() ? "" : ",") + t;
    for (const std::string& i : ids) members += (members.empty() ? "\"" : ",\"") + i + "\"";
    return R"({"name":")" + name + R"(","follow":false,"width":64,"height":64,"dur_f":30,"fps":30.0,"tracks":[)" +
           list + R"(],"groups":[{"id":"g_)" + name + R"(","tracks":[)" + members + "]}]}";
}

std::string compositeResource(const std::string& name) {
    return R"({"type":2,"link_id":")" + name + R"(","w":64,"h":64,"comp":")" + name + R"("})";
}

// A project of 64 x 64 at 30 fps whose root shows the first composite.
std::string project(const std::vector<std::string>& composites, const std::vector<std::string>& resources,
                    const std::string& rootTracks = "", const std::string& rootIds = "") {
    std::string list, entries;
    for (const std::string& c : composites) list += (list.empty() ? "" : ",") + c;
    for (const std::string& r : resources) entries += (entries.empty() ? "" : ",") + r;
    return R"({"options":{"width":64,"height":64,"fps":30},"composite":[)" + list +
           R"(],"base":{"name":"ky_edit_manager_2021","dur_f":30,"fps":30.0,"tracks":[)" + rootTracks +
           R"(],"groups":[{"id":"g0","tracks":[)" + rootIds + R"(]}]},"resources":[)" + entries + "]}";
}

// A document session must refuse (what names the case), its reason naming each of named.
void expectRefusedNaming(KyWYEditManager& session, const std::string& what, const std::string& doc,
                         const std::vector<std::string>& named) {
    bool loaded = true;
    kytest::captureLog([&] { loaded = session.loadFromJson(doc); });
    EXPECT_FALSE(loaded) << what;
    for (const std::string& n : named) {
        EXPECT_NE(session.loadError().find(n), std::string::npos)
            << what << ": " << n << " not in " << session.loadError();
    }
}

}  // namespace

// Drawing a composite that contains itself used to recurse until the stack overflowed.
TEST_F(KyProjectLoadTest, CompositeContainingItselfIsRefusedNamingIt) {
    struct Case {
        const char* what;
        std::string doc;
        const char* named;
    };
    const Case cases[] = {
        {"a in a",
         project({composite("a", {mediaTrack("ta", "a")}, {"ta"})}, {compositeResource("a")}, mediaTrack("r", "a"),
                 "\"r\""),
         "\"a\""},
        {"a in b in a",
         project({composite("a", {mediaTrack("ta", "b")}, {"ta"}), composite("b", {mediaTrack("tb", "a")}, {"tb"})},
                 {compositeResource("a"), compositeResource("b")}, mediaTrack("r", "a"), "\"r\""),
         "would contain itself"},
    };
    for (const Case& c : cases) {
        auto session = edittest::newSession(64, 64, 30, false);
        bool loaded = true;
        const std::string log = kytest::captureLog([&] { loaded = session->loadFromJson(c.doc); });
        EXPECT_FALSE(loaded) << c.what;
        EXPECT_NE(session->loadError().find("would contain itself"), std::string::npos)
            << c.what << ": " << session->loadError();
        EXPECT_NE(session->loadError().find(c.named), std::string::npos) << c.what << ": " << session->loadError();
        EXPECT_NE(log.find("would contain itself"), std::string::npos) << c.what;
        // Nothing of the document stays to be drawn.
        EXPECT_TRUE(session->tracks().empty()) << c.what;
        EXPECT_EQ(session->composite("a"), nullptr) << c.what;
        session->draw();
        // The constructor refuses it the same way.
        KyWYEditManager made(edittest::silentOptions(64, 64, 30), c.doc, false, 0u, -1);
        EXPECT_FALSE(made.loadError().empty()) << c.what;
        made.draw();
    }
}

TEST_F(KyProjectLoadTest, HostNestingACompositeInItselfIsRefused) {
    auto session = edittest::newSession(64, 64, 30, false);
    KyWYComposite* a = session->createComposite(64, 64, 30, nullptr);
    KyWYComposite* b = session->createComposite(64, 64, 30, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    KyWY_ERROR_CODE error = KyWY_ERROR_SUCCESS;
    EXPECT_EQ(a->createMediaTrack(KyWYResource(a), 1.0, &error), nullptr);
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    KyWYMediaTrack* aInB = b->createMediaTrack(KyWYResource(a), 1.0, &error);
    ASSERT_NE(aInB, nullptr);
    EXPECT_EQ(error, KyWY_ERROR_SUCCESS);
    std::string log =
        kytest::captureLog([&] { EXPECT_EQ(a->createMediaTrack(KyWYResource(b), 1.0, &error), nullptr); });
    EXPECT_EQ(error, KyWY_ERROR_INVALID_RESOURCE);
    EXPECT_NE(log.find(a->uuid()), std::string::npos) << log;
    // Replacing a track's media with a composite that shows its own is refused too, and the track
    // keeps what it showed.
    KyWYComposite* c = session->createComposite(64, 64, 30, nullptr);
    KyWYMediaTrack* cInA = a->createMediaTrack(KyWYResource(c), 1.0, &error);
    ASSERT_NE(cInA, nullptr);
    EXPECT_FALSE(cInA->replaceMediaResource(KyWYResource(b), &error));
    ASSERT_NE(cInA->resource(), nullptr);
    EXPECT_EQ(cInA->resource()->compositeId(), c->uuid());
    // Nothing in the project contains itself: it draws.
    session->addGroupAtIndex(-1)->addTrack(session->createMediaTrack(KyWYResource(b), 1.0, nullptr)->trackId(), 0.0);
    session->draw();
}

// Two composites under one id: the second used to replace (and free) the first while the loader
// still held it.
TEST_F(KyProjectLoadTest, CompositeIdsGivenTwiceAreRefusedAndTheSessionKept) {
    auto session = edittest::newSession(64, 64, 30, false);
    session->setDurationInFrame(45);
    const std::string before = session->toJson();
    for (const std::string& name : {std::string("c"), std::string(KyEditManagerInternal::kRootId)}) {
        const std::string doc = project({composite(name, {}, {}), composite("d", {}, {}), composite(name, {}, {})},
                                        {compositeResource(name)}, mediaTrack("r", name), "\"r\"");
        EXPECT_FALSE(session->loadFromJson(doc)) << name;
        EXPECT_NE(session->loadError().find("\"" + name + "\""), std::string::npos) << session->loadError();
        EXPECT_EQ(session->toJson(), before) << name;
        session->draw();
        KyWYEditManager made(edittest::silentOptions(64, 64, 30), doc, false, 0u, -1);
        EXPECT_NE(made.loadError().find("two composites"), std::string::npos) << made.loadError();
        EXPECT_EQ(made.composite("d"), nullptr);
    }
}

// Two tracks under one id: the second used to replace the first silently; two resources under one
// link id: the last entry stood. Both are refused naming the id, as composite ids are, and the
// session keeps what it held.
TEST_F(KyProjectLoadTest, TrackAndResourceIdsGivenTwiceAreRefused) {
    const std::string picture = dir.file("dot.png");
    edittest::run("convert -size 8x8 xc:red '" + picture + "'");
    auto pictureResource = [&picture](const std::string& link) {
        return R"({"type":4,"link_id":")" + link + R"(","w":8,"h":8,"path":")" + picture + R"("})";
    };
    const std::string audio = R"({"type":3,"id":"t","pack":"p","start":0,"offset":0,"dur":1})";
    struct Case {
        const char* what;
        std::string doc;
        const char* reason;
    };
    const Case cases[] = {
        {"two tracks of the root",
         project({}, {pictureResource("p")}, mediaTrack("t", "p") + "," + mediaTrack("t", "p"), "\"t\""),
         "two tracks have the id \"t\""},
        {"a track of the root and one of a composite",
         project({composite("c", {mediaTrack("t", "p")}, {"t"})}, {pictureResource("p")}, mediaTrack("t", "p"),
                 "\"t\""),
         "two tracks have the id \"t\""},
        {"an audio track and a media track",
         project({}, {pictureResource("p")}, audio + "," + mediaTrack("t", "p"), "\"t\""),
         "two tracks have the id \"t\""},
        {"two resources", project({}, {pictureResource("p"), pictureResource("p")}, mediaTrack("t", "p"), "\"t\""),
         "two resources have the link id \"p\""},
    };
    for (const Case& c : cases) {
        auto session = edittest::newSession(64, 64, 30, false);
        session->setDurationInFrame(45);
        const std::string before = session->toJson();
        EXPECT_FALSE(session->loadFromJson(c.doc)) << c.what;
        EXPECT_NE(session->loadError().find(c.reason), std::string::npos) << c.what << ": " << session->loadError();
        EXPECT_EQ(session->toJson(), before) << c.what;
        KyWYEditManager made(edittest::silentOptions(64, 64, 30), c.doc, false, 0u, -1);
        EXPECT_NE(made.loadError().find(c.reason), std::string::npos) << c.what << ": " << made.loadError();
    }
    // One id in each is a project.
    auto session = edittest::newSession(64, 64, 30, false);
    EXPECT_TRUE(session->loadFromJson(project({composite("c", {mediaTrack("u", "p")}, {"u"})}, {pictureResource("p")},
                                              mediaTrack("t", "p"), "\"t\"")))
        << session->loadError();
    EXPECT_EQ(session->tracks().size(), 1u);
}

// A recursive reader overflowed the stack at 200,000 levels.
TEST_F(KyProjectLoadTest, DeepDocumentsAreRefusedWithoutRecursion) {
    const std::string deep = R"({"base":{"extra_data":)" + std::string(200000, '[') + std::string(200000, ']') + "}}";
    auto session = edittest::newSession(64, 64, 30, false);
    EXPECT_FALSE(session->loadFromJson(deep));
    EXPECT_NE(session->loadError().find("nested deeper"), std::string::npos) << session->loadError();
    KyWYEditManager made(edittest::silentOptions(64, 64, 30), deep, false, 0u, -1);
    EXPECT_FALSE(made.loadError().empty());
    EXPECT_EQ(made.width(), 64);
    // A syntax error says where it is.
    EXPECT_FALSE(session->loadFromJson("{\n\"base\": oops}"));
    EXPECT_NE(session->loadError().find("line 2"), std::string::npos) << session->loadError();
}

// A document's -0.0 is saved as 0.0 in every member (a media track's start lost the sign through
// its setter, a sound track's start kept it), so saving a loaded project and loading it again gives
// the same text.
TEST_F(KyProjectLoadTest, NegativeZeroIsSavedAsZeroInEveryMember) {
    const std::vector<uint8_t> wav = kytest::floatWav(std::vector<float>(8820, 0.25f), 44100, 1);
    ASSERT_TRUE(kytest::writeBytes(dir.file("a.wav"), wav.data(), wav.size()));
    const std::string sound = R"({"type":3,"pack":"p","id":"s","enable":true,"start":-0.0,"offset":-0.0,"dur":0.2,)"
                              R"("vol":1.0,"fade_in":-0.0,"fade_out":-0.0,"speed":1.0})";
    std::string media = mediaTrack("m", "c");
    media.replace(media.find("\"t_sta\":0"), 9, "\"t_sta\":-0.0");
    media.replace(media.find("[32,32,1,1,0,1]"), 15, "[-0.0,32,1,1,-0.0,1]");
    const std::string text = project(
        {composite("c", {}, {})},
        {compositeResource("c"), R"({"type":3,"link_id":"p","w":0,"h":0,"path":")" + dir.file("a.wav") + R"("})"},
        sound + "," + media, R"("s","m")");
    // The project's own options (its sound on).
    KyWYEditManager first(KyWYOptions(0, 0, 0), text, false, 0u, -1);
    ASSERT_EQ(first.loadError(), "");
    const std::string saved = first.toJson();
    // A number, not a path's temporary name (kytest-0...): after a colon, a comma or a bracket.
    for (const char* negative : {":-0", ",-0", "[-0"}) EXPECT_EQ(saved.find(negative), std::string::npos) << saved;
    for (const char* zero : {R"("start":0.0,"offset":0.0)", R"("fade_in":0.0,"fade_out":0.0)", R"("t_sta":0.0)",
                             R"("mat":[0.0,32.0,1.0,1.0,0.0,1.0])"}) {
        EXPECT_NE(saved.find(zero), std::string::npos) << zero << " in " << saved;
    }
    KyWYEditManager again(KyWYOptions(0, 0, 0), saved, false, 0u, -1);
    EXPECT_EQ(again.toJson(), saved);
}

// A dur_f of 10^12 started an export that never ended; 10,000 tracks took gigabytes.
TEST_F(KyProjectLoadTest, ProjectsPastTheBoundsAreRefusedWithAReason) {
    auto session = edittest::newSession(64, 64, 30, false);
    session->setDurationInFrame(45);
    const std::string before = session->toJson();
    std::string manyTracks;
    for (size_t i = 0; i <= KyEditManagerInternal::kMaxTracks; ++i) manyTracks += std::string(i ? "," : "") + "{}";
    std::string manyComposites;
    for (size_t i = 0; i <= KyEditManagerInternal::kMaxComposites; ++i) {
        manyComposites += std::string(i ? "," : "") + R"({"name":"c)" + std::to_string(i) + R"("})";
    }
    struct Case {
        const char* what;
        std::string doc;
        const char* reason;
    };
    const Case cases[] = {
        {"root of 10^12 frames", R"({"base":{"dur_f":1000000000000,"fps":30.0}})", "too long"},
        {"root of 25 h without a rate", R"({"options":{"fps":30},"base":{"dur_f":2700000}})", "too long"},
        {"a length given twice (the loader takes the last)", R"({"base":{"dur_f":true,"dur_f":1000000000000}})",
         "too long"},
        {"composite of 10^12 frames", R"({"composite":[{"name":"x","dur_f":1000000000000,"fps":1000}]})", "\"x\""},
        {"too many tracks", R"({"base":{"tracks":[)" + manyTracks + "]}}", "tracks"},
        {"too many composites", R"({"composite":[)" + manyComposites + "]}", "composites"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(session->loadFromJson(c.doc)) << c.what;
        EXPECT_NE(session->loadError().find(c.reason), std::string::npos) << c.what << ": " << session->loadError();
        EXPECT_EQ(session->toJson(), before) << c.what;
    }
    // A day exactly is a project still.
    EXPECT_TRUE(session->loadFromJson(R"({"base":{"dur_f":2592000,"fps":30.0}})")) << session->loadError();
    EXPECT_EQ(session->frames(), 2592000);
}

// A length beyond any integer (a rate near 0, a frame count near 2^63, or both) was converted to
// one: undefined, and the message said the project was "-9223372036854775808 s long".
TEST_F(KyProjectLoadTest, LengthsBeyondAnyIntegerAreRefusedWithTheirLength) {
    auto session = edittest::newSession(64, 64, 30, false);
    struct Case {
        const char* what;
        const char* doc;
        const char* length;
    };
    const Case cases[] = {
        {"a rate of 1e-300", R"({"base":{"dur_f":3,"fps":1e-300}})", "it is 3e+300 s long"},
        {"2^63 - 1 frames", R"({"base":{"dur_f":9223372036854775807,"fps":30.0}})", "it is 3.07446e+17 s long"},
        {"2^63 - 1 frames at 1e-300", R"({"base":{"dur_f":9223372036854775807,"fps":1e-300}})",
         "it is more than 1.79769e+308 s long"},
        {"a composite without a rate",
         R"({"composite":[{"name":"z","width":8,"height":8,)"
         R"("dur_f":9223372036854775807,"fps":0}]})",
         "it is 3.07446e+17 s long"},
        {"25 hours", R"({"base":{"dur_f":2700000,"fps":30.0}})", "it is 90000 s long; a project is at most 86400 s"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(session->loadFromJson(c.doc)) << c.what;
        EXPECT_NE(session->loadError().find(c.length), std::string::npos) << c.what << ": " << session->loadError();
    }
}

// Every missing entry used to be probed and logged, even when no track used it.
TEST_F(KyProjectLoadTest, UnusedResourceEntriesCostNothingAndGiveOneLine) {
    std::string entries;
    for (int i = 0; i < 20000; ++i) {
        entries += std::string(i ? "," : "") + R"({"type":4,"link_id":"m)" + std::to_string(i) +
                   R"(","w":8,"h":8,"path":"/nonexistent/m)" + std::to_string(i) + R"(.mp4"})";
    }
    const std::string doc = R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0},)"
                            R"("resources":[)" +
                            entries + "]}";
    auto session = edittest::newSession(64, 64, 30, false);
    bool loaded = false;
    const std::string log = kytest::captureLog([&] { loaded = session->loadFromJson(doc); });
    EXPECT_TRUE(loaded) << session->loadError();
    EXPECT_TRUE(session->unusableResources().empty());
    size_t lines = 0;
    for (size_t at = log.find("/nonexistent/"); at != std::string::npos; at = log.find("/nonexistent/", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 0u);
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 30) << log.substr(0, 2000);
    EXPECT_NE(log.find("20000 resource entries"), std::string::npos) << log.substr(0, 2000);
}

// Missing media gave black frames and one line without the file's name.
TEST_F(KyProjectLoadTest, UnusableResourcesAreListedWithPathAndReason) {
    ASSERT_TRUE(kytest::writeText(dir.file("notes.mp4"), "this is no video"));
    std::filesystem::create_directories(dir.file("folder.mp4"));
    ASSERT_TRUE(kytest::writeText(dir.file("silent.wav"), "RIFF but no sound"));
    // A GIF's screen of 8x8 and the start of a picture's descriptor: cut short.
    const uint8_t cutGif[] = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0, 0x2C, 0, 0, 0};
    ASSERT_TRUE(kytest::writeBytes(dir.file("cut.gif"), cutGif, sizeof cutGif));
    struct Case {
        std::string path;
        int type;
        const char* reason;
    };
    std::vector<Case> cases = {
        {dir.file("missing.mp4"), KyWYResourceTypeMediaFile, "no such file"},
        {dir.file("folder.mp4"), KyWYResourceTypeMediaFile, "a folder"},
        {dir.file("notes.mp4"), KyWYResourceTypeMediaFile, "not a picture, GIF or video"},
        {dir.file("cut.gif"), KyWYResourceTypeMediaFile, "a picture that cannot be read (GIF: the file ends early)"},
        {dir.file("silent.wav"), KyWYResourceTypeAudioFile, "no sound"},
        {dir.file("gone.wav"), KyWYResourceTypeAudioFile, "no such file"},
    };
    // Permissions hold only for a user other than root.
    if (geteuid() != 0) {
        ASSERT_TRUE(kytest::writeText(dir.file("locked.mp4"), "x"));
        std::filesystem::permissions(dir.file("locked.mp4"), std::filesystem::perms::none);
        cases.push_back({dir.file("locked.mp4"), KyWYResourceTypeMediaFile, "cannot be read"});
    }
    std::string tracks, ids, entries;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string link = "l" + std::to_string(i);
        const std::string id = "t" + std::to_string(i);
        const std::string comma = i ? "," : "";
        tracks += comma + (cases[i].type == KyWYResourceTypeAudioFile
                               ? R"({"type":3,"pack":")" + link + R"(","id":")" + id + R"("})"
                               : mediaTrack(id, link));
        ids += comma + "\"" + id + "\"";
        entries += comma + R"({"type":)" + std::to_string(cases[i].type) + R"(,"link_id":")" + link +
                   R"(","w":8,"h":8,"path":")" + cases[i].path + R"("})";
    }
    // One more track of the first file: each resource is listed once.
    tracks += "," + mediaTrack("again", "l0");
    const std::string doc = R"({"options":{"width":64,"height":64,"fps":30},"base":{"dur_f":30,"fps":30.0,"tracks":[)" +
                            tracks + R"(],"groups":[{"id":"g","tracks":[)" + ids + R"(]}]},"resources":[)" + entries +
                            "]}";
    auto session = edittest::newSession(64, 64, 30, true);
    bool loaded = false;
    const std::string log = kytest::captureLog([&] { loaded = session->loadFromJson(doc); });
    EXPECT_TRUE(loaded) << "the host decides: " << session->loadError();
    const std::vector<KyWYUnusableResource>& unusable = session->unusableResources();
    ASSERT_EQ(unusable.size(), cases.size());
    for (const Case& c : cases) {
        auto found = std::find_if(unusable.begin(), unusable.end(), [&](auto& u) { return u.path == c.path; });
        ASSERT_NE(found, unusable.end()) << c.path;
        EXPECT_EQ(found->type, c.type) << c.path;
        EXPECT_NE(found->reason.find(c.reason), std::string::npos) << c.path << ": " << found->reason;
        EXPECT_NE(log.find(c.path), std::string::npos) << c.path;
    }
    EXPECT_EQ(log.find("''"), std::string::npos) << log;
    session->draw();
    // A track over a missing file shows a placeholder, and a save names the file again: nothing
    // of the project is lost while a file is away.
    const std::string saved = session->toJson();
    EXPECT_NE(saved.find(dir.file("missing.mp4")), std::string::npos) << saved;
    auto again = edittest::newSession(64, 64, 30, true);
    ASSERT_TRUE(again->loadFromJson(saved));
    EXPECT_EQ(again->toJson(), saved);
}

// A group naming a track the composite does not have, and a track without its "base", used to
// load silently: each is said, naming the group and track, and the rest of the project loads.
TEST_F(KyProjectLoadTest, AGroupNamingAMissingTrackAndATrackWithoutBaseAreSaid) {
    const std::string picture = dir.file("dot.png");
    edittest::run("convert -size 8x8 xc:red '" + picture + "'");
    const std::string resource = R"({"type":4,"link_id":"p","w":8,"h":8,"path":")" + picture + R"("})";
    const std::string baseless = R"({"type":0,"media":{"speed":1,"pack":"p"}})";
    const std::string doc = project({}, {resource}, mediaTrack("t", "p") + "," + baseless, R"("t","ghost")");
    auto session = edittest::newSession(64, 64, 30, false);
    bool loaded = false;
    const std::string log = kytest::captureLog([&] { loaded = session->loadFromJson(doc); });
    ASSERT_TRUE(loaded) << session->loadError();
    EXPECT_NE(log.find("track group g0 names the track 'ghost', which the composite"), std::string::npos) << log;
    EXPECT_NE(log.find("a track of type 0 has no \"base\" object"), std::string::npos) << log;
    EXPECT_NE(session->track("t"), nullptr);
    // A project without either says neither.
    auto clean = edittest::newSession(64, 64, 30, false);
    const std::string quiet = kytest::captureLog(
        [&] { EXPECT_TRUE(clean->loadFromJson(project({}, {resource}, mediaTrack("t", "p"), "\"t\""))); });
    EXPECT_EQ(quiet.find("names the track"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("\"base\""), std::string::npos) << quiet;
}

// A track whose resource the project does not list, or of a kind no loader makes, used to be left
// out of every picture while the load succeeded; the only word was a group's "does not have".
TEST_F(KyProjectLoadTest, TracksThatCannotBeMadeRefuseTheProjectNamingTrackAndMember) {
    const std::string picture = dir.file("dot.png");
    edittest::run("convert -size 8x8 xc:red '" + picture + "'");
    const std::string resource = R"({"type":4,"link_id":"p","w":8,"h":8,"path":")" + picture + R"("})";
    std::string unlisted = project({}, {}, mediaTrack("t", "p"), "\"t\"");
    unlisted.erase(unlisted.find(R"(,"resources":[])"));
    unlisted += "}";
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"no resources list", unlisted, {"track 1 (\"t\")", "the member \"pack\"", "\"p\"", "\"resources\""}},
        {"an empty resources list",
         project({}, {}, mediaTrack("t", "p"), "\"t\""),
         {"track 1 (\"t\")", "the member \"pack\"", "\"p\""}},
        {"another link id", project({}, {resource}, mediaTrack("t", "q"), "\"t\""), {"(\"t\")", "\"q\""}},
        {"in a composite",
         project({composite("c", {mediaTrack("in", "p")}, {"in"})}, {}),
         {"(\"in\") of composite \"c\"", "the member \"pack\""}},
        {"type 9",
         project({}, {resource}, R"({"type":9,"base":{"id":"n"}})", "\"n\""),
         {"track 1 (\"n\")", "the member \"type\" is 9"}},
        {"type -1",
         project({}, {resource}, mediaTrack("t", "p") + R"(,{"type":-1,"base":{"id":"m"}})", "\"t\""),
         {"track 2 (\"m\")", "the member \"type\" is -1"}},
        {"no type",
         project({}, {resource}, R"({"base":{"id":"x"}})", ""),
         {"track 1", "the member \"type\" is missing"}},
    };
    for (const Case& c : cases) {
        auto session = edittest::newSession(64, 64, 30, false);
        expectRefusedNaming(*session, c.what, c.doc, c.named);
        EXPECT_TRUE(session->tracks().empty()) << c.what;
    }
    // The same project with its resource listed loads.
    auto session = edittest::newSession(64, 64, 30, false);
    EXPECT_TRUE(session->loadFromJson(project({}, {resource}, mediaTrack("t", "p"), "\"t\""))) << session->loadError();
}

// A media track whose "media" or "pack" is missing or of another kind, and an audio track without
// a "pack", used to be left out with the load reported a success (the only word a group's "does
// not have"): each refuses the project, naming the track and the member.
TEST_F(KyProjectLoadTest, ATrackThatNamesNoResourceRefusesTheProjectNamingTrackAndMember) {
    const std::string picture = dir.file("dot.png");
    edittest::run("convert -size 8x8 xc:red '" + picture + "'");
    const std::string resource = R"({"type":4,"link_id":"p","w":8,"h":8,"path":")" + picture + R"("})";
    const std::string track = mediaTrack("t", "p");
    auto with = [&](const std::string& was, const std::string& now) {
        std::string text = track;
        const size_t at = text.find(was);
        EXPECT_NE(at, std::string::npos) << was;
        if (at != std::string::npos) text.replace(at, was.size(), now);
        return project({}, {resource}, text, "\"t\"");
    };
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"no pack", with(R"(,"pack":"p")", ""), {"track 1 (\"t\")", "the member \"pack\" of \"media\" is missing"}},
        {"a pack of null",
         with(R"("pack":"p")", R"("pack":null)"),
         {"track 1 (\"t\")", "the member \"pack\" of \"media\" is null"}},
        {"a pack of a number",
         with(R"("pack":"p")", R"("pack":7)"),
         {"track 1 (\"t\")", "the member \"pack\" of \"media\" is 7"}},
        {"no media",
         with(R"(,"media":{"speed":1,"pack":"p"})", ""),
         {"track 1 (\"t\")", "the member \"media\" is missing"}},
        {"a media of null",
         with(R"("media":{"speed":1,"pack":"p"})", R"("media":null)"),
         {"track 1 (\"t\")", "the member \"media\" is null"}},
        {"in a composite",
         project(
             {composite("c", {R"({"type":0,"base":{"id":"in","t_sta":0,"t_off":0,"t_dur":1},"media":{}})"}, {"in"})},
             {}),
         {"(\"in\") of composite \"c\"", "the member \"pack\" of \"media\" is missing"}},
        {"an audio track without a pack",
         project({}, {resource}, R"({"type":3,"id":"s","start":0,"offset":0,"dur":1})", "\"s\""),
         {"track 1 (\"s\")", "the member \"pack\" is missing"}},
    };
    for (const Case& c : cases) {
        auto session = edittest::newSession(64, 64, 30, true);
        expectRefusedNaming(*session, c.what, c.doc, c.named);
        EXPECT_TRUE(session->tracks().empty()) << c.what;
    }
}

// Numbers out of their member's bounds used to be taken: a width of 16386 drawn 16384 wide, a
// track of -1 s never drawn, a start of 1e308, a scale of -1e308, a path cut at a NUL.
TEST_F(KyProjectLoadTest, MembersOutOfTheirBoundsAreRefusedNamingThem) {
    const std::string picture = dir.file("dot.png");
    edittest::run("convert -size 8x8 xc:red '" + picture + "'");
    const std::string resource = R"({"type":4,"link_id":"p","w":8,"h":8,"path":")" + picture + R"("})";
    const std::string good = project({}, {resource}, mediaTrack("t", "p"), "\"t\"");
    auto with = [&good](const std::string& was, const std::string& now) {
        std::string text = good;
        const size_t at = text.find(was);
        EXPECT_NE(at, std::string::npos) << was;
        if (at != std::string::npos) text.replace(at, was.size(), now);
        return text;
    };
    const std::string options = R"("options":{"width":64,"height":64,"fps":30})";
    const std::string root = R"("base":{"name":"ky_edit_manager_2021",)";
    struct Case {
        const char* what;
        std::string doc;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"a width of 16386",
         with(options, R"("options":{"width":16386,"height":64,"fps":30})"),
         {"the member \"width\" is 16386", "\"options\""}},
        {"a track of -1 s", with(R"("t_dur":1)", R"("t_dur":-1)"), {"(\"t\")", "the member \"t_dur\" is -1"}},
        {"a start of 1e308", with(R"("t_sta":0)", R"("t_sta":1e308)"), {"(\"t\")", "the member \"t_sta\""}},
        {"a scale of -1e308", with("[32,32,1,1,0,1]", "[32,32,-1e308,1,0,1]"), {"(\"t\")", "the member \"mat\""}},
        {"a NUL in a path", with(picture, picture + "\\u0000.mp4"), {"resource \"p\"", "\"path\"", "NUL"}},
        {"a bg of null", with(options, options + R"(,"bg":null)"), {"the member \"bg\" is null"}},
        {"a bg of a number", with(options, options + R"(,"bg":5)"), {"the member \"bg\" is 5"}},
        {"a base -640 wide", with(root, root + R"("width":-640,"height":64,)"), {"the member \"width\" is -640"}},
        {"a base 16386 wide", with(root, root + R"("width":16386,"height":64,)"), {"the member \"width\" is 16386"}},
        {"a length of -1 frames",
         with(R"("dur_f":30,"fps":30.0,"tracks":[{"type")", R"("dur_f":-1,"fps":30.0,"tracks":[{"type")"),
         {"the member \"dur_f\" is -1"}},
        {"a length past 24 h",
         with(R"("dur_f":30,"fps":30.0,"tracks":[{"type")", R"("dur_f":2600000,"fps":30.0,"tracks":[{"type")"),
         {"the member \"dur_f\" is 2600000", "too long"}},
        {"a group id given twice",
         with(R"("groups":[{"id":"g0","tracks":["t"]}])",
              R"("groups":[{"id":"g0","tracks":["t"]},{"id":"g0","tracks":[]}])"),
         {"two groups of the base composite have the id \"g0\""}},
        // Effects, keyframes and a text's look, by the same rules.
        {"an effect starting at 1e308",
         with(R"("t_dur":1,)", R"("t_dur":1,"g_eff":{"gens":[{"base":{"uuid":"e","type":8,"start":1e308,"dur":1}}]},)"),
         {"(\"t\")", "generic effect 1 of \"g_eff\"", "the member \"start\""}},
        {"an effect of -2 s",
         with(R"("t_dur":1,)", R"("t_dur":1,"v_eff":{"v_effs":[{"base":{"uuid":"e","start":0,"dur":-2}}]},)"),
         {"(\"t\")", "video effect 1 of \"v_eff\"", "the member \"dur\" is -2"}},
        {"an effect at speed 0",
         with(R"("t_dur":1,)", R"("t_dur":1,"va_eff":{"anims":[{"base":{"uuid":"e","speed":0}}]},)"),
         {"(\"t\")", "animation 1 of \"va_eff\"", "the member \"speed\" is 0"}},
        {"a filter's alpha of 2",
         with(R"("t_dur":1,)", R"("t_dur":1,"f_eff":{"filters":[{"base":{"uuid":"e"},"filter":{"alpha":2}}]},)"),
         {"(\"t\")", "filter 1 of \"f_eff\"", "the member \"alpha\" is 2"}},
        {"a keyframe at -1e300 ms",
         with(R"("t_dur":1,)",
              R"("t_dur":1,"keyframe":[{"map":[{"time":-1e300,"type":0,"value":"{\"type\":2,\"value\":1}"}]}],)"),
         {"(\"t\")", "keyframe list 0", "the member \"time\""}},
        {"a position keyframe of 1e30",
         with(
             R"("t_dur":1,)",
             R"("t_dur":1,"keyframe":[null,{"map":[{"time":0,"type":0,"value":"{\"type\":64,\"value\":[1e30,2]}"}]}],)"),
         {"(\"t\")", "keyframe list 1", "the member \"value\""}},
        {"a text of size -5",
         with(mediaTrack("t", "p"),
              R"({"type":2,"base":{"id":"t","t_sta":0,"t_off":0,"t_dur":1,"mat":[32,32,1,1,0,1]},)"
              R"("text_o":{"t_attr":{"cont":"A","f_size":-5}}})"),
         {"(\"t\")", "the member \"f_size\" is -5"}},
        {"a text's tracking of 1e12",
         with(mediaTrack("t", "p"),
              R"({"type":2,"base":{"id":"t","t_sta":0,"t_off":0,"t_dur":1,"mat":[32,32,1,1,0,1]},)"
              R"("text_o":{"t_attr":{"cont":"A","tracking":1e12}}})"),
         {"(\"t\")", "the member \"tracking\""}},
        {"a track in two groups",
         with(R"("groups":[{"id":"g0","tracks":["t"]}])",
              R"("groups":[{"id":"g0","tracks":["t"]},{"id":"g1","tracks":["t"]}])"),
         {"track \"t\"", "two groups", "\"g0\"", "\"g1\""}},
    };
    for (const Case& c : cases) {
        auto session = edittest::newSession(64, 64, 30, false);
        session->setDurationInFrame(45);
        const std::string before = session->toJson();
        expectRefusedNaming(*session, c.what, c.doc, c.named);
        EXPECT_EQ(session->toJson(), before) << c.what << ": refused before anything is released";
    }
    auto session = edittest::newSession(64, 64, 30, false);
    EXPECT_TRUE(session->loadFromJson(good)) << session->loadError();
    // A base of another size than the options' (the session's): the options' is taken, and said.
    for (const char* width : {"0", "65"}) {
        const std::string log = kytest::captureLog([&] {
            EXPECT_TRUE(
                session->loadFromJson(with(root, root + R"("width":)" + std::string(width) + R"(,"height":64,)")));
        });
        EXPECT_NE(log.find("the base composite: the member \"width\" is " + std::string(width)), std::string::npos)
            << log;
        EXPECT_EQ(session->width(), 64);
    }
}

// Members the writer always writes that a document leaves out take their defaults, and a warning
// names them; a rate of 0 is said as any rate out of range. A document the session wrote says nothing.
TEST_F(KyProjectLoadTest, MissingMembersAndARateOf0AreNamedInAWarning) {
    const std::string picture = dir.file("dot.png");
    edittest::run("convert -size 8x8 xc:red '" + picture + "'");
    const std::string resource = R"({"type":4,"link_id":"p","w":8,"h":8,"path":")" + picture + R"("})";
    const std::string sparse = R"({"type":0,"base":{"id":"t","t_dur":1},"media":{"pack":"p"}})";
    std::string doc = project({}, {resource}, sparse, "\"t\"");
    const std::string rate = R"("dur_f":30,"fps":30.0,"tracks":[{"type")";
    doc.replace(doc.find(rate), rate.size(), R"("dur_f":30,"fps":0,"tracks":[{"type")");
    auto session = edittest::newSession(64, 64, 30, false);
    bool loaded = false;
    const std::string log = kytest::captureLog([&] { loaded = session->loadFromJson(doc); });
    ASSERT_TRUE(loaded) << session->loadError();
    for (const char* said : {"track 1 (\"t\") of the base composite: the members \"t_sta\", \"t_off\", \"mat\", "
                             "\"enable\", \"loop\", \"h_flip\", \"v_flip\" are missing",
                             "the project: the member \"bg\" is missing", "the member \"fps\" is 0"}) {
        EXPECT_NE(log.find(said), std::string::npos) << said << " not in " << log;
    }
    const std::string saved = session->toJson();
    auto again = edittest::newSession(64, 64, 30, false);
    const std::string quiet = kytest::captureLog([&] { EXPECT_TRUE(again->loadFromJson(saved)); });
    EXPECT_EQ(quiet.find("missing"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("\"fps\""), std::string::npos) << quiet;
}
