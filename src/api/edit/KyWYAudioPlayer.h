#pragma once
// Plays the mixed sound of an edit session during preview: the template's audio output
// (KyAudioPlayer) pulling from the session's audio manager instead of a template's mixer. The
// manager is prepared for blocks of 1,024 samples at every start; its position is the edit
// manager's to set (it seeks the manager before it starts the output).
//
// Threading: construct, start, pause and stop on the edit manager's threads (never two at once);
// the manager's blocks are pulled on the output's render thread (the manager locks its mixer);
// holdSoundUntil from any thread.
// The manager must outlive the player, or the player be stopped first.

#include <memory>

#include <kysdk/api/KyAudioPlayer.h>
#include <kysdk/api/KyExport.h>

namespace KyEdit {
class KyWYAudioManager;
}
namespace Orrin::Core {
class AudioSink;
}

class KY_API KyWYAudioPlayer {
public:
    // Over the system's default output. The player exists even when the output could not be
    // opened, with valid() false.
    explicit KyWYAudioPlayer(KyEdit::KyWYAudioManager* manager);
    ~KyWYAudioPlayer();
    KyWYAudioPlayer(const KyWYAudioPlayer&) = delete;
    KyWYAudioPlayer& operator=(const KyWYAudioPlayer&) = delete;

    bool valid() const;
    // Prepares the manager (1,024-sample blocks) and starts the output; false when not valid.
    bool start();
    // Stops the manager, then the output.
    bool pause();
    bool stop();
    void setDelegate(std::weak_ptr<KyAudioPlayerDelegate> delegate);
    // Holds the sound to the picture: the manager is pulled only while the block ends by
    // `seconds` of the session's time line (the frame on screen and the lead the sound may
    // have); past it the output plays silence, and the sound goes on from where it stopped once
    // the hold moves on. Negative: no hold (the default).
    void holdSoundUntil(double seconds);

    static constexpr int kManagerBlock = 1024;

private:
    // The edit manager plays through the output its owner chose (null: the default one); the
    // SDK's own programs may choose it too.
    friend class KyEditManager;
    friend class EngineAccess;
    KyWYAudioPlayer(KyEdit::KyWYAudioManager* manager, std::unique_ptr<Orrin::Core::AudioSink> sink);
    Orrin::Core::AudioSink* sink() const;

    class ManagerMixer;
    std::unique_ptr<ManagerMixer> mMixer;
    std::unique_ptr<KyAudioPlayer> mOutput;
};
