#pragma once
// An engine object of a template's running render context (a composition, a layer or a segment of
// a dynamic template) as the host holds it: opaque, only passed back to the KyTemplate that gave
// it. The template checks every handle it is given against the context bound at that moment: a
// handle from an earlier context (the owner rebuilt it at a commit) or whose object has gone
// answers like a null handle, so a kept handle is never followed into freed memory.
//
// Threading: a plain value; any thread.

#include <cstdint>

#include <kysdk/api/KyExport.h>

class TemplateLayerAccess;

class KY_API KyTemplateHandle {
public:
    enum class Kind : uint8_t { None = 0, Comp = 1, Layer = 2, Segment = 3 };

    KyTemplateHandle() = default;
    bool isNull() const { return mObject == nullptr; }
    explicit operator bool() const { return !isNull(); }
    Kind kind() const { return mKind; }
    // Written out, not defaulted: the public headers stay C++17.
    bool operator==(const KyTemplateHandle& other) const {
        return mKind == other.mKind && mGeneration == other.mGeneration && mObject == other.mObject;
    }
    bool operator!=(const KyTemplateHandle& other) const { return !(*this == other); }

private:
    friend class TemplateLayerAccess;
    KyTemplateHandle(Kind kind, uint64_t generation, const void* object)
        : mKind(object ? kind : Kind::None), mGeneration(generation), mObject(object) {}

    Kind mKind = Kind::None;
    uint64_t mGeneration = 0;
    const void* mObject = nullptr;
};
