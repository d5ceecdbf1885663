/*
 * Stores the name and target; subclasses supply the timing and animation.
 */
#include "edit/animation/AnimationTrack.h"

namespace Orrin::Core {

AnimationTrack::AnimationTrack(const std::string& name, void* target) : mTarget(target), mName(name) {}

AnimationTrack::~AnimationTrack() = default;

}  // namespace Orrin::Core
