/*
 * Pairs the component classes of the train with the string names the content registry knows them
 * by, and hooks the pool's shared state into the world's static resets.
 */
#include "train/Register.h"

#include "platform/content/Content.h"
#include "train/CrackController.h"
#include "train/EggCollisionSender.h"
#include "train/EggExpressionManager.h"
#include "train/Eggy.h"
#include "train/EggyAnimController.h"
#include "train/FollowedController.h"
#include "train/LinkedSplineFollower.h"
#include "train/ObjectPooler.h"

void RegisterTrainComponents() {
    // The flag outlives the call, so a second call returns before it can add the names and the
    // reset hook again.
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<FollowedController>("FollowedController");
    r.Add<LinkedSplineFollower>("LinkedSplineFollower");
    r.Add<Eggy>("Eggy");
    r.Add<EggCollisionSender>("EggCollisionSender");
    r.Add<EggyAnimController>("EggyAnimController");
    r.Add<EggExpressionManager>("EggExpressionManager");
    r.Add<FaceExpressionChanger>("FaceExpressionChanger");
    r.Add<CrackController>("CrackController");
    r.Add<Cracker>("Cracker");
    // FaceExpressionChanger and Cracker above have no header of their own name included here.
    r.Add<ObjectPooler>("ObjectPooler");
    // The pool's shared queues hold objects of one world only.
    eng::World::AddStaticReset([] { ObjectPooler::ClearShared(); });
}
