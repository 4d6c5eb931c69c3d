/*
 * Keeps one transform level with another by adding back, on every step, the offset that SetOffset
 * measured once.
 */
#include "camera/FollowScript.h"

#include "platform/content/Fields.h"

void FollowScript::Describe(eng::FieldList<FollowScript>& f) {
    f.Add("followingTransform", &FollowScript::followingTransform)
        .Add("followedTransform", &FollowScript::followedTransform)
        .Add("startOffset", &FollowScript::startOffset)
        .Add("doUpdateLerpTransform", &FollowScript::doUpdateLerpTransform);
}

void FollowScript::SetOffset() {
    // Call this while the two objects stand as they should stay, since Follow reproduces exactly
    // this difference in y and z.
    startOffset = followingTransform->position() - followedTransform->position();
}

void FollowScript::Follow() {
    if (!doUpdateLerpTransform) return;
    newLerpTargetPos = followedTransform->position() + startOffset;
    eng::Transform& following = *followingTransform;
    following.SetPosition({following.position().x, newLerpTargetPos.y, newLerpTargetPos.z});
}
