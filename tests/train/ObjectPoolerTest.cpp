// The pool of death effects: copies made on the pooler's first frame, handed out oldest first, lent
// to a parent for a while in real time, and taken back between levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GameFixture.h"
#include "TestWorld.h"
#include "platform/EngineServices.h"
#include "platform/EngineTypes.h"
#include "platform/anim/Animator.h"
#include "platform/content/Content.h"
#include "platform/particles/ParticleBurst.h"
#include "train/CrackController.h"
#include "train/ObjectPooler.h"
#include "train/Register.h"

namespace {

using Type = ObjectPooler::ObjectType;

// The tests share one effect template and one pool type. Spawning goes through a static call and a
// static dictionary of queues, so a test needs the pooler itself only to look at its children or
// to reset it. Each test must have run the pooler's first frame before it expects a spawn to give
// an object.
class ObjectPoolerTest : public GameFixture {
protected:
    void SetUp() override {
        // The template names its component by a type string, so the types are registered before
        // anything loads it.
        RegisterTrainComponents();
        eng::RegisterEngineComponents();
        GameFixture::SetUp();
        // The effect: a motionless burst whose template scale is not 1, so a restored scale is visible.
        content.Write("Effects/Burst.json", R"({"name": "Burst", "scale": [0.5, 0.5, 0.5],
            "components": [{"type": "ParticleBurst", "count": 4, "speedMin": 0, "speedMax": 0,
                            "gravity": 0, "lifetime": 10}]})");
        // Load paths such as "Effects/Burst" are resolved against this root. A test that replaces
        // the world has to set it again.
        world->content().SetRoot(content.path());
    }

    // A pooler with one DeathParticle pool of the given size, set up by one frame.
    ObjectPooler& Pooler(int size) {
        ObjectPooler& pooler = world->CreateObject("ObjectPooler").AddComponent<ObjectPooler>();
        // The entry goes in before the frame below, because the copies are made from the list on
        // that frame.
        pooler.Pools.push_back({Type::DeathParticle, world->content().Load("Effects/Burst"), size});
        Frames(1);
        return pooler;
    }

    eng::Transform& Parent(const std::string& name, float scale = 1) {
        eng::Transform& t = world->CreateObject(name).transform();
        t.SetLocalScale(eng::Vec3(scale));
        return t;
    }

    // Without a parent the object stays, or is put back, under the pooler.
    static eng::Ref<eng::GameObject> Spawn(eng::Vec3 at, eng::Transform* parent = nullptr) {
        return ObjectPooler::SpawnFromPool(Type::DeathParticle, at, eng::Quat(1, 0, 0, 0), parent);
    }

    eng::test::TempDir content;
};

TEST_F(ObjectPoolerTest, SetUpMakesEveryCopyIdleUnderThePooler) {
    ObjectPooler& pooler = Pooler(3);
    ASSERT_EQ(pooler.transform().childCount(), 3);
    for (eng::Transform* child : pooler.transform().children()) {
        EXPECT_FALSE(child->gameObject().activeSelf());
        EXPECT_EQ(child->localScale(), eng::Vec3(0.5f));
    }
    EXPECT_EQ(ObjectPooler::PoolDictionary.at(Type::DeathParticle).size(), 3u);
}

TEST_F(ObjectPoolerTest, FourthSpawnOfAPoolOfThreeRecyclesTheFirstObject) {
    Pooler(3);
    // Counted after the set-up frame, so the three copies are already included.
    const size_t objects = world->ObjectCount();
    std::vector<eng::Ref<eng::GameObject>> spawned;
    for (int i = 0; i < 4; ++i) {
        spawned.push_back(Spawn({float(i), 0, 0}));
        Frames(1);
    }
    // With three copies the spawns give 0, 1, 2 and then 0 again, so the last position, x = 3,
    // belongs to the first object too.
    EXPECT_EQ(spawned[3], spawned[0]);
    EXPECT_FALSE(spawned[1] == spawned[0]);
    EXPECT_FALSE(spawned[2] == spawned[1]);
    // Spawning creates nothing; every copy stays shown.
    EXPECT_EQ(world->ObjectCount(), objects);
    for (const auto& obj : spawned) EXPECT_TRUE(obj->activeSelf());
    EXPECT_EQ(spawned[3]->transform().position(), eng::Vec3(3, 0, 0));
}

