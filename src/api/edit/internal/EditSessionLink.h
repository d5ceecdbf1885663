#pragma once
// What the public edit handles keep of their edit manager: the session, cleared (under the lock)
// before the session is deleted, and the lookups every handle starts its calls with.
//
// Threading: a Call holds the link's lock and the session's draw lock for its lifetime, so a
// handle's call neither races the session's deletion nor a frame being drawn. Never make a Call
// on the session's thread while it draws.

#include <mutex>
#include <string>

namespace KyEdit {
class KyWYComposite;
class KyWYEditManager;
}  // namespace KyEdit

struct EditSessionLink {
    std::mutex mutex;
    KyEdit::KyWYEditManager* session = nullptr;

    void setSession(KyEdit::KyWYEditManager* s) {
        std::lock_guard<std::mutex> lock(mutex);
        session = s;
    }
};

// trunc(seconds × fps) / fps through a 32-bit frame count, as the time line counts frames. A time
// whose frame count does not fit, and a frame rate of 0 or below (never a session's own), leave
// the time as it is instead of dividing by it.
double snapToWholeFrame(double seconds, int fps);

class EditCall {
public:
    explicit EditCall(EditSessionLink* link);
    ~EditCall();
    EditCall(const EditCall&) = delete;
    EditCall& operator=(const EditCall&) = delete;

    // Null once the session is gone.
    KyEdit::KyWYEditManager* session() const { return mSession; }
    // The composite with that id: the session itself for its own uuid, else one of its composites.
    KyEdit::KyWYComposite* composite(const std::string& compositeId) const;

private:
    std::unique_lock<std::mutex> mLock;
    KyEdit::KyWYEditManager* mSession = nullptr;
};
