#include "edit/public/KyWYNoneCopyable.h"

namespace KyEdit {

// Out of line, so the class's type information and virtual table live in one object file.
KyWYNoneCopyable::~KyWYNoneCopyable() = default;

}  // namespace KyEdit