TEST_F(ObjectPoolerTest, ARecycledEffectBurstsAgainWhereItIsSpawned) {
    Pooler(1);
    Spawn({1, 0, 0});
    // Lets the first burst age, so an age of zero below can only come from a restart. With no
    // speed or gravity, the particles sit exactly on the spawn point.
    Frames(3);
    eng::Ref<eng::GameObject> obj = Spawn({5, 2, 0});
    const auto& particles = obj->GetComponent<eng::ParticleBurst>()->Particles();
    ASSERT_EQ(particles.size(), 4u);
    for (const eng::Particle& p : particles) {
        EXPECT_EQ(p.position, eng::Vec3(5, 2, 0));
        EXPECT_EQ(p.age, 0.0f);
    }
}

TEST_F(ObjectPoolerTest, SpawningATypeWithoutAPoolWarnsAndGivesNone) {
    // Before the pooler's first frame there is no queue yet.
    ObjectPooler& pooler = world->CreateObject("ObjectPooler").AddComponent<ObjectPooler>();
    pooler.Pools.push_back({Type::DeathParticle, world->content().Load("Effects/Burst"), 2});
    EXPECT_FALSE(Spawn({0, 0, 0}));
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "Type Yanlış"), 1);
    Frames(1);
    EXPECT_TRUE(Spawn({0, 0, 0}));
}

TEST_F(ObjectPoolerTest, ALentEffectGoesHomeAfterItsDelayInRealTime) {
    // The return counts real time whatever the game's time scale.
    for (float timeScale : {0.0f, 1.0f, 3.0f}) {
        SCOPED_TRACE(timeScale);
        // The old world goes before the new one is built, so two worlds never exist at once.
        world.reset();
        world = std::make_unique<eng::EngineWorld>();
        world->content().SetRoot(content.path());
        ObjectPooler& pooler = Pooler(2);
        eng::Transform& egg = Parent("Egg");
        eng::Time::SetTimeScale(timeScale);
        eng::Ref<eng::GameObject> obj = Spawn({0, 0, 0}, &egg);
        EXPECT_EQ(obj->transform().parent(), &egg);
        // 1.3 s leaves the effect lent and 1.5 s finds it home, which brackets the 1.4 s loan.
        // Counted in game time, the loan would never end at scale 0 and would be over within 0.5 s
        // at scale 3.
        Frames(13, 0.1);
        EXPECT_EQ(obj->transform().parent(), &egg);
        Frames(2, 0.1);
        EXPECT_EQ(obj->transform().parent(), &pooler.transform());
        // Going home changes the parent but does not hide the effect.
        EXPECT_TRUE(obj->activeSelf());
    }
}

TEST_F(ObjectPoolerTest, RespawningALentEffectKeepsItsHome) {
    ObjectPooler& pooler = Pooler(1);
    eng::Transform& first = Parent("First");
    eng::Transform& second = Parent("Second");
    eng::Ref<eng::GameObject> obj = Spawn({0, 0, 0}, &first);
    Frames(10, 0.1);
    // The pool holds one copy, so this lends the same object again at 1.0 s and the loan now ends
    // at 2.4 s. The checks fall at 2.0 s, past the first loan's end, and at 2.5 s.
    Spawn({0, 0, 0}, &second);
    // The first loan no longer ends at 1.4 s, and the first borrower going away changes nothing.
    world->Destroy(first.gameObject());
    Frames(10, 0.1);
    EXPECT_EQ(obj->transform().parent(), &second);
    Frames(5, 0.1);
    // Home is still the pooler, not the parent the object had when it was lent again.
    EXPECT_EQ(obj->transform().parent(), &pooler.transform());
}

