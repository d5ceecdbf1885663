#pragma once
// kyhost play's --record <out.mp4>: records what the preview shows (and, for a camera of type 1,
// the microphone) through the player's own recording, and moves the finished file to the output
// (which appears whole or not at all).

#include <memory>
#include <string>
#include <vector>

#include "HostOptions.h"
#include "OutputFile.h"

class KyTemplatePlayer;
class KyTemplatePlayerDelegate;

namespace kyhost {

class PlayRecorder {
public:
    PlayRecorder();
    ~PlayRecorder();
    // Takes "--record <out.mp4>" out of args; false (why said) when the option lacks its value.
    // Without the option nothing records.
    bool take(std::vector<std::string>& args, std::string& why);
    // Opens the output, once what is played is known (so that an output that is one of its files
    // is refused first); false (why said) when it cannot be written.
    bool open(const HostOptions& options, std::string& why);
    bool active() const { return !mOutput.empty(); }
    const std::string& output() const { return mOutput; }
    // Becomes the player's delegate (frame reports still reach inner) and starts recording.
    void start(KyTemplatePlayer& player, std::shared_ptr<KyTemplatePlayerDelegate> inner);
    // Pauses the player, stops the recording, waits for its file and commits it to the output; the
    // exit status (0 done, 1 the recording failed, 3 the environment's cause seen, such as a full
    // disk or the file size limit), the output's path and the span it holds ("recorded S s, N
    // frames at R fps": every frame of it and its sound) printed on standard output.
    int finish(KyTemplatePlayer& player);

private:
    class Receiver;
    std::string mOutput;
    OutputFile mFile;
    std::shared_ptr<Receiver> mReceiver;
};

}  // namespace kyhost
