// The edit project document: whatever the text, loading it into a session neither crashes nor
// leaves sizes unbounded, and the document the session writes back is a fixed point (loading it
// and writing again gives the same text).
#include <string>

#include "FuzzUtil.h"
#include "edit/KyEditManagerInternal.h"
#include "edit/public/KyWYEditManager.h"
#include "support/GLTestContext.h"

using namespace KyEdit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kyfuzz::scratch();
    static const bool current = kytest::GLTestContext::instance().makeCurrent();
    (void)current;
    const std::string text(reinterpret_cast<const char*>(data), size);
    KyWYEditManager session(KyWYOptions(0, 0, 0), text, false, 0u, -1);
    FUZZ_CHECK(session.width() <= KyCompositeImpl::kMaxSide && session.height() <= KyCompositeImpl::kMaxSide);
    const std::string saved = session.toJson();
    KyWYEditManager again(KyWYOptions(0, 0, 0), saved, false, 0u, -1);
    FUZZ_CHECK(again.toJson() == saved);
    FUZZ_CHECK(session.loadFromJson(saved));
    FUZZ_CHECK(session.toJson() == saved);
    session.draw();
    return 0;
}
