#include "train/Eggy.h"

#include "flow/GameControl.h"
#include "flow/GameEvents.h"
#include "jiggle/Jiggle.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/physics/Physics.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "splines/SplineFollower.h"
#include "train/EggyAnimController.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"
#include "train/ObjectPooler.h"

namespace {
// Seconds of every colour fade of an egg.
constexpr float kColorFadeDuration = 0.08f;
// How fast a cheering egg turns to the camera (per second): about a third of a second to face it.
constexpr float kCheerTurnRate = 8.0f;
}  // namespace

void Eggy::Describe(eng::FieldList<Eggy>& f) {
    f.Add("rotFollowerSmoothFactor", &Eggy::rotFollowerSmoothFactor)
        .Add("jiggle", &Eggy::jiggle)
        .Add("eggRenderer", &Eggy::eggRenderer)
        .Add("animController", &Eggy::animController)
        .Add("pickupTrigger", &Eggy::pickupTrigger)
        .Add("bodyCollider", &Eggy::bodyCollider)
        .Add("shellColliders", &Eggy::shellColliders);
}

void Eggy::UseColliders(ColliderSet set) {
    if (eng::Collider* c = pickupTrigger.Get()) c->SetEnabled(set == ColliderSet::Road);
    if (eng::Collider* c = bodyCollider.Get()) c->SetEnabled(set == ColliderSet::Train);
    for (const auto& ref : shellColliders)
        if (eng::Collider* c = ref.Get()) c->SetEnabled(set == ColliderSet::Dead);
}

void Eggy::Awake() {
    // A road egg carries no collider on a train layer: only colliders inside a train may collect.
    if (!isCollected) UseColliders(ColliderSet::Road);
    if (!ReadOverrides()) return;
    for (const EggColor& c : GameControl::I()->charColors) propertyBlock[c.propName] = c.nonCollectedColor;
    WriteOverrides();
}

bool Eggy::ReadOverrides() {
    eng::MeshRenderer* renderer = eggRenderer.Get();
    if (!renderer) return false;
    propertyBlock = renderer->colorOverrides;
    return true;
}

void Eggy::WriteOverrides() {
    if (eng::MeshRenderer* renderer = eggRenderer.Get()) renderer->colorOverrides = propertyBlock;
}

void Eggy::Update() {
    if (isDead || !isCollected) return;
    LinkedSplineFollower* row = thisEggFollower.Get();
    if (!row) return;
    const float dt = eng::Time::deltaTime();
    eng::Transform& t = transform();
    // The same smoothing as the row, so the egg glides into its slot as the row glides into its own.
    // Its height follows the road under it rather than the straight line of the glide, which would
    // cut above or below the surface over a crest or through a dip.
    eng::Vec3 local =
        eng::Lerp(t.localPosition(), targetLocalPos, eng::Clamp01(row->linkedFollowerSmoothSpeed * dt));
    local.y = targetLocalPos.y + row->RoadHeightAt(local.z);
    t.SetLocalPosition(local);
    const float rate = cheerFacing_ ? kCheerTurnRate : rotFollowerSmoothFactor;
    t.SetRotation(eng::Lerp(t.rotation(), TargetRotation(row->transform()), eng::Clamp01(rate * dt)));
}

eng::Quat Eggy::TargetRotation(const eng::Transform& row) const {
    const eng::Transform* camera = cheerFacing_.Get();
    if (!camera) return row.rotation();
    // Upright on the road (the row's up), the face (+z) toward the camera seen from above the road.
    const eng::Vec3 up = row.up();
    eng::Vec3 toward = camera->position() - transform().position();
    toward -= up * glm::dot(toward, up);
    if (glm::dot(toward, toward) < 1e-6f) return row.rotation();
    return eng::LookRotation(eng::Normalized(toward), up);
}

void Eggy::SetFirstEgg(FollowedController& controller) {
    isCollected = true;
    UseColliders(ColliderSet::Train);
    if (EggyAnimController* anim = animController.Get()) anim->SetStartingEgg();
    LerpColorForDuration(true, kColorFadeDuration);
    followController = eng::Ref<FollowedController>(&controller);
    controller.AddEggy(*this);
}

void Eggy::TriggerListener(eng::Collider& other) {
    if (isCollected) return;
    if (!GameControl::I()->followedObjLayerMask.Contains(other.gameObject().layer())) return;
    // The train above the touching collider. A collider on a train layer outside any train breaks the
    // layer contract; the egg then stays on the road rather than joining nothing.
    FollowedController* train = other.GetComponentInParent<FollowedController>();
    if (!train) return;
    isCollected = true;
    UseColliders(ColliderSet::Train);
    if (EggyAnimController* anim = animController.Get()) anim->AddEgg();
    LerpColorForDuration(true, kColorFadeDuration);
    followController = eng::Ref<FollowedController>(train);
    train->AddEggy(*this);
    const int eggs = static_cast<int>(train->eggiesList.size());
    const int rows = static_cast<int>(train->splineFollower->linkedFollowers.size());
    eng::Log::Info("Eggy", "collected: " + std::to_string(eggs) + " eggs in " + std::to_string(rows) + " rows");
    GameEvents::Raise(events::EggCollected{eggs, rows});
}

