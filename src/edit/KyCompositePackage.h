#pragma once
// Another composite of the session, shown as media. Threading: as KyPackage.

#include "edit/KyPackage.h"

namespace KyEdit {

class KyCompositeImpl;

class KyCompositePackage : public KyPackage {
public:
    explicit KyCompositePackage(KyCompositeImpl* composite);
    bool isValid() const override { return mComposite != nullptr; }
    KyCompositeImpl* composite() const { return mComposite; }
    // Takes the composite's size and length again: they are the media's, and the composite's
    // length may change after the package is made.
    void refresh();

private:
    KyCompositeImpl* mComposite;  // not owned
};

}  // namespace KyEdit
