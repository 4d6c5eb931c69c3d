/*
 * Each tween hands TweenManager two callbacks: the first records the body's start pose, the second
 * turns eased progress into a pose and passes it to the body. They share that start through a
 * shared_ptr, so the first must run before the second. Every pose is computed from the recorded
 * start, so no error builds up between updates.
 */
#include "platform/physics/PhysicsTweens.h"

#include <memory>

#include "platform/physics/Physics.h"
#include "platform/scene/World.h"

namespace eng {
namespace {

Ref<GameObject> ObjectOf(const Ref<Rigidbody>& body) {
    Rigidbody* rb = body.Get();
    return rb ? Ref<GameObject>(&rb->gameObject()) : Ref<GameObject>();
}

}  // namespace

Tweener TweenRigidbodyMove(Ref<Rigidbody> body, Vec3 end, float duration, bool snapping) {
    auto from = std::make_shared<Vec3>(0.0f);
    return Tweens().Custom(
        ObjectOf(body), [body, from] { *from = body->position(); },
        [body, from, end, snapping](float eased) {
            // From 2 to 6, an eased value of 0.25 gives 3, and an overshooting 1.1 gives 6.4.
            Vec3 p = *from + (end - *from) * eased;
            if (snapping) p = glm::round(p);
            body->MovePosition(p);
        },
        duration);
}

Tweener TweenRigidbodyRotate(Ref<Rigidbody> body, Vec3 endEuler, float duration, RotateMode mode) {
    struct State {
        Quat fromQ{1, 0, 0, 0}, toQ{1, 0, 0, 0};
        Vec3 fromEuler{0.0f};
    };
    auto s = std::make_shared<State>();
    return Tweens().Custom(
        ObjectOf(body),
        [body, s, endEuler, mode] {
            s->fromQ = body->rotation();
            if (mode == RotateMode::FastBeyond360) s->fromEuler = EulerAngles(s->fromQ);
            if (mode == RotateMode::Fast) {
                s->toQ = Euler(endEuler);
                // Shortest path: the target's sign on the same hemisphere as the start.
                if (glm::dot(s->fromQ, s->toQ) < 0.0f) s->toQ = -s->toQ;
            }
        },
        [body, s, endEuler, mode](float e) {
            Quat q{1, 0, 0, 0};
            switch (mode) {
                case RotateMode::Fast:
                    q = SlerpUnclamped(s->fromQ, s->toQ, e);
                    break;
                case RotateMode::FastBeyond360:
                    // Angles are blended per component, so 0 to 720 makes two full turns, which a
                    // quaternion blend would lose.
                    q = Euler(s->fromEuler + (endEuler - s->fromEuler) * e);
                    break;
                case RotateMode::WorldAxisAdd:
                    // The added turn goes on the left for world axes and on the right for the
                    // body's own.
                    q = Euler(endEuler * e) * s->fromQ;
                    break;
                case RotateMode::LocalAxisAdd:
                    q = s->fromQ * Euler(endEuler * e);
                    break;
            }
            body->MoveRotation(q);
        },
        duration);
}

}  // namespace eng
