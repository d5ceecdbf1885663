/*
 * Holds the static data that kyhost's command line is driven by, with one lookup over it. main
 * passes the typed verb to findVerb, gets back a pointer into the verb table and calls that row's
 * run function with the parsed options; what that returns becomes the process's exit status. The
 * tables are built on first use, stay constant afterwards and are handed out by reference, so
 * callers may keep pointers into them. Adding a command takes a declaration below and a row in
 * verbRows.
 */
#include "Verbs.h"

// These declarations stand outside namespace kyhost because the commands are global functions.
// Moved inside it, they would name different functions and the link would fail. Each must keep the
// signature of VerbRow::run, since its address is stored in a row.
int showInfo(const HostOptions& options);             // InfoCommand.cpp
int showConfig(const HostOptions& options);           // ConfigCommand.cpp
int showAnalysis(const HostOptions& options);         // AnalyseCommand.cpp
int playTemplate(const HostOptions& options);         // PlayCommand.cpp
int exportTemplate(const HostOptions& options);       // ExportCommand.cpp
int renderTemplateFrame(const HostOptions& options);  // RenderCommand.cpp
int drawText(const HostOptions& options);             // TextCommand.cpp
int composeVideo(const HostOptions& options);         // ComposeCommand.cpp
int gifToVideo(const HostOptions& options);           // GifCommand.cpp
int renderEditFrame(const HostOptions& options);      // EditCommand.cpp
int reverseVideo(const HostOptions& options);         // ReverseCommand.cpp

