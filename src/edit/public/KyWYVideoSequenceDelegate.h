#pragma once
// The host's side of a video-sequence media (a description listing clip files played as one):
// told which clip file the sequence is about to read, so that the host can fetch or make it then,
// and which files it reads no more, so that it can release them.
//
// Threading: every call comes from the session's drawing and decoding threads, never from the
// host's own; the implementation guards what it shares with the host.

#include <string>

namespace KyEdit {

class KyWYVideoSequenceDelegate {
public:
    virtual ~KyWYVideoSequenceDelegate() = default;
    // The clip file at path is about to be read from seconds (the clip's own time): true lets it
    // be read (the file must then be there), false keeps it closed until the next read asks again.
    virtual bool fileUsed(const std::string& path, double seconds) = 0;
    // The clip file at path is no longer read.
    virtual void fileUnused(const std::string& path) = 0;
    // The sequence is gone: none of its clip files is read any more.
    virtual void unusedAll() = 0;
};

}  // namespace KyEdit
