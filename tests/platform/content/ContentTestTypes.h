#pragma once
// Test-only component types for the content tests, registered under names no game type uses.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TestWorld.h"
#include "platform/content/Content.h"
#include "platform/content/Fields.h"

namespace eng::test {

enum class MoverMode { Idle, Run, Jump };

}  // namespace eng::test

namespace eng {
template <>
struct EnumNames<test::MoverMode> {
    static std::span<const std::pair<test::MoverMode, const char*>> Get() {
        static constexpr std::pair<test::MoverMode, const char*> names[] = {
            {test::MoverMode::Idle, "Idle"}, {test::MoverMode::Run, "Run"}, {test::MoverMode::Jump, "Jump"}};
        return names;
    }
};
}  // namespace eng

namespace eng::test {

class TestPartner : public Component {
public:
    int value = 0;
    static void Describe(FieldList<TestPartner>& f) { f.Add("value", &TestPartner::value); }
};

// Every kind of field content can hold. Awake records what the component can see at that moment:
// its references and the size of the tree it was instantiated in.
class TestMover : public Component {
public:
    int count = 0;
    float speed = 0;
    std::string label;
    Vec3 offset{0.0f};
    MoverMode mode = MoverMode::Idle;
    std::vector<int> steps;
    int copies = 0;
    Ref<GameObject> target;
    Ref<Transform> anchor;
    Ref<TestPartner> partner;
    std::vector<Ref<GameObject>> waypoints;
    TemplateRef spawn;

    static void Describe(FieldList<TestMover>& f) {
        f.Add("count", &TestMover::count)
            .Add("speed", &TestMover::speed)
            .Add("label", &TestMover::label)
            .Add("offset", &TestMover::offset)
            .Add("mode", &TestMover::mode)
            .Add("steps", &TestMover::steps)
            .Add("copies", &TestMover::copies)
            .Limit(0, 100)
            .Add("target", &TestMover::target)
            .Add("anchor", &TestMover::anchor)
            .Add("partner", &TestMover::partner)
            .Add("waypoints", &TestMover::waypoints)
            .Add("spawn", &TestMover::spawn);
    }

protected:
    void Awake() override {
        TestWorld::Record("Awake " + gameObject().Path() + " target=" + (target ? target->Path() : "none") +
                          " partner=" + (partner ? std::to_string(partner->value) : "none") +
                          " tree=" + std::to_string(CountTree(*transform().root())));
    }

private:
    static int CountTree(const Transform& t) {
        int n = 1;
        for (const Transform* child : t.children()) n += CountTree(*child);
        return n;
    }
};

// A record a component owns and changes at run time.
struct TestTally {
    int hits = 0;
    std::shared_ptr<TestTally> next;
    static void Describe(FieldList<TestTally>& f) {
        f.Add("hits", &TestTally::hits).Add("next", &TestTally::next);
    }
};

// Has no copy code of its own: what an instance gets is decided by the field list alone.
class TestKeeper : public Component {
public:
    std::string tag;
    std::shared_ptr<TestTally> tally;
    std::vector<std::shared_ptr<TestTally>> tallies;
    std::map<std::string, std::shared_ptr<TestTally>> byName;
    // Run-time state, not described.
    int seen = 0;

    static void Describe(FieldList<TestKeeper>& f) {
        f.Add("tag", &TestKeeper::tag)
            .Add("tally", &TestKeeper::tally)
            .Add("tallies", &TestKeeper::tallies)
            .Add("byName", &TestKeeper::byName);
    }
};

inline void RegisterContentTestTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry::Get().Add<TestKeeper>("TestKeeper");
    ComponentRegistry::Get().Add<TestPartner>("TestPartner");
    ComponentRegistry::Get().Add<TestMover>("TestMover");
}

}  // namespace eng::test