namespace kyhost {

// A row is filled by position: verb, forms, value options, flags, run. The two option strings have
// the same type, so swapping them compiles but turns flags into options that take a value;
// compose, for example, lists --loop alone as a flag and its other eight options as taking a
// value. A verb with several forms still has one run function, which has to tell them apart
// itself: edit reaches renderEditFrame for both a PNG frame and an MP4 export.
const std::vector<VerbRow>& verbRows() {
    // Long texts are adjacent literals joined by the compiler, so each piece needs its own space
    // at the break, and a comma between pieces would start a new field. Defaults quoted in the
    // prose, such as 1080 x 200 for text, are tied to no constant and must be edited along with
    // the command that applies them.
    static const std::vector<VerbRow> rows = {
        {"info", {{"info", "SDK version, GL renderer on a headless EGL context, FFmpeg versions."}}, "", "", showInfo},
        {"config",
         {{"config <templateDir>",
           "What the SDK reads from a template folder: size, rate, length, type, assets and the replaceable "
           "slots with their sizes."}},
         "",
         "",
         showConfig},
        {"analyse",
         {{"analyse <templateDir> [userFile...]",
           "The template analyser's view as JSON: size, rate, length, the replaceable assets with their time "
           "spans; for a dynamic template how the user's files are laid out."}},
         "",
         "",
         showAnalysis},
        {"play",
         {{"play <template> [userFile...] --frames N --snapshot-every K [--record out.mp4] <outDir>",
           "Headless preview: every K-th of N frames as <outDir>/frame_<index>.png, the sound as "
           "<outDir>/sound.wav; with --record the preview and its sound recorded as an MP4 file, every frame of "
           "the span it reports with its sound (the sound then follows the picture). A play that cannot keep "
           "pace says how many frames it drew; one that draws none within its deadline (the frames' time and "
           "10 s) fails."},
          {"play --camera <device|pattern|videoFile> <cameraTemplateDir> [--frames N] [--snapshot-every K] "
           "[--record out.mp4] [outDir]",
           "Previews a camera template over a V4L2 camera, the test pattern or a looped video; every K-th of N "
           "frames as <outDir>/camera_<index>.png."}},
         "--frames --snapshot-every --record --camera",
         "",
         playTemplate},
        {"export",
         {{"export [-y] [--fit MODE] [--text KEY=TEXT]... <template> <out.mp4> [userFile...]",
           "Exports a template folder (or a video file) to MP4, its media slots filled with the user's photos "
           "and videos in order, its text slots with --text; a template whose pictures all come from the user "
           "(a dynamic one) needs at least one. Ctrl-C cancels (exit 130)."}},
         "",
         "",
         exportTemplate},
        {"render",
         {{"render [-y] [--fit MODE] [--text KEY=TEXT]... <templateDir> <frame> <out.png> [userFile...]",
           "One frame of the template, its slots filled as by export, as a PNG."}},
         "",
         "",
         renderTemplateFrame},
        {"text",
         {{"text [-y] <text> <out.png> [--font F] [--size N] [--width W] [--height H]",
           "The text drawn white on transparent, centred and word-wrapped on a W x H picture (default 1080 x "
           "200), its font (a font file, a registered font's name or an installed font family; default the "
           "system's; anything else is refused) shrunk from N points (default 96) until the text fits."}},
         "--font --size --width --height",
         "",
         drawText},
        {"compose",
         {{"compose [-y] <in> <out.mp4> [--watermark PNG@X,Y[,START,DURATION]]... [--music FILE [--loop]] "
           "[--range START,DURATION] [--fps N] [--meta TEXT] [--preset 0-3] [--volume V] [--source-volume V]",
           "A video or GIF written again as MP4: watermark pictures at X,Y (pixels, top left) over a range of "
           "the output (seconds; the whole output by default), music placed at the start or looped under it, "
           "the input cut to a range, a lower frame rate, a description tag; preset 0 low, 1 medium, 2 high, 3 "
           "a copy of the input's streams. Each watermark and the music are read before the export starts; music "
           "of 0.1 s or less is refused."}},
         "--watermark --music --range --fps --meta --preset --volume --source-volume",
         "--loop",
         composeVideo},
        {"gif2mp4",
         {{"gif2mp4 [-y] <in.gif> <out.mp4>",
           "An animated GIF as an MP4 video, each frame shown for its delay; transparent pixels become black "
           "(ffmpeg shows the palette's colour there); H.264 takes even sizes, so an odd width or height loses its "
           "last column or row and a 1-pixel one is widened to 2 by repeating its pixels."}},
         "",
         "",
         gifToVideo},
        {"edit",
         {{"edit [-y] <project.json> <frame> <out.png>",
           "One frame of an edit project as PNG; relative media paths are taken from the project's folder."},
          {"edit [-y] <project.json> <out.mp4>",
           "Exports the edit project; a progress bar on a terminal, Ctrl-C cancels."}},
         "",
         "",
         renderEditFrame},
        {"reverse",
         {{"reverse [-y] <in> <out.mp4>",
           "The video played backwards, picture and sound, every frame a key frame; Ctrl-C cancels."}},
         "",
         "",
         reverseVideo},
    };
    return rows;
}

// Options belonging to a single verb stay in that verb's row instead. The middle field tells the
// two kinds apart: it is empty for a flag such as -y and holds a placeholder for an option with a
// value, as MODE does for --fit.
const std::vector<OptionRow>& optionRows() {
    static const std::vector<OptionRow> rows = {
        {"-h, --help", "", "this text (or the verb's), on standard output"},
        {"--version", "", "the SDK's version"},
        {"-q", "", "errors only (no warnings, no progress)"},
        {"-v", "", "the engine's information and debug lines too, and FFmpeg's and the encoder's own lines"},
        {"-y", "", "replace an existing output file"},
        {"--fit", "MODE",
         "how a user's photo or video fills its slot: cover (default: fills it, the overflow cut), contain "
         "(all of it seen), stretch, none (its own pixel size)"},
        {"--text", "KEY=TEXT", "the text of the text slot whose ui_key (or key) is KEY"},
        {"--man", "", "this help as a man page (roff), on standard output"},
        {"--completion", "", "a bash completion script for kyhost, on standard output"},
    };
    return rows;
}

// The last row stands for a whole family of statuses: 128 + 2 gives 130 for SIGINT, and SIGTERM,
// signal 15, gives 143. Searching the rows for 143 would therefore find nothing. The 130 is also
// written out in export's usage text, so the two have to change together.
const std::vector<ExitRow>& exitRows() {
    static const std::vector<ExitRow> rows = {
        {kExitDone, "done"},
        {kExitFailed,
         "the request cannot be done: a missing, unreadable or unsuitable input, template or output path, or too "
         "few files for the template"},
        {kExitUsage, "a malformed command line"},
        {kExitEnvironment,
         "an internal or environment failure: no GL display, a full disk or device or another write error, "
         "TMPDIR unusable where the work waits there, the output's folder removed meanwhile, a missing encoder, "
         "or a failure of the engine after every input was accepted"},
        {128 + 2, "interrupted by Ctrl-C (SIGINT); 128 + the signal for others, 143 for SIGTERM"},
    };
    return rows;
}

// The match is exact and case-sensitive, with no abbreviations: "export" is found, "Export" and
// "exp" are not. If two rows had the same name, the first would win.
const VerbRow* findVerb(const std::string& verb) {
    // The loop variable has to be a reference: its address is returned, and a copy would be gone
    // by the time the caller used it.
    for (const VerbRow& row : verbRows()) {
        if (verb == row.verb) return &row;
    }
    // An empty verb ends here too, as no row has an empty name, though main deals with that case
    // before calling. For an unknown verb main prints an error and exits with kExitUsage, so
    // callers must test the pointer before using it.
    return nullptr;
}

}  // namespace kyhost
