#include "mesh/rubber/SpringSolver.h"

#include <cmath>
#include <cstdlib>

namespace Orrin::Core {

struct INTUSpringSolverContext {
    double k;
    double b;
    double m;
    double positionThreshold;
    double velocityThreshold;
    double accelerationThreshold;
    double previousTime;
    double accumulator;  // seconds asked for but not yet integrated, below one step
    double position;     // the state at previousTime - accumulator, a whole number of steps
    double velocity;
    double acceleration;  // dv of the last step
    bool advanced;
};

namespace {

constexpr double kStep = 0.001;

struct State {
    double x;
    double v;
};

double accelerationOf(const INTUSpringSolverContext& c, double x, double v) {
    return -(c.k / c.m) * x - (c.b / c.m) * v;
}

State derivative(const INTUSpringSolverContext& c, const State& s) { return {s.v, accelerationOf(c, s.x, s.v)}; }

// One Runge-Kutta step of dt; the derivative of velocity it used through dvOut.
State integrate(const INTUSpringSolverContext& c, const State& s, double dt, double* dvOut) {
    const State d1 = derivative(c, s);
    const State d2 = derivative(c, {s.x + d1.x * dt / 2.0, s.v + d1.v * dt / 2.0});
    const State d3 = derivative(c, {s.x + d2.x * dt / 2.0, s.v + d2.v * dt / 2.0});
    const State d4 = derivative(c, {s.x + d3.x * dt, s.v + d3.v * dt});
    const double dx = (d1.x + 2.0 * (d2.x + d3.x) + d4.x) * (1.0 / 6.0);
    const double dv = (d1.v + 2.0 * (d2.v + d3.v) + d4.v) * (1.0 / 6.0);
    if (dvOut != nullptr) *dvOut = dv;
    return {s.x + dx * dt, s.v + dv * dt};
}

}  // namespace

INTUSpringSolverContext* INTUSpringSolverContextCreate(const double* position, const double* velocity, double k,
                                                       double b, double m) {
    if (!(k > 0.0) || !(b >= 0.0) || !(m > 0.0) || position == nullptr || velocity == nullptr) return nullptr;
    auto* c = static_cast<INTUSpringSolverContext*>(std::calloc(1, sizeof(INTUSpringSolverContext)));
    if (c == nullptr) return nullptr;
    c->k = k;
    c->b = b;
    c->m = m;
    const double s = 1e-4 * std::fabs(*position);
    c->positionThreshold = s / 2.0;
    c->velocityThreshold = 25.0 * s;
    c->accelerationThreshold = 625.0 * s * s;
    c->position = *position;
    c->velocity = *velocity;
    return c;
}

void INTUSpringSolverContextDestroy(INTUSpringSolverContext* context) { std::free(context); }

double INTUAdvanceSpringSolver(INTUSpringSolverContext* context, double time) {
    if (context == nullptr) return 0.0;
    INTUSpringSolverContext& c = *context;
    c.advanced = true;
    if (time < c.previousTime) {
        c.previousTime = c.accumulator = c.position = c.velocity = c.acceleration = 0.0;
        c.advanced = false;
        return 0.0;
    }
    c.accumulator += time - c.previousTime;
    c.previousTime = time;
    State current{c.position, c.velocity};
    while (c.accumulator >= kStep) {
        current = integrate(c, current, kStep, &c.acceleration);
        c.accumulator -= kStep;
    }
    // The whole steps are kept; the part of a step left over is shown by interpolating towards
    // the next step, which is integrated again from here on the next call.
    c.position = current.x;
    c.velocity = current.v;
    if (c.accumulator <= 0.0) return c.position;
    const double alpha = c.accumulator / kStep;
    const State next = integrate(c, current, kStep, nullptr);
    return alpha * next.x + (1.0 - alpha) * current.x;
}

bool INTUSpringSolverHasConverged(const INTUSpringSolverContext* context) {
    if (context == nullptr || !context->advanced) return false;
    if (!(std::fabs(context->position) < context->positionThreshold)) return false;
    return context->velocity * context->velocity < context->velocityThreshold &&
           context->acceleration * context->acceleration < context->accelerationThreshold;
}

}  // namespace Orrin::Core