void Eggy::CollisionListener(const eng::Collision& collision) {
    if (!isCollected || isDead) return;
    eng::GameObject* other = collision.gameObject.Get();
    if (!other && collision.collider) other = &collision.collider->gameObject();
    if (!other || !GameControl::I()->staticObjLayerMask.Contains(other->layer())) return;
    isDead = true;

    // An obstacle without a Cracker cracks the egg all the same.
    const Cracker* cracker = other->GetComponentInChildren<Cracker>();
    const CrackType crackType = cracker ? cracker->crackType : CrackType::RotatingObj1;

    // The effect looks along the first contact's normal; a contact-less report uses the egg's place.
    eng::Vec3 point = transform().position();
    eng::Quat rotation = transform().rotation();
    if (!collision.contacts.empty()) {
        point = collision.contacts.front().point;
        rotation = eng::LookRotation(collision.contacts.front().normal);
    }
    ObjectPooler::SpawnFromPool(ObjectPooler::ObjectType::DeathParticle, point, rotation);

    // May fail the level when this was the last egg.
    if (FollowedController* train = followController.Get()) {
        const int left = static_cast<int>(train->eggiesList.size()) - 1;
        eng::Log::Info("Eggy", "cracked by " + other->name + ": " + std::to_string(left) + " eggs left");
        GameEvents::Raise(events::EggCracked{other->name, left, transform().position()});
        train->RemoveEggy(*this);
    }
    if (VeskType::Jiggle* j = jiggle.Get()) eng::World::Current().Destroy(*j);
    // Off the train altogether: the controller's object moves with the master, and pieces under it
    // would be dragged along (off the road in a bend). Beside the train they stay where they fall.
    eng::Ref<FollowedController> owner = followController ? followController : FollowedController::I();
    transform().SetParent(owner->transform().parent());
    Crack(crackType);
}

void Eggy::KillThisStupidEgg() {
    if (isDead) return;
    isDead = true;
    if (FollowedController* train = followController.Get()) train->RemoveEggy(*this);
    if (VeskType::Jiggle* j = jiggle.Get()) eng::World::Current().Destroy(*j);
    Crack(CrackType::RotatingObj1);
}

void Eggy::Crack(CrackType /*crackType*/) {
    StopAllCoroutines();
    LerpColorForDuration(false, kColorFadeDuration);
    if (EggyAnimController* anim = animController.Get()) anim->Die();
    for (eng::Rigidbody* body : GetComponentsInChildren<eng::Rigidbody>()) {
        body->useGravity = true;
        body->isKinematic = false;
    }
    // The pieces fall on the road or out of play; nothing but the road feels them.
    UseColliders(ColliderSet::Dead);
    isDead = true;
}

void Eggy::OnFinishLevel() {
    if (isCollected && !isDead)
        if (eng::Camera* camera = eng::World::Current().FindObjectOfType<eng::Camera>())
            cheerFacing_ = eng::Ref<eng::Transform>(&camera->transform());
    if (EggyAnimController* anim = animController.Get()) anim->OnFinishLevel();
}

void Eggy::LerpColorForDuration(bool toCollected, float duration) {
    StopCoroutine(colorLerpRoutine);
    colorLerpRoutine = StartCoroutine(LerpColorRoutine(toCollected, duration));
}

eng::Routine Eggy::LerpColorRoutine(bool toCollected, float duration) {
    const std::vector<EggColor> colors = GameControl::I()->charColors;
    const eng::Curve curve = GameControl::I()->eggColorLerpAnimCurve;
    auto apply = [&](float timer) {
        if (!ReadOverrides()) return;
        // A fade of no length lands on its end colours at once.
        const float k = curve.Evaluate(duration > 0 ? timer / duration : 1.0f);
        for (const EggColor& c : colors) {
            const eng::Color from = toCollected ? c.nonCollectedColor : c.collectedColor;
            const eng::Color to = toCollected ? c.collectedColor : c.deadColor;
            propertyBlock[c.propName] = eng::Lerp(from, to, k);
        }
        WriteOverrides();
    };
    float timer = 0;
    while (timer < duration) {
        apply(timer);
        timer += eng::Time::deltaTime();
        co_await eng::WaitNextFrame();
    }
    apply(timer);
}
