#pragma once
// What a host implements to take part in a video-sequence media: a JSON description that lists
// clip files played one after the other as one video (see KyResource's sequence constructor). The
// SDK tells the delegate which clip file it is about to read, so that the host can fetch or make
// the file just then, and which files it reads no more, so that the host can release them.
//
// Threading: every call comes from the SDK's drawing and decoding threads, never from the host's
// own thread; guard what the delegate shares with the host. The resources and tracks made with a
// delegate share its ownership, so it lives as long as anything may call it.

#include <string>

#include <kysdk/api/KyExport.h>

class KY_API KyVideoSequenceDelegate {
public:
    virtual ~KyVideoSequenceDelegate() = default;
    // The clip file at path is about to be read from seconds (the clip's own time). True lets it
    // be read, and the file must then be there; false keeps it closed (the sequence shows nothing
    // of it) until the next frame asks again.
    virtual bool fileUsed(const std::string& path, double seconds) = 0;
    // The clip file at path is read no more.
    virtual void fileUnused(const std::string& path) { (void)path; }
    // The sequence is gone: none of its clip files is read any more.
    virtual void unusedAll() {}
};
