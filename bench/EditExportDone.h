#pragma once
// An edit export's end as a benchmark waits for it: ended (finished or failed) and failed.

#include <atomic>
#include <string>

#include "api/edit/KyEditManager.h"

namespace kybench {

class EditExportDone : public KyEditManagerDelegate {
public:
    void renderStarted() override {}
    void renderProgress(float) override {}
    void renderFinished(const std::string&) override { ended = true; }
    void renderFailed(const KyError&) override { ended = failed = true; }
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
};

}  // namespace kybench
