#pragma once
// What export and render check before anything is drawn, each failure said in one line that names
// the file and the reason: the template (a folder, or a video file where the verb takes one), the
// user's files (there, readable, a picture or a video), the template's own asset files, and the
// user's files, texts and fit mode handed to the replace binder as its document.

#include <memory>
#include <string>
#include <vector>

#include "HostOptions.h"

class KyTemplate;

namespace kyhost {

// The template at path: a folder with a config.json that parses and makes a template of the given
// type, or (when videoAllowed) a video file as a video template. Null with the reason otherwise.
std::shared_ptr<KyTemplate> openTemplate(const std::string& path, unsigned type, bool videoAllowed, std::string& why);

// Any file a verb reads (an input, a watermark, music, a project, a font): empty when it is a file
// this user may read, else "<path>: <why>" with the path as given and the system's reason
// ("no such file", "permission denied", "not a regular file", ...).
std::string unreadableFile(const std::string& path);

// A file that opens as media but breaks the rule for damaged media (UserMediaCheck: a sample
// table claiming more samples or bytes than the file holds): "<path>: <why>". Empty otherwise,
// also for a file that cannot be read or is no video at all (the verb's own check says why).
std::string damagedMedia(const std::string& path);

// What a media tool takes as its input: reverse a video, compose a video or a GIF, gif2mp4 a GIF.
enum class MediaWanted { Video, VideoOrGif, Gif };
// Why a file that can be read (unreadableFile) is not the media a tool takes, as "<path>: <why>":
// an empty file, a picture, a file FFmpeg does not open as a video (a file cut before its index),
// a file that breaks the rule for damaged media (damagedMedia), a GIF that does not decode whole
// or a file that is no GIF where one is wanted. Empty when it is what is wanted (or cannot be
// read: unreadableFile says why).
std::string mediaRefusal(const std::string& path, MediaWanted wanted);

// A verb's output that is one of the files it reads: the same file (device and inode, so through
// any link) or the same path once resolved. Writing it would replace the input while it is read:
// "<output>: the same file as the input <input> ..." naming the input as given, else empty.
std::string outputIsInput(const std::string& output, const std::vector<std::string>& inputs);

// The files an export, a render or a play of the template reads: the video of a video template,
// the user's files given, its config.json, its own media assets and text data, and its music.
std::vector<std::string> templateFiles(KyTemplate& kyTemplate, const std::vector<std::string>& userFiles);

// A user's file: readable (unreadableFile) and a picture (within the size the SDK draws) or a
// video whose streams open. Empty when it is, else "<path>: <why>".
std::string checkUserFile(const std::string& path);

// Fills the template's slots from the command line: the user's files go to the media slots in
// order (a dynamic template lays out as many as it is given), fitted by options.fit; --text keys
// name text slots by ui_key or key. False with the reason when a file or a key has no slot.
bool fillSlots(KyTemplate& kyTemplate, const std::vector<std::string>& files, const HostOptions& options,
               std::string& why);

// A media or text file or the music that config.json names and the folder lacks or this user may
// not read, or a media file that is not a picture or video (checkUserFile), the user's own files
// aside. Empty when every one can be read, else the reason.
std::string findUnreadableAsset(KyTemplate& kyTemplate, size_t filledMediaSlots);

// How many of the user's photos and videos an export of a template takes: a template whose
// pictures all come from the user (a dynamic one) 1 or more (it exports an empty video without
// any); any other at most one a media slot (the template's own pictures fill the rest).
struct FileNeed {
    size_t min = 0;
    long max = -1;  // -1: no limit
};
FileNeed fileNeed(bool dynamic, size_t mediaSlots);
// Empty when `given` files meet need, else why not, as export says it (path: the template's).
std::string fileCountProblem(const FileNeed& need, size_t given, const std::string& path);

// Empty when the template can show the user's files given, else what it needs (fileCountProblem).
std::string checkFileCount(KyTemplate& kyTemplate, size_t given, const std::string& path);
// When fewer files are given than the template has media slots, a line naming the slots the
// template's own pictures fill; empty otherwise.
std::string unfilledSlots(KyTemplate& kyTemplate, size_t given);

// The names of a template's type bits ("normal", "dynamic|camera", "none").
std::string templateTypeText(int type);
// The kind of an asset type of config.json: "media", "composition", "solid", "text" or "none".
const char* assetKindText(int type);

}  // namespace kyhost
