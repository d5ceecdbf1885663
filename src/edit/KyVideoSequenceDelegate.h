#pragma once
// The engine's video-sequence delegate over the host's: each call of a sequence source's provider
// goes on to the host's delegate. It may hold a share of the host's delegate, so that the host's
// object lives as long as the source that calls it; otherwise the host keeps it alive.
//
// Threading: called on the session's drawing and decoding threads (see KyWYVideoSequenceDelegate);
// it keeps no state of its own.

#include <memory>
#include <string>

#include "edit/public/KyWYVideoSequenceDelegate.h"
#include "source/VideoSequenceDelegate.h"

namespace KyEdit {

class KyVideoSequenceDelegate final : public Orrin::Core::VideoSequenceDelegate {
public:
    KyVideoSequenceDelegate(KyWYVideoSequenceDelegate* host, std::shared_ptr<KyWYVideoSequenceDelegate> keeper)
        : mHost(host), mKeeper(std::move(keeper)) {}

    bool fileUsed(const std::string& path, double seconds) override { return mHost->fileUsed(path, seconds); }
    void fileUnused(const std::string& path) override { mHost->fileUnused(path); }
    void unusedAll() override { mHost->unusedAll(); }

private:
    KyWYVideoSequenceDelegate* mHost;  // not owned
    std::shared_ptr<KyWYVideoSequenceDelegate> mKeeper;
};

}  // namespace KyEdit
