#pragma once
// The base of the public edit handles (composites, groups, tracks): a handle keeps ids and a link
// to its edit manager's session, and finds its edit-layer object again on every call. An object
// that is gone (deleted, or the session stopped) is not an error: getters answer defaults, setters
// do nothing, creators return null. The fields are those of the object found.
//
// Threading: the host's thread. Calls take the session's draw lock, so a preview drawing on the
// session's thread never sees a half-made change.

#include <memory>
#include <string>

#include <kysdk/api/KyExport.h>
#include <kysdk/api/edit/KyEditAttributeDelegate.h>

struct EditSessionLink;
class EditCall;

class KY_API KyEditHandle : public KyEditAttributeDelegate {
public:
    ~KyEditHandle() override;

    void setField(const std::string& key, const std::string& value) override;
    std::optional<std::string> getField(const std::string& key) override;
    void removeField(const std::string& key) override;
    void clearFields() override;
    std::map<std::string, std::string> fields() override;

protected:
    explicit KyEditHandle(std::shared_ptr<EditSessionLink> link);
    // The map of the object found through the call, or null.
    virtual std::map<std::string, std::string>* fieldMap(const EditCall& call) = 0;
    // The session link of another handle (a resource made from a composite, a track's effects).
    static const std::shared_ptr<EditSessionLink>& linkOf(const KyEditHandle& handle) { return handle.mLink; }

    std::shared_ptr<EditSessionLink> mLink;
};
