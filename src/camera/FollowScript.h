#pragma once
// Keeps one object at a fixed height and depth from another, every frame and every physics step.
// The follower's x is never touched: it stays wherever it is.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

class FollowScript : public eng::Component {
public:
    // The object that is moved, and the one it keeps up with.
    eng::Ref<eng::Transform> followingTransform;
    eng::Ref<eng::Transform> followedTransform;
    // following − followed, captured by SetOffset.
    eng::Vec3 startOffset{0.0f};
    // followed + startOffset, recomputed on every step.
    eng::Vec3 newLerpTargetPos{0.0f};
    bool doUpdateLerpTransform = true;

    void SetOffset();
    void StopCameraFollow() { doUpdateLerpTransform = false; }

    static void Describe(eng::FieldList<FollowScript>& f);

protected:
    void Update() override { Follow(); }
    void FixedUpdate() override { Follow(); }

private:
    void Follow();
};
