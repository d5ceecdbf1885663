#pragma once
// Base of objects that keep derived data (bounds, lengths, vertices) as a cache: mutators mark the
// object dirty and readers call updateCache() before they use the derived data.
//
// Threading: not synchronised; an object and its cache belong to one thread at a time.

namespace Orrin::Core {

class CacheableObject {
public:
    CacheableObject() = default;
    CacheableObject(const CacheableObject& other) = default;
    CacheableObject& operator=(const CacheableObject& other) = default;
    virtual ~CacheableObject() = default;

    void markDirty() { mDirty = true; }
    void markDirty(bool dirty) { mDirty = dirty; }
    bool isDirty() const { return mDirty; }

    // Rebuilds the cache when it is out of date; true when cache() ran.
    bool updateCache();

    // Rebuilds the derived data; the base has none.
    virtual void cache();

private:
    bool mDirty = true;
};

}  // namespace Orrin::Core
