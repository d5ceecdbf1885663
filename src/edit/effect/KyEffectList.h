#pragma once
// The insert rule that every ordered effect list of a track follows: index 0 inserts at the
// front, a negative index or one at or past the size appends, any other index inserts before the
// effect at that position.

#include <iterator>
#include <memory>
#include <vector>

namespace KyEdit {

template <class Effect>
Effect* insertEffectAt(std::vector<std::unique_ptr<Effect>>& list, std::unique_ptr<Effect> effect, int index) {
    Effect* raw = effect.get();
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        list.push_back(std::move(effect));
    } else {
        list.insert(list.begin() + index, std::move(effect));
    }
    return raw;
}

}  // namespace KyEdit
