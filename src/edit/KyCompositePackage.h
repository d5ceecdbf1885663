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

private:
    KyCompositeImpl* mComposite;  // not owned
};

}  // namespace KyEdit
