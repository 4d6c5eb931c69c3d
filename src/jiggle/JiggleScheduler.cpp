#include "jiggle/JiggleScheduler.h"

#include <algorithm>

#include "jiggle/Jiggle.h"
#include "platform/scene/World.h"

namespace VeskType {

std::vector<JiggleScheduler::Record> JiggleScheduler::s_Records;
std::vector<eng::Ref<Jiggle>> JiggleScheduler::s_OrderedRecords;
std::vector<int> JiggleScheduler::s_OrderedDepths;
std::vector<Jiggle*> JiggleScheduler::s_Running;
std::vector<int> JiggleScheduler::s_RunningDepths;
eng::Ref<Jiggle> JiggleScheduler::m_UpdateTriggerJiggle;
int JiggleScheduler::s_LastFrame = -1;
double JiggleScheduler::s_LastPhysicsStep = -1;

void JiggleScheduler::Register(Jiggle& jiggle) {
    const int depth = GetHierarchyDepth(jiggle.transform());
    std::erase_if(s_Records, [](const Record& r) { return !r.jiggle; });
    // The first bone of a world: whatever ran before belonged to another world's frames.
    if (s_Records.empty()) {
        s_LastFrame = -1;
        s_LastPhysicsStep = -1;
    }
    auto it = std::find_if(s_Records.begin(), s_Records.end(),
                           [&](const Record& r) { return r.jiggle.Id() == jiggle.Id(); });
    if (it != s_Records.end())
        it->depth = depth;
    else
        s_Records.push_back({eng::Ref<Jiggle>(jiggle), depth});
    Rebuild();
}

void JiggleScheduler::Deregister(Jiggle& jiggle) {
    // By identity: the bone is being removed and may no longer resolve through a Ref.
    std::erase_if(s_Records, [&](const Record& r) { return r.jiggle.Id() == jiggle.Id(); });
    Rebuild();
}

void JiggleScheduler::Rebuild() {
    // Records of another world (or of bones removed without their hooks) read as none.
    std::erase_if(s_Records, [](const Record& r) { return !r.jiggle; });
    std::vector<Record> sorted = s_Records;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Record& a, const Record& b) { return a.depth < b.depth; });
    s_OrderedRecords.clear();
    s_OrderedDepths.clear();
    for (const Record& r : sorted) {
        s_OrderedRecords.push_back(r.jiggle);
        s_OrderedDepths.push_back(r.depth);
    }
    m_UpdateTriggerJiggle = s_OrderedRecords.empty() ? eng::Ref<Jiggle>() : s_OrderedRecords.front();
}

bool JiggleScheduler::IsLive(const Jiggle* jiggle) {
    return jiggle && jiggle->isActiveAndEnabled();
}

Jiggle* JiggleScheduler::UpdateTrigger() {
    if (Jiggle* first = m_UpdateTriggerJiggle.Get(); IsLive(first)) return first;
    for (const auto& ref : s_OrderedRecords)
        if (Jiggle* j = ref.Get(); IsLive(j)) return j;
    return nullptr;
}

void JiggleScheduler::FrameUpdate(Jiggle& caller) {
    // Once the schedule has run this frame every other bone's call ends here, before the trigger is
    // looked up.
    const eng::TimeState& time = caller.gameObject().world().time();
    if (time.frameCount == s_LastFrame) return;
    if (UpdateTrigger() != &caller) return;
    s_LastFrame = time.frameCount;
    // The bones only change how the eggs look: nothing collides with them or reads their pose.
    if (!caller.gameObject().world().drawn()) return;
    Run(false, time.deltaTime);
}

void JiggleScheduler::Run(bool physics, float deltaTime) {
    // The live bones first, then all of them in one pass: nothing in a step registers, removes or
    // disables a bone.
    s_Running.clear();
    s_RunningDepths.clear();
    for (size_t i = 0; i < s_OrderedRecords.size(); ++i)
        if (Jiggle* j = s_OrderedRecords[i].Get(); IsLive(j) && j->UpdateWithPhysics == physics) {
            s_Running.push_back(j);
            s_RunningDepths.push_back(s_OrderedDepths[i]);
        }
    Jiggle::StepAll(s_Running, s_RunningDepths, deltaTime);
}

void JiggleScheduler::PhysicsStepUpdate(Jiggle& caller) {
    const eng::TimeState& time = caller.gameObject().world().time();
    if (time.fixedTime == s_LastPhysicsStep) return;
    if (UpdateTrigger() != &caller) return;
    s_LastPhysicsStep = time.fixedTime;
    if (!caller.gameObject().world().drawn()) return;
    Run(true, time.fixedDeltaTime);
}

int JiggleScheduler::GetHierarchyDepth(const eng::Transform& t) {
    int depth = 0;
    for (const eng::Transform* at = &t; at; at = at->parent()) ++depth;
    return depth;
}

std::vector<Jiggle*> JiggleScheduler::OrderedJiggles() {
    std::vector<Jiggle*> out;
    for (const auto& ref : s_OrderedRecords)
        if (Jiggle* j = ref.Get()) out.push_back(j);
    return out;
}

void JiggleScheduler::Reset() {
    s_Records.clear();
    s_OrderedRecords.clear();
    s_OrderedDepths.clear();
    s_Running.clear();
    s_RunningDepths.clear();
    m_UpdateTriggerJiggle = nullptr;
    s_LastFrame = -1;
    s_LastPhysicsStep = -1;
}

}  // namespace VeskType
