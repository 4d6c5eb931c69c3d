#pragma once
// One egg character. It waits on the road until a collider of the train touches its trigger, then
// rides a row of the train, easing into its slot; a solid hit from an obstacle kills it: it leaves
// the train and its shell pieces fall apart under physics. Its colours fade between the road, train
// and dead colours of GameControl::charColors through the renderer's colour overrides.
//
// States: on the road (not collected, alive) -> in the train (collected, alive) -> dead (collected,
// dead, for good). A dead egg is never destroyed; its pieces stay in the scene.
#include <map>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/Routine.h"
#include "platform/scene/World.h"
#include "train/CrackController.h"

namespace eng {
class Collider;
struct Collision;
class MeshRenderer;
}  // namespace eng
class FollowedController;
class LinkedSplineFollower;
class EggyAnimController;
namespace VeskType {
class Jiggle;
}  // namespace VeskType

class Eggy : public eng::Component {
public:
    // The row that holds the egg; written by the row.
    eng::Ref<LinkedSplineFollower> thisEggFollower;
    // Rotation smoothing toward the row's rotation, per second.
    float rotFollowerSmoothFactor = 60;
    // Destroyed at death, so the bones stop springing while the pieces fall.
    eng::Ref<VeskType::Jiggle> jiggle;
    // Carries the egg's colours in its colour overrides. Optional: without one the egg is not recoloured.
    eng::Ref<eng::MeshRenderer> eggRenderer;
    // Optional: without one the egg is not animated.
    eng::Ref<EggyAnimController> animController;
    // The egg keeps only the colliders its state uses. On the road: the pickup trigger, which a train
    // collider enters. In the train: the body, which collects road eggs and meets obstacles and zones.
    // Dead: the shell pieces, which touch only the road. Each is optional.
    eng::Ref<eng::Collider> pickupTrigger;
    eng::Ref<eng::Collider> bodyCollider;
    std::vector<eng::Ref<eng::Collider>> shellColliders;
    // The train that collected the egg.
    eng::Ref<FollowedController> followController;
    bool isCollected = false;
    // Set once, never cleared.
    bool isDead = false;
    // The colour overrides last written to eggRenderer, by material property name.
    std::map<std::string, eng::Color> propertyBlock;
    eng::RoutineHandle colorLerpRoutine;
    // The egg's slot in its row, in the row's local space.
    eng::Vec3 targetLocalPos{0.0f};

    bool GetIsCollected() const { return isCollected; }
    bool GetIsDead() const { return isDead; }
    float GetCurrentSmoothRotSpeed() const { return rotFollowerSmoothFactor; }
    void SetConnectedFollower(eng::Ref<LinkedSplineFollower> row) { thisEggFollower = row; }
    eng::Ref<LinkedSplineFollower> GetConnectedFollower() const { return thisEggFollower; }

    // Makes this egg the train's first egg (the level assembly hands the train template's own egg).
    void SetFirstEgg(FollowedController& controller);
    // Pickup: a collider on the train's layers entered the egg's trigger.
    void TriggerListener(eng::Collider& other);
    // Death: a solid collision with an object on the obstacle layers while the egg rides the train.
    void CollisionListener(const eng::Collision& collision);
    // Kills the egg without an obstacle: no effect, no re-parenting.
    void KillThisStupidEgg();
    // The slot on the row's own x axis, xOffset units from its centre.
    void SetTargetLocalPos(float xOffset) { targetLocalPos = eng::Vec3(xOffset, 0, 0); }
    // Fades to the train colours (toCollected) or from them to the dead colours, over duration seconds.
    void LerpColorForDuration(bool toCollected, float duration);
    // Breaks the egg: its colour goes dead, its body freezes and its rigid bodies fall. The crack type
    // does not change how.
    void Crack(CrackType crackType);
    // The level end: the victory animation, and the egg turns on the spot to face the camera so that
    // the player sees its face while it cheers.
    void OnFinishLevel();
    // The camera the egg turns to while it cheers; none before the level end.
    eng::Ref<eng::Transform> GetCheerFacing() const { return cheerFacing_; }

    static void Describe(eng::FieldList<Eggy>& f);

protected:
    void Awake() override;
    void Update() override;

private:
    enum class ColliderSet { Road, Train, Dead };
    void UseColliders(ColliderSet set);
    eng::Routine LerpColorRoutine(bool toCollected, float duration);
    // Copies the renderer's current overrides into propertyBlock; false without a renderer.
    bool ReadOverrides();
    void WriteOverrides();
    // The rotation toward which the egg turns this frame: its row's, or facing cheerFacing_.
    eng::Quat TargetRotation(const eng::Transform& row) const;

    eng::Ref<eng::Transform> cheerFacing_;
};
