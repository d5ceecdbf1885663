#pragma once
// The state of a KyEditManager behind its public header: what the host's threads share (under
// the locks named beside each member) and what lives on the session's thread only.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/edit/KyEditManager.h"
#include "api/edit/KyWYAudioPlayer.h"
#include "api/edit/internal/EditSessionLink.h"
#include "edit/public/KyWYEditManager.h"
#include "platform/DisplayLink.h"
#include "platform/RunLoopThread.h"
#include "platform/TemplateRenderSession.h"

struct KyEditManager::Runtime {
    // Serialises host operations; never taken on the session's thread.
    std::recursive_mutex hostMutex;
    std::shared_ptr<Orrin::Core::RunLoopThread> thread;  // hostMutex
    std::string rootId;

    // Seek coalescing.
    std::mutex seekMutex;
    bool isSeek = false;
    bool needSeek = false;
    float seekTime = 0.0f;

    // Orders the start of an export against cancels and stops from other threads: a cancel
    // meant for an export that ended never reaches the next one.
    std::mutex renderMutex;

    mutable std::mutex fieldMutex;  // the delegate, the paths
    std::weak_ptr<KyEditManagerDelegate> delegate;
    std::string outputPath;
    std::string tempPath;

    mutable std::mutex snapshotMutex;
    std::vector<uint8_t> snapshot;
    int snapshotWidth = 0;
    int snapshotHeight = 0;

    // ---- session thread ----
    // The edit drawn through the render session shared with the templates: its framebuffer, its
    // read-back and, while an export runs, its reader ring, writer and sound.
    std::unique_ptr<Orrin::Core::TemplateRenderSession> session;
    KyEdit::KyWYEditManager* edit = nullptr;  // the session's content, while it lives
    std::unique_ptr<KyWYAudioPlayer> audioPlayer;
    std::unique_ptr<Orrin::Core::DisplayLink> displayLink;
    std::vector<uint8_t> readBack;
    std::string renderTemp;

    std::shared_ptr<KyEditManagerDelegate> lockDelegate() const {
        std::lock_guard<std::mutex> lock(fieldMutex);
        return delegate.lock();
    }
};