TEST_F(ObjectPoolerTest, ASpawnWithoutParentTakesALentEffectHomeAtOnce) {
    ObjectPooler& pooler = Pooler(1);
    eng::Transform& egg = Parent("Egg");
    Spawn({0, 0, 0}, &egg);
    Frames(2);
    eng::Ref<eng::GameObject> obj = Spawn({4, 0, 0});
    // No frame runs after the spawn, so the move home cannot be the work of the timed return.
    EXPECT_EQ(obj->transform().parent(), &pooler.transform());
    EXPECT_EQ(obj->transform().position(), eng::Vec3(4, 0, 0));
}

TEST_F(ObjectPoolerTest, ResetPoolerRestoresParentScaleAndIdleState) {
    ObjectPooler& pooler = Pooler(3);
    // Lent to a scaled parent (the local scale changes to keep the world size), and scaled by hand.
    eng::Transform& big = Parent("Big", 4);
    eng::Ref<eng::GameObject> lent = Spawn({0, 0, 0}, &big);
    eng::Ref<eng::GameObject> grown = Spawn({1, 0, 0});
    grown->transform().SetLocalScale(eng::Vec3(3));
    // Makes sure the loan really changed the scale (0.5 under a parent of 4 becomes 0.125);
    // otherwise the check after the reset would prove nothing.
    ASSERT_NE(lent->transform().localScale(), eng::Vec3(0.5f));
    Frames(1);
    pooler.ResetPooler();
    for (eng::Transform* child : pooler.transform().children()) {
        EXPECT_EQ(child->localScale(), eng::Vec3(0.5f));
        EXPECT_FALSE(child->gameObject().activeSelf());
    }
    // The loop above sees only children that are present, so the count is what shows the lent copy
    // came back.
    EXPECT_EQ(pooler.transform().childCount(), 3);
    // The pending return of the lent one does not move it again.
    Frames(20, 0.1);
    // 2 s have passed, longer than the loan would have lasted.
    EXPECT_EQ(lent->transform().parent(), &pooler.transform());
    EXPECT_FALSE(lent->activeSelf());
}

TEST_F(ObjectPoolerTest, AnEffectDestroyedWithItsBorrowerLeavesThePoolSmaller) {
    Pooler(2);
    eng::Transform& egg = Parent("Egg");
    eng::Ref<eng::GameObject> lost = Spawn({0, 0, 0}, &egg);
    world->Destroy(egg.gameObject());
    Frames(1);
    // The effect was the egg's child and went with it, which leaves a dead entry in the queue.
    ASSERT_FALSE(lost);
    eng::Ref<eng::GameObject> a = Spawn({0, 0, 0});
    // The first spawn takes the surviving copy. The second meets the dead entry, warns, drops it
    // and gives the survivor again, hence a single warning.
    eng::Ref<eng::GameObject> b = Spawn({0, 0, 0});
    // Checked as well as equality, since two empty results could also compare equal.
    EXPECT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(log.Count(eng::LogLevel::Warning, "was destroyed"), 1);
    EXPECT_EQ(log.Count(eng::LogLevel::Error), 0) << log.Dump();
}

TEST_F(ObjectPoolerTest, ARepeatedPoolTypeIsReportedAndIgnored) {
    ObjectPooler& pooler = world->CreateObject("ObjectPooler").AddComponent<ObjectPooler>();
    eng::TemplateRef burst = world->content().Load("Effects/Burst");
    pooler.Pools = {{Type::DeathParticle, burst, 2}, {Type::DeathParticle, burst, 5}};
    Frames(1);
    // The first entry wins: 2 copies, not 5 or 2 + 5 = 7.
    EXPECT_EQ(pooler.transform().childCount(), 2);
    EXPECT_EQ(log.Count(eng::LogLevel::Error, "repeats a type"), 1);
}

}  // namespace
