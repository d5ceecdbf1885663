// Writes the seed corpus of every fuzz target into <out>/<target>/: small valid inputs of each
// reader, made here (JSON texts, packs through the SDK's own writers, pictures and media through
// ImageMagick and ffmpeg when they are installed) and the fixtures of the faults once found in them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/PictureUtil.h"
#include "support/TestUtil.h"
#include "support/WavFixtures.h"
#include "template/DynamicTemplateText.h"
#include "template/filecodec/FileAES.h"
#include "template/filecodec/FileCodec.h"

namespace {

std::string gOut;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(gOut + "/" + target);
    kytest::writeText(gOut + "/" + target + "/" + name, bytes);
}

std::string readAll(const std::string& path) {
    const auto bytes = kytest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs an outside tool that writes `file` in a scratch folder; the file's bytes, or "" without the tool.
std::string made(const kytest::TempDir& dir, const std::string& command, const std::string& file) {
    if (kytest::runCommand("cd '" + dir.path() + "' && " + command + " >/dev/null 2>&1") != 0) return "";
    return readAll(dir.file(file));
}

const char* kNormal =
    R"({"type":1,"fps":25,"main":"M","version":"2.1.0","assets":[{"key":"p","type":1,"name":"a.png","ui":{"type":1}},)"
    R"({"key":"t","ui_key":"title","type":6,"text_anim":"t.json","ui":{"type":2},"preset":["d.json"]},{"key":"c","type":3,"name":"C"}],)"
    R"("comps":[{"name":"M","size":[64,48],"duration":100,"layers":[{"type":1,"source":"p","range":[0,0,100]},)"
    R"({"type":4097,"source":"c","parent":0,"range":[10,10,50]}]},{"name":"C","size":[32,32],"duration":50,)"
    R"("layers":[{"type":1,"source":"t","ui_key":"title","range":[0,0,50],"stretch":-1}]}],)"
    R"("sticker":{"position":[0.5,0.5],"loop":true},"camera":{"camera_Key":"cam","loop_num":2}})";

const char* kDynamic =
    R"({"type":2,"fps":25,"size":[64,64],"sources":[{"name":"SRC","duration":50,"layers":[{"type":1,"source":"img","ui_key":"_source_img_","range":[0,0,50]}]}],)"
    R"("entrance":{"name":"E","duration":20,"layers":[{"type":1,"source":"k","ui_key":"e","range":[0,0,20]}]},)"
    R"("segments":[{"name":"S","duration":50,"layers":[{"type":1,"source":"k","ui_key":"s","range":[0,0,50]},{"type":1,"source":"rel","ui_key":"s.1","range":[0,0,50]}]},)"
    R"({"name":"T","duration":30,"layers":[{"type":1,"source":"k","range":[0,0,30]},{"type":1,"source":"k2","range":[0,0,30]}]}],)"
    R"("exit":{"name":"X","duration":10,"layers":[]},"offsets":{"S":5,"T":{"time":-3}},)"
    R"("assets":[{"key":"img","type":1,"name":"a.png","ui":{"type":1}},{"key":"k","type":3,"name":"SRC"},)"
    R"({"key":"k2","type":3,"name":"SRC"},{"key":"rel","type":1,"name":"r.png"}]})";

// A dynamic template of one segment whose layer and composition asset both use the key "".
const char* kEmptyKey =
    R"({"type":2,"fps":25,"size":[64,64],"sources":[{"name":"SRC","fps":25,"duration":300,"layers":[{"type":1,"source":"img","range":[0,0,300]}]}],)"
    R"("segments":[{"name":"S","fps":25,"duration":300,"layers":[{"type":1,"source":"","range":[0,0,300]}]}],)"
    R"("assets":[{"key":"img","type":1,"name":"a.png","ui":{"type":1}},{"key":"","type":3,"name":"SRC"}]})";

void configSeeds(const std::string& target) {
    seed(target, "normal.json", kNormal);
    seed(target, "dynamic.json", kDynamic);
    seed(target, "fault-empty-key.json", kEmptyKey);
    seed(
        target, "fault-overflow-11e308.json",
        R"({"type":1,"fps":25,"main":"M","assets":[{"key":"a","x":11e308}],"comps":[{"name":"M","size":[8,8],"duration":150}]})");
    seed(target, "fault-overflow-neg.json", R"({"type":2,"fps":-1.1e309,"size":[8,8]})");
    seed(target, "fault-overflow-75e307.json",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[8,8],"duration":75e307}]})");
    seed(target, "fault-negative-duration.json",
         R"({"type":1,"fps":25,"main":"M","comps":[{"name":"M","size":[720,1280],"duration":-150}]})");
    seed(target, "fault-zero-rate.json", R"({"type":2,"fps":0,"size":[64,64]})");
    seed(target, "fault-repeated-segments.json", std::string(R"({"segments":[],)") + (kDynamic + 1));
    seed(target, "fault-repeated-main.json",
         R"({"type":1,"fps":25,"main":"M","main":"N","comps":[{"name":"M","size":[8,8]},{"name":"N","size":[8,8]}]})");
    seed(target, "fault-fan-out.json", kytest::fanOutTemplate(100, 30));
    seed(target, "fault-invalid-utf8.json",
         "{\"type\":1,\"fps\":25,\"main\":\"M\",\"description\":\"a\x80\xe2\x82\",\"comps\":[{\"name\":\"M\",\"size\":["
         "8,8],\"duration\":10}]}");
    seed(target, "fault-deep.json",
         R"({"type":1,"fps":25,"x":)" + std::string(50000, '[') + std::string(50000, ']') + "}");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds <output folder>\n");
        return 2;
    }
    gOut = argv[1];
    std::filesystem::remove_all(gOut);
    kytest::TempDir dir;

    // Data-file codec: plain texts, both packs made by the SDK's writers, and the pack-probe fault:
    // a scrambled pack with bytes after its body, and one cut short.
    seed("pack_codec", "plain.json", kNormal);
    seed("pack_codec", "empty", "");
    seed("pack_codec", "magic-only", std::string("KyATA\0\1\0\0\0\0\0\0\0\0\0", 16));
    kytest::writeText(dir.file("src.json"), kDynamic);
    for (FileCodecVersion version : {FileCodecVersionPack, FileCodecVersionAES}) {
        FileCodec writer(version);
        const std::string out = dir.file("packed");
        if (!writer.createPack(dir.path(), "src.json", out)) return 1;
        const std::string pack = readAll(out);
        const std::string name = version == FileCodecVersionPack ? "scrambled" : "aes";
        seed("pack_codec", name + ".pack", pack);
        seed("pack_codec", "fault-" + name + "-extended.pack", pack + std::string(29, '\x5a'));
        seed("pack_codec", "fault-" + name + "-cut.pack", pack.substr(0, pack.size() - 32));
        seed("config_folder", name + ".json", pack);
        seed("mask_data", name + ".mask", pack);
    }

    configSeeds("config_text");
    configSeeds("config_folder");
    seed(
        "replace_analyser", "files.json",
        R"([{"main_file":"a.jpg"},{"main_file":"b.mp4","attr":{"volume":0.5,"clip_start":1,"clip_end":2}},{"main_file":"c.png","loop":1}])");
    seed("replace_analyser", "normal.json", std::string(kNormal) + "\n" + R"([{"main_file":"x.jpg","volume":2}])");
    seed("replace_analyser", "fault-empty-key.json",
         std::string(kEmptyKey) + "\n" + R"([{"main_file":"a.jpg"},{"main_file":"b.jpg"}])");
    seed("replace_analyser", "fault-overflow.json", R"([{"main_file":"a.jpg","volume":11e308}])");
    seed("replace_analyser", "fault-fan-out.json",
         kytest::fanOutTemplate(100, 30) + "\n" +
             R"([{"main_file":"a.jpg"},{"main_file":"b.jpg"},{"main_file":"c.jpg"}])");

    const std::string square = R"({"lines":[[[0,0],[10,0]],[[10,0],[10,10]],[[10,10],[0,10]]]})";
    const std::string curve = R"({"hole":true,"lines":[[[2,2],[3,5],[5,5],[8,2]],[[8,2],[2,2]]]})";
    seed("path_json", "square.json", "[" + square + "]");
    seed("path_json", "hole.json", "[" + square + "," + curve + "]");
    seed("path_json", "open.json", R"([{"open":true,"lines":[[[20,0],[25,5]],[[25,5],[30,0]]]}])");
    seed(
        "path_json", "fault-huge-coordinates.json",
        R"([{"lines":[[[0,0],[1e20,0]],[[1e20,0],[1e20,1e20]],[[1e20,1e20],[-1e300,3e38]],[[-1e300,3e38],[5,5],[1e38,-1e38],[0,0]]]}])");
    seed(
        "path_json", "fault-overlap.json",
        R"([{"lines":[[[0,0],[100,0]],[[100,0],[100,100]],[[100,100],[0,100]]]},{"lines":[[[50,50],[150,50]],[[150,50],[150,150]],[[150,150],[50,150]]]}])");

    seed("mask_data", "circle.mask", R"({"index":0,"data":[[)" + square + "," + curve + "]]}");
    seed("mask_data", "frames.mask", R"({"index":10,"data":[[)" + square + "],[" + curve + "]]}");
    seed("mask_data", "fault-deep.mask", R"({"data":)" + std::string(200000, '[') + std::string(200000, ']') + "}");
    seed("mask_data", "fault-overflow.mask", R"({"index":0,"data":[[{"lines":[[[0,0],[11e308,0]]]}]]})");
    seed("mask_data", "fault-huge-coordinates.mask",
         R"({"index":0,"data":[[{"lines":[[[0,0],[1e20,0]],[[1e20,0],[1e20,1e20]],[[1e20,1e20],[0,0]]]}]]})");

    seed("edit_values", "variant.json", R"({"type":256,"value":[1.5,2]})");
    seed("edit_values", "path.json", R"({"close":true,"points":[[0,0],[3,0,0,0,10,0],[10,10]]})");
    seed("edit_values", "shape.json", R"([{"close":true,"points":[[0,0],[0,5],[5,5]]},{"points":[[1,1],[2,2]]}])");
    seed(
        "edit_values", "keyframes.json",
        R"({"map":[{"time":0,"type":32,"value":"{\"type\":2,\"value\":0}","path":{"close":false,"points":[[0,0],[1,1]]}},)"
        R"({"time":100,"type":30,"value":"{\"type\":2,\"value\":1}"},{"time":200,"type":99,"value":"{\"type\":2,\"value\":5}"}]})");
    seed("edit_values", "extra.json", R"({"extra_data":{"a":"1","b":2}})");
    seed("edit_values", "fault-deep-variant.json", R"({"type":256,"value":)" + std::string(100000, '[') + "}");
    seed("edit_values", "fault-huge-coordinates.json", R"({"points":[[0,0],[1e300,-1e300],[1,2,3,4,1e39,5]]})");
    seed(
        "edit_values", "fault-level-curve.json",
        R"({"map":[{"time":0,"type":32,"value":"{\"type\":2,\"value\":0}","path":{"points":[[0,3],[0.5,9,-0.5,9,1,3]]}},)"
        R"({"time":10,"value":"{\"type\":2,\"value\":1}"}]})");

    seed(
        "edit_project", "project.json",
        R"({"options":{"width":640,"height":360,"fps":30},"bg":"#FF102030","composite":[)"
        R"({"name":"n1","follow":true,"dur_f":60,"fps":30.0,"extra_data":{"a":"b"},"tracks":[],"groups":[{"id":"g"}]}],)"
        R"("base":{"name":"ky_edit_manager_2021","dur_f":90,"fps":30.0,"tracks":[{"type":3,"pack":"p","id":"t",)"
        R"("enable":false,"start":1,"offset":0.5,"dur":2,"speed":2}],"groups":[{"id":"g0","tracks":["t","x"]}]},)"
        R"("resources":[{"type":3,"link_id":"p","w":0,"h":0,"path":"/nonexistent.wav"},)"
        R"({"type":2,"link_id":"n1","w":640,"h":360,"comp":"n1"}]})");
    seed("edit_project", "fault-texture-entry.json",
         R"({"options":{"width":64,"height":64,"fps":30},"resources":[{"type":1,"link_id":"t","w":8,"h":8,"tex":3}]})");
    seed("edit_project", "fault-sizes-and-rates.json",
         R"({"options":{"width":2147483647,"height":-4,"fps":0},"composite":[{"name":"z","width":2147483647,)"
         R"("height":2147483647,"dur_f":9223372036854775807,"fps":0},{"name":"y","follow":true,"dur_f":5,"fps":-1}],)"
         R"("base":{"dur_f":-3,"fps":1e308}})");
    seed("edit_project", "fault-later-composite.json",
         R"({"options":{"width":32,"height":32,"fps":10},"composite":[{"name":"a","follow":true,"dur_f":10,"fps":10},)"
         R"({"name":"b","follow":true,"dur_f":10,"fps":10}],"resources":[{"type":2,"link_id":"b","comp":"b"}]})");
    // Lengths beyond any integer (a rate near 0; 2^63 - 1 frames at it, beyond any double too): the
    // length check converted them to an integer.
    seed("edit_project", "fault-length-beyond-integers.json", R"({"base":{"dur_f":3,"fps":1e-300}})");
    seed("edit_project", "fault-length-beyond-doubles.json", R"({"base":{"dur_f":9223372036854775807,"fps":1e-300}})");
    // The structure-aware target starts from projects the engine wrote (the sample edit project)
    // and from the faults its mutations once found.
    seed("edit_project_struct", "sample.json", readAll(std::string(KY_SOURCE_DIR) + "/examples/edit/project.json"));
    seed("edit_project_struct", "fault-duplicate-composite.json",
         R"({"options":{"width":32,"height":32,"fps":10},"composite":[{"name":"a","follow":true,"dur_f":10,"fps":10},)"
         R"({"name":"a","follow":true,"dur_f":10,"fps":10}],"base":{"dur_f":10,"fps":10.0,"tracks":[{"type":0,)"
         R"("base":{"id":"t","t_dur":1},"media":{"pack":"a"}}],"groups":[{"tracks":["t"]}]},)"
         R"("resources":[{"type":2,"link_id":"a","comp":"a"}]})");
    seed("edit_project_struct", "fault-self-composite.json",
         R"({"options":{"width":32,"height":32,"fps":10},"composite":[{"name":"a","follow":true,"dur_f":10,"fps":10,)"
         R"("tracks":[{"type":0,"base":{"id":"s","t_dur":1},"media":{"pack":"a"}}],"groups":[{"tracks":["s"]}]}],)"
         R"("base":{"dur_f":10,"fps":10.0,"tracks":[{"type":0,"base":{"id":"t","t_dur":1},"media":{"pack":"a"}}],)"
         R"("groups":[{"tracks":["t"]}]},"resources":[{"type":2,"link_id":"a","comp":"a"}]})");
    seed("edit_project_struct", "fault-repeated-length.json",
         R"({"options":0,"base":{"dur_f":true,"tracks":-1,"dur_f":1000000000000,"groups":"x"},"base":null})");
    // Negative zeros: some members kept the sign and others lost it, so the text saved from it and
    // the text saved again differed.
    seed("edit_project_struct", "fault-negative-zero.json",
         R"({"options":{"width":32,"height":32,"fps":10},"composite":[{"name":"a","follow":false,"width":32,)"
         R"("height":32,"dur_f":10,"fps":10.0,"tracks":[],"groups":[]}],"base":{"dur_f":10,"fps":10.0,"tracks":[)"
         R"({"type":0,"base":{"id":"t","t_sta":-0.0,"t_off":-0.0,"t_dur":1,"mat":[-0.0,0,1,1,-0.0,1]},)"
         R"("media":{"pack":"a"}},{"type":3,"pack":"w","id":"s","start":-0.0,"offset":-0.0,"dur":0.5,"fade_in":-0.0}],)"
         R"("groups":[{"tracks":["t","s"]}]},"resources":[{"type":2,"link_id":"a","comp":"a"},)"
         R"({"type":3,"link_id":"w","path":"/nonexistent.wav"}]})");
    seed("edit_project_struct", "fault-endless.json",
         R"({"options":{"width":32,"height":32,"fps":30},"base":{"dur_f":1000000000000,"fps":30.0}})");
    // A megabyte of nested arrays as a project: refused from its text before any tree is built
    // (sixty megabytes once cost gigabytes).
    seed("edit_project", "fault-nested-arrays.json", std::string(500000, '[') + std::string(500000, ']'));
    seed("edit_project", "fault-brace-path.json",
         R"({"options":{"width":32,"height":32,"fps":10},"resources":[{"type":4,"link_id":"m","path":"clip}"}]})");

    // Media: made by ImageMagick and ffmpeg when present; a truncated copy of each as well.
    struct Media {
        const char* target;
        const char* file;
        const char* command;
    };
    const Media media[] = {
        {"gif_probe", "anim.gif", "convert -size 8x6 xc:red xc:blue -loop 0 -set delay 10 anim.gif"},
        {"gif_probe", "one.gif", "convert -size 3x3 xc:green one.gif"},
        {"picture", "p.png", "convert -size 5x4 gradient:red-blue p.png"},
        {"picture", "p.jpg", "convert -size 5x4 gradient:red-blue p.jpg"},
        {"picture", "p.bmp", "convert -size 5x4 xc:yellow p.bmp"},
        {"picture", "p.webp", "convert -size 5x4 xc:yellow p.webp"},
        // ImageMagick's default BMP header (the newest) and a 16-bit grey PNG with its tIME chunk.
        {"picture", "v5.bmp", "convert -size 5x4 gradient:red-blue -type TrueColor v5.bmp"},
        {"picture", "grey16.png", "convert -size 5x4 gradient: -colorspace gray -depth 16 grey16.png"},
        {"picture", "p.tif", "convert -size 5x4 gradient:red-blue p.tif"},
        // A run-length BMP, a run-length TGA, a GIF, a TIFF turned by its orientation tag and a
        // JPEG 2000.
        {"picture", "rle8.bmp", "convert -size 9x5 gradient:red-blue -type Palette -compress RLE bmp3:rle8.bmp"},
        {"picture", "rle.tga", "convert -size 5x4 gradient:red-blue -compress RLE rle.tga"},
        {"picture", "p.gif", "convert -size 5x4 gradient:red-blue p.gif"},
        {"picture", "turned.tif", "convert -size 5x4 gradient:red-blue -orient RightTop turned.tif"},
        {"picture", "p.jp2", "convert -size 5x4 gradient:red-blue p.jp2"},
        // A JP2 file with alpha (its channel definitions) in 8 x 8 tiles, read tile by tile, and a
        // TIFF in tiles.
        {"picture", "tiles.jp2",
         "convert -size 24x16 gradient:red-blue -alpha set PNG32:t.png && opj_compress -i t.png -o tiles.jp2 -t 8,8 "
         "-n 2"},
        {"picture", "tiles.tif",
         "convert -size 40x24 gradient:red-blue -define tiff:tile-geometry=16x16 -compress lzw "
         "tiles.tif"},
        {"video_probe", "v.mp4", "ffmpeg -y -f lavfi -i testsrc=size=32x24:rate=5:duration=0.4 -pix_fmt yuv420p v.mp4"},
        {"video_probe", "v.mov", "ffmpeg -y -f lavfi -i testsrc=size=16x16:rate=5:duration=0.4 v.mov"},
        {"audio_probe", "a.wav", "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.1 a.wav"},
        {"audio_probe", "a.mp3", "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.1 a.mp3"},
        {"audio_probe", "a.aac", "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.1 -f adts a.aac"},
        {"wav_chunks", "a.wav", "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.1 -ac 2 a.wav"},
        {"wav_chunks", "rf64.wav", "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.1 -rf64 always rf64.wav"},
        {"wav_chunks", "tags.wav",
         "ffmpeg -y -f lavfi -i sine=frequency=440:duration=0.1 -metadata title=t -metadata artist=a -write_bext 1 "
         "tags.wav"},
    };
    for (const Media& m : media) {
        const std::string bytes = made(dir, m.command, m.file);
        if (bytes.empty()) {
            std::fprintf(stderr, "fuzz_make_seeds: could not make %s (tool missing?)\n", m.file);
            if (std::getenv("CI")) return 1;
            continue;
        }
        seed(m.target, m.file, bytes);
        seed(m.target, std::string("cut-") + m.file, bytes.substr(0, bytes.size() / 2));
    }
    // Pictures whose EXIF block claims 65535 entries and holds none (FreeImage's EXIF reader read
    // past it), in a JPEG's APP1 segment and in a WebP's EXIF chunk; and a JPEG turned by its
    // EXIF orientation.
    if (kytest::writeHostileExifJpeg(dir.file("hostile.jpg"))) {
        const std::string jpeg = readAll(dir.file("hostile.jpg"));
        seed("picture", "fault-exif-65535-entries.jpg", jpeg);
        const std::string webp = made(dir, "convert -size 8x8 xc:red -define webp:lossless=true h.webp", "h.webp");
        const auto hostileWebp = kytest::webpWithExif(std::vector<uint8_t>(webp.begin(), webp.end()), 8, 8,
                                                      kytest::exifClaimingEntries(65535));
        seed("picture", "fault-exif-65535-entries.webp", std::string(hostileWebp.begin(), hostileWebp.end()));
        const std::string plain = made(dir, "convert -size 6x4 gradient:red-blue o.jpg", "o.jpg");
        const auto turned =
            kytest::jpegWithExif(std::vector<uint8_t>(plain.begin(), plain.end()), kytest::exifWithOrientation(6));
        seed("picture", "orientation-6.jpg", std::string(turned.begin(), turned.end()));
    } else {
        std::fprintf(stderr, "fuzz_make_seeds: could not make the hostile JPEG (ImageMagick missing?)\n");
        if (std::getenv("CI")) return 1;
    }
    // Files that crashed the reader the loader used before: a progressive JPEG with a hostile EXIF
    // block after its first scan, a run-length TGA whose image-ID length runs past its end.
    for (const char* name : {"picture-exif-after-first-scan.jpg", "picture-rle-tga-long-id.tga"}) {
        seed("picture", std::string("fault-") + name,
             readAll(std::string(KY_SOURCE_DIR) + "/tests/data/fuzz-findings/" + name));
    }
    // RIFF headers whose size says less than the chunks after them (a WebP header of 12 bytes, and
    // one with an EXIF chunk after it).
    seed("picture", "fault-riff-size-1.webp", std::string("RIFF\x01\x00\x00\x00WEBP", 12));
    seed("picture", "fault-riff-size-1-exif.webp",
         std::string("RIFF\x01\x00\x00\x00WEBPEXIF\x0e\x00\x00\x00II*\x00\x08\x00\x00\x00\x01\x00", 30));
    // A JPEG with a fill byte before its EXIF segment and a stray byte after it.
    {
        const std::string plain = made(dir, "convert -size 6x4 gradient:red-blue f.jpg", "f.jpg");
        if (!plain.empty()) {
            auto bytes =
                kytest::jpegWithExif(std::vector<uint8_t>(plain.begin(), plain.end()), kytest::exifWithOrientation(3));
            const size_t segmentEnd = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
            bytes.insert(bytes.begin() + long(segmentEnd), 0x5A);
            bytes.insert(bytes.begin() + 2, 0xFF);
            seed("picture", "fault-fill-and-stray-bytes.jpg", std::string(bytes.begin(), bytes.end()));
        }
    }
    // A GIF whose frame claims 20000 x 20000 pixels in a tiny file.
    seed("gif_probe", "fault-huge-frame.gif",
         std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13) +
             std::string("\x2c\x00\x00\x00\x00\x20\x4e\x20\x4e\x00\x02\x02\x44\x01\x00\x3b", 16));
    seed("video_probe", "fault-playlist.mp4",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n/etc/hostname\n#EXT-X-ENDLIST\n");
    seed("video_probe", "garbage.mp4", "not a video");
    seed("audio_probe", "garbage.mp3", "ID3\x03\x00\x00\x00\x00\x00\x00");
    // Float WAV files: with NaN and infinite samples, and one declaring a sample rate of a GHz.
    // The name's length picks the extension the target gives the input: it must stay ".wav".
    std::vector<float> samples(300);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 50 == 7 ? std::nanf("") : 0.3f * std::sin(0.06f * i);
    samples[100] = INFINITY;
    const auto asText = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    const auto wavSeed = [&](const std::string& name, std::string bytes) {
        while (bytes.size() % 3 != 2) bytes += '\0';  // size % 3 == 2 is read as input.wav
        seed("audio_probe", name, bytes);
    };
    wavSeed("fault-nan-float.wav", asText(kytest::floatWav(samples, 44100, 2)));
    wavSeed("fault-ghz-rate.wav", asText(kytest::floatWav(samples, 1048584000u, 1)));
    // LIST chunks claiming 1.34 GB where the chunk check once did not look: behind an RF64 file's
    // sound data (its size in the ds64 chunk), and behind more chunks than the check walked.
    const std::string rf64List = asText(kytest::rf64WavWithListBehindData());
    const std::string junkList = asText(kytest::wavWithListBehindJunk());
    wavSeed("fault-rf64-list-behind-data.wav", rf64List);
    wavSeed("fault-list-behind-4100-chunks.wav", junkList);
    seed("wav_chunks", "fault-rf64-list-behind-data.wav", rf64List);
    seed("wav_chunks", "fault-list-behind-4100-chunks.wav", junkList);
    seed("wav_chunks", "fault-list-behind-4096-chunks.wav", asText(kytest::wavWithListBehindJunk(4096)));
    seed("wav_chunks", "fault-ghz-rate.wav", asText(kytest::floatWav(samples, 1048584000u, 1)));
    // Thumbnail records: a plain one, and one claiming 10^12 samples in four entries.
    const auto record = [](int64_t total) {
        std::string r = "jatm";
        const auto le = [&](uint64_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) r += static_cast<char>(v >> (8 * i));
        };
        le(512, 4);
        le(static_cast<uint64_t>(total), 8);
        le(static_cast<uint64_t>(total), 8);
        le(4, 4);
        le(1, 4);
        le(44100, 4);
        le(0, 8);
        le(0, 8);
        r += std::string("\x80\x7f\xc0\x40\x00\x00\x10\x20", 8);
        return r;
    };
    seed("audio_probe", "record.jatm", record(2048));
    seed("audio_probe", "fault-huge-record.jatm", record(1000000000000LL));

    // Fonts: hand-made sfnt headers (a table directory of none, and one that claims tables it
    // lacks); FreeType's reader takes it from there.
    seed("font_file", "empty-truetype.ttf", std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12));
    seed("font_file", "claims-tables.ttf",
         std::string("\x00\x01\x00\x00\x00\x02\x00\x20\x00\x01\x00\x00", 12) + "head" +
             std::string("\x00\x00\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x36", 12) + "name" +
             std::string("\x00\x00\x00\x00\x00\x00\x00\x62\x00\x00\x00\x10", 12));
    seed("font_file", "collection.ttc",
         std::string("ttcf\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x10", 16) +
             std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12));
    seed("font_file", "otto.otf", std::string("OTTO\x00\x00\x00\x00\x00\x00\x00\x00", 12));
    std::printf("fuzz_make_seeds: corpus written to %s\n", gOut.c_str());
    return 0;
}
