#pragma once
// Whether a user's photo or video can be drawn, asked before anything is drawn: the engine would
// otherwise leave a picture it refuses out of its slot, or play a file whose sample table lies as
// that many frames of nothing, and the work would end as if nothing were wrong.
//
// Threading: stateless; any thread.

#include <string>
#include <vector>

namespace Orrin::Core {

class Config;

class UserMediaCheck {
public:
    // Empty when the file is a picture within the loader's size limits or a video whose stream
    // opens with a picture size; else the reason, without the path.
    static std::string problem(const std::string& path);
    // Empty when the file holds a video stream that opens with a picture size; else the reason
    // (kNoVideo unless the file claims more than it holds).
    static std::string videoProblem(const std::string& path);
    static const char* const kNoVideo;
    // Empty unless the file is a GIF whose frames do not all decode (cut short or damaged); its
    // animation reader would otherwise decode them only when drawn, as far as they read.
    static std::string gifProblem(const std::string& path);
    // The first file a template would draw that cannot be read or drawn, as "<path>: <reason>";
    // empty when all can. First the user files bound to its replaceable slots (by its replace
    // document, or the paths given), then the template's own pictures and videos that stay: a
    // plain layer's asset, or a slot's placeholder that no user file fills. A template's own file
    // that is not there keeps being drawn as missing; one that is there but is neither a picture nor
    // a video is refused as a user's would be. Last the template's music, when its file is there:
    // one no sound can be read from is refused (named as a kind not read when it is one). The
    // file refused goes to *file when given.
    static std::string firstUnusableReplacement(const Config& config, const std::vector<std::string>& paths,
                                                std::string* file = nullptr);
};

}  // namespace Orrin::Core
