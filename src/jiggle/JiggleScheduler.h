#pragma once
// Runs every jiggle bone once per frame and once per physics step, shallowest bones first, so a
// parent bone has settled before its children read its rotation.
//
// Bones do not run themselves: each live bone calls the frame and physics-step entries from its own
// hooks, and only the trigger (the first live bone of the ordered list) runs the whole schedule.
// The records are static game state; they are cleared with every new world.
#include <vector>

#include "platform/scene/Object.h"

namespace VeskType {

class Jiggle;

class JiggleScheduler {
public:
    // Records the bone with its hierarchy depth (a bone registered again keeps its place and takes
    // its new depth) and reorders the schedule.
    static void Register(Jiggle& jiggle);
    static void Deregister(Jiggle& jiggle);
    // Frame entry, from every bone's LateUpdate: when caller is the trigger, runs the enabled bones
    // that are not simulated with physics, with the frame time. Runs at most once per frame, and not
    // at all in a world that is not drawn (the same for the physics-step entry).
    static void FrameUpdate(Jiggle& caller);
    // Physics-step entry, from every bone's FixedUpdate: when caller is the trigger, runs the enabled
    // bones simulated with physics, with the physics step time. Runs at most once per step.
    static void PhysicsStepUpdate(Jiggle& caller);
    // Transforms from t up to its root, t included: a root has depth 1.
    static int GetHierarchyDepth(const eng::Transform& t);

    // The bone whose hooks drive the schedule now: the first live bone in depth order (none when no
    // registered bone is live).
    static Jiggle* UpdateTrigger();
    // Registered bones in the order they are simulated.
    static std::vector<Jiggle*> OrderedJiggles();
    // Forgets every bone (a new world starts empty).
    static void Reset();

private:
    struct Record {
        eng::Ref<Jiggle> jiggle;
        int depth = 0;
    };
    static void Rebuild();
    // Steps the live bones with (physics true) or without UpdateWithPhysics.
    static void Run(bool physics, float deltaTime);
    static bool IsLive(const Jiggle* jiggle);

    // Registration order; at most one record per bone.
    static std::vector<Record> s_Records;
    // By depth ascending, ties in registration order.
    static std::vector<eng::Ref<Jiggle>> s_OrderedRecords;
    // The depth of each entry of the ordered list.
    static std::vector<int> s_OrderedDepths;
    // The bones a step runs and their depths (a subset of the ordered list, in its order), kept
    // so that a frame allocates nothing; the pointers are good for that step only.
    static std::vector<Jiggle*> s_Running;
    static std::vector<int> s_RunningDepths;
    // The first entry of the ordered list; while it is not live the next live entry stands in.
    static eng::Ref<Jiggle> m_UpdateTriggerJiggle;
    // The frame and the physics-step time the schedule last ran for, so a trigger that changes
    // within a frame (destroyed or disabled after it ran) cannot run the bones twice.
    static int s_LastFrame;
    static double s_LastPhysicsStep;
};

}  // namespace VeskType
