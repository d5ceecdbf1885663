#pragma once
// The three places a template effect's template passes through: none, pending (built on the
// host's thread by a new resource) and current (adopted by the next frame on the GL thread),
// with the package they were built from.
//
// Threading: none of its own; the owning effect holds its mutex around every call.

#include <memory>

#include "edit/effect/KyTemplateRenderData.h"

namespace KyEdit {

template <class Package>
class KyTemplateRenderSlots {
public:
    // A new package and what was built from it (null when nothing could be); returns the record
    // it replaces, never adopted, for the caller to release outside its lock.
    std::unique_ptr<KyTemplateRenderData> store(std::unique_ptr<Package> package,
                                                std::unique_ptr<KyTemplateRenderData> made) {
        mPackage = std::move(package);
        std::unique_ptr<KyTemplateRenderData> replaced = std::move(mPending);
        mPending = std::move(made);
        mChanged = true;
        return replaced;
    }
    // Drops the package; the pending record goes at once, the current one is handed back.
    std::unique_ptr<KyTemplateRenderData> drop() {
        mPackage.reset();
        mPending.reset();
        mChanged = true;
        return std::move(mCurrent);
    }
    // Draw path: a pending record becomes current (a package of which nothing was built keeps
    // the current one; no package drops it). Returns the record it replaces.
    std::unique_ptr<KyTemplateRenderData> adopt() {
        std::unique_ptr<KyTemplateRenderData> dropped;
        if (!mChanged) return dropped;
        if (!mPackage) {
            dropped = std::move(mCurrent);
        } else if (mPending) {
            dropped = std::move(mCurrent);
            mCurrent = std::move(mPending);
        }
        mPending.reset();
        mChanged = false;
        return dropped;
    }
    Package* package() const { return mPackage.get(); }
    KyTemplateRenderData* current() const { return mCurrent.get(); }
    // The pending record if there is one, else the current one.
    KyTemplateRenderData* newest() const { return mPending ? mPending.get() : mCurrent.get(); }

private:
    bool mChanged = false;
    std::unique_ptr<Package> mPackage;
    std::unique_ptr<KyTemplateRenderData> mPending;
    std::unique_ptr<KyTemplateRenderData> mCurrent;
};

}  // namespace KyEdit
