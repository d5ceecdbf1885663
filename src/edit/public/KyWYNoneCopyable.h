#pragma once
// The root of the public edit interfaces (composites, groups, tracks, effects, audio): not
// copyable, handled through pointers, destroyed through this base, and carrying the host's field
// store.
//
// Threading: as KyFieldStore.

#include "edit/public/KyFieldStore.h"

namespace KyEdit {

class KyWYNoneCopyable : public KyFieldStore {
public:
    KyWYNoneCopyable() = default;
    virtual ~KyWYNoneCopyable();
    KyWYNoneCopyable(const KyWYNoneCopyable&) = delete;
    KyWYNoneCopyable& operator=(const KyWYNoneCopyable&) = delete;
};

}  // namespace KyEdit
