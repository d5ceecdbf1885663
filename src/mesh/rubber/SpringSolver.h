#pragma once
// A damped spring x'' = -(k / m) x - (b / m) x', integrated with the classic fourth-order
// Runge-Kutta method in fixed one-millisecond steps. A released rubber point asks it for its
// displacement (1 at release, 0 at rest) at the time elapsed since the release.
//
// The context keeps the state of the last whole step, so the simulated time always equals the
// time asked for (no time is lost between calls); the position returned for a time between two
// steps is interpolated towards the step after it.
//
// Threading: a context belongs to one caller; nothing is shared or locked.

namespace Orrin::Core {

struct INTUSpringSolverContext;

// Null when k <= 0, b < 0, m <= 0 or a pointer is null; position and velocity point to one value
// each. Release with INTUSpringSolverContextDestroy.
INTUSpringSolverContext* INTUSpringSolverContextCreate(const double* position, const double* velocity, double k,
                                                       double b, double m);
void INTUSpringSolverContextDestroy(INTUSpringSolverContext* context);
// The position at time seconds since creation. A time before the previous one puts the spring at
// rest and returns 0.
double INTUAdvanceSpringSolver(INTUSpringSolverContext* context, double time);
// False before the first advance; otherwise the position, velocity and acceleration are all below
// thresholds scaled by the initial displacement (a spring created at 0 never converges).
bool INTUSpringSolverHasConverged(const INTUSpringSolverContext* context);

}  // namespace Orrin::Core
