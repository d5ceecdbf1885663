/*
 * Decides when two spans count as the same use of a source.
 */
#include "comp/TimeData.h"

#include "foundation/WyTime.h"

namespace Orrin::Core {

// Equality within a tolerance is not transitive: a may equal b and b equal c while a differs from
// c.
bool TimeData::operator==(const TimeData& other) const {
    return WySecondsEqual(start, other.start, true) && WySecondsEqual(end, other.end, true) &&
           WySecondsEqual(offset, other.offset, true) && WySecondsEqual(clipStart, other.clipStart, true) &&
           WySecondsEqual(clipEnd, other.clipEnd, true) &&
           WySecondsEqual(loop ? 1.0 : 0.0, other.loop ? 1.0 : 0.0, true) &&
           WySecondsEqual(static_cast<double>(volume), static_cast<double>(other.volume), true);
}

}  // namespace Orrin::Core
