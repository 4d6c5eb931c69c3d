#include "train/FollowedController.h"

#include <algorithm>

#include "camera/CameraManager.h"
#include "flow/GameControl.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/input/Touch.h"
#include "platform/tween/Tween.h"
#include "splines/SplineFollower.h"
#include "train/EggCollisionSender.h"
#include "train/Eggy.h"
#include "train/LinkedSplineFollower.h"

namespace {
constexpr const char* kLogSource = "FollowedController";
// Seconds the master takes to step back into the slot of a retired front row.
constexpr float kRemoveFirstDuration = 0.2f;
}  // namespace

void FollowedController::Describe(eng::FieldList<FollowedController>& f) {
    f.Add("splineFollower", &FollowedController::splineFollower)
        .Add("splineFollowerSpeed", &FollowedController::splineFollowerSpeed)
        .Add("addedObj", &FollowedController::addedObj)
        .Add("linkedFollowerPrefab", &FollowedController::linkedFollowerPrefab)
        .Add("eggCountInLinkedFollower", &FollowedController::eggCountInLinkedFollower)
        .Add("eggOffsetInLinkedFollower", &FollowedController::eggOffsetInLinkedFollower)
        .Add("_playerAngles", &FollowedController::_playerAngles);
}

void FollowedController::Start() {
    if (eng::GameObject* effect = addedObj.Get()) effect->SetActive(false);
    thisLevel = LevelManager::_currentLevel;
    splineFollower->speed = 0;
    // A train the level placed is registered already (the level asks once its road is built); one
    // placed otherwise registers now. Presets already in the level keep precedence.
    if (LevelScript* level = thisLevel.Get()) RegisterCameraAngles(*level);
}

void FollowedController::RegisterCameraAngles(LevelScript& level) {
    for (PlayerAngle& angle : _playerAngles) {
        if (level.CamTypeToPlayerAngles.count(angle.type)) continue;
        angle.startOffset = angle.transform->position() - splineFollower->transform().position();
        level.CamTypeToPlayerAngles.emplace(angle.type, angle);
    }
    level.ChangeCam(CamType::Original);
}

void FollowedController::Update() {
    if (!GameManager::CanPlay) {
        isPressing = false;
        return;
    }
    const auto& fingers = eng::Touch().Fingers();
    if (fingers.empty()) return;
    const eng::Finger& finger = fingers.front();
    // A finger that touches down drives even while input is held off; one held from before does not.
    const bool drive = finger.wentDown || (finger.touching && canInput);
    if (drive) {
        splineFollower->speed = splineFollowerSpeed;
        isPressing = true;
    } else if (!finger.touching && finger.wentUp) {
        splineFollower->speed = 0;
        isPressing = false;
    }
}

// ---- rows ----

std::vector<LinkedSplineFollower*> FollowedController::Rows() const {
    std::vector<LinkedSplineFollower*> rows;
    for (const auto& ref : splineFollower->linkedFollowers)
        if (LinkedSplineFollower* row = ref.Get()) rows.push_back(row);
    return rows;
}

int FollowedController::RowCount() const {
    return static_cast<int>(Rows().size());
}

int FollowedController::RowIndex(const LinkedSplineFollower& row) const {
    const auto rows = Rows();
    auto it = std::find(rows.begin(), rows.end(), &row);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

void FollowedController::AddEggy(Eggy& egg) {
    for (const auto& e : eggiesList)
        if (e.Get() == &egg) {
            eng::Log::Warning(kLogSource, "B");
            return;
        }
    const int capacity = std::max(eggCountInLinkedFollower, 1);
    const auto count = static_cast<int>(eggiesList.size()) + 1;
    // Every row is full: the egg starts a new front row. The template is checked before the roster
    // changes, so a train without one stays as it was.
    const bool newRow = count > RowCount() * capacity;
    if (newRow && !linkedFollowerPrefab)
        throw eng::NullReferenceError("FollowedController has no row template (linkedFollowerPrefab)");
    eggiesList.emplace_back(egg);

    LinkedSplineFollower* target = nullptr;
    if (newRow) {
        const eng::Transform& master = splineFollower->transform();
        eng::GameObject& made =
            eng::Instantiate(*linkedFollowerPrefab, master.position(), master.rotation(), &transform());
        target = made.GetComponentInChildren<LinkedSplineFollower>();
        if (!target) {
            eggiesList.pop_back();
            throw eng::NullReferenceError("the row template has no LinkedSplineFollower");
        }
        AddLinkedFollower(*target);
    } else {
        target = Rows().front();
    }
    target->AddEggy(egg);
}

void FollowedController::RemoveEggy(Eggy& egg) {
    auto it =
        std::find_if(eggiesList.begin(), eggiesList.end(), [&](const auto& e) { return e.Get() == &egg; });
    if (it == eggiesList.end()) {
        eng::Log::Warning(kLogSource, "C");
        return;
    }
    // The egg's own row; should it not hold the egg, the row that does.
    LinkedSplineFollower* row = egg.GetConnectedFollower().Get();
    auto holds = [&](const LinkedSplineFollower* r) {
        return std::any_of(r->eggies.begin(), r->eggies.end(),
                           [&](const auto& e) { return e.Get() == &egg; });
    };
    if (!row || !holds(row)) {
        row = nullptr;
        for (LinkedSplineFollower* r : Rows())
            if (holds(r)) row = r;
    }
    // May refill from behind and retire rows.
    if (row) row->RemoveEggy(egg);
    eggiesList.erase(
        std::find_if(eggiesList.begin(), eggiesList.end(), [&](const auto& e) { return e.Get() == &egg; }));
    if (RowCount() < 1 || eggiesList.empty()) {
        canInput = false;
        GameManager::I()->Fail();
    }
}

void FollowedController::AddLinkedFollower(LinkedSplineFollower& row) {
    auto& rows = splineFollower->linkedFollowers;
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.Get() == &row; })) {
        eng::Log::Warning(kLogSource, "b");
        return;
    }
    rows.insert(rows.begin(), eng::Ref<LinkedSplineFollower>(row));

    const GameControl& control = *GameControl::I();
    CameraManager* cam = CameraManager::Instance().Get();
    if (cam && RowCount() >= control.camOffsetStartingEggCount && cam->GetOffset() > -control.camOffsetMax)
        ChangeCameraOffset(-control.camOffsetForEachAdditionalEgg);

    // Restarts the effect.
    if (eng::GameObject* effect = addedObj.Get()) {
        effect->SetActive(false);
        effect->SetActive(true);
    }

    StopFollowersChangedRoutine();
    followersChangedRoutine = StartCoroutine(LinkedSplineFollowersChangedRoutine(0, true));
    splineFollower->MoveAddedToPos();
}

void FollowedController::RemoveLinkedFollower(LinkedSplineFollower& row) {
    const int index = RowIndex(row);
    if (index < 0) return;
    // The front row is gone: the master steps back into its slot instead of every row running forward.
    if (index == 0) {
        StopRemoveFollowersRoutine();
        removeFirstCoroutine = StartCoroutine(RemoveFirstRoutine(kRemoveFirstDuration));
    }
    auto& rows = splineFollower->linkedFollowers;
    rows.erase(std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.Get() == &row; }));

    // Any row that leaves brings the camera one step forward while it is pulled back.
    CameraManager* cam = CameraManager::Instance().Get();
    if (cam && cam->GetOffset() < 0) ChangeCameraOffset(GameControl::I()->camOffsetForEachAdditionalEgg);

    StopFollowersChangedRoutine();
    followersChangedRoutine = StartCoroutine(LinkedSplineFollowersChangedRoutine(index, false));
    splineFollower->MoveLinkedFollowersToStartPosition();
}

void FollowedController::MoveEggyOneBelowLinkedFollower(LinkedSplineFollower& row, Eggy& egg) {
    const auto rows = Rows();
    const int index = RowIndex(row);
    if (index < 0 || index + 1 >= static_cast<int>(rows.size())) return;
    // Moving an overflow egg down is a transfer, not a loss: the calling row holds more than its
    // capacity, gives up only the extra egg and is exactly full again, so it neither refills from
    // behind nor retires. The row behind appends the egg and pushes its own overflow further down in
    // turn; since every row but the front and the back is full, the chain ends in the back row (which
    // had room, or the train controller would have made a new front row). This keeps every egg in
    // exactly one row, the rows in their order and only the front and back rows partly filled, also
    // for a full middle row with rows behind it; refilling there would pull an egg into slot
    // maxEggCount, which InsertEggy rejects, and could retire the row the egg was meant for.
    // An egg that is not overflow leaves the ordinary way.
    if (static_cast<int>(row.eggies.size()) > row.maxEggCount)
        row.ReleaseOverflowEggy(egg);
    else
        row.RemoveEggy(egg);
    rows[static_cast<size_t>(index) + 1]->AddEggy(egg);
}

void FollowedController::InsertCallingFollowerEggyFromBehind(LinkedSplineFollower& row, int preferredIndex) {
    const auto rows = Rows();
    const int index = RowIndex(row);
    // The front row never refills from behind: it is the one that fills up from new eggs.
    if (index <= 0 || index + 1 >= static_cast<int>(rows.size())) return;
    eng::Ref<Eggy> egg =
        rows[static_cast<size_t>(index) + 1]->GetEggyFromPreferredIndexAndRemove(preferredIndex);
    if (!egg) {
        eng::Log::Warning(kLogSource, "Can't insert null eggy");
        return;
    }
    // Normally the slot the calling row just lost; held within the row so the egg is never dropped.
    row.InsertEggy(egg.Get(), std::clamp(preferredIndex, 0, static_cast<int>(row.eggies.size())));
}

void FollowedController::ChangeCameraOffset(float difference) {
    CameraManager* cam = CameraManager::Instance().Get();
    if (!cam) return;
    const float max = std::max(GameControl::I()->camOffsetMax, 0.0f);
    cam->ChangeCamOffset(std::clamp(cam->GetOffset() + difference, -max, 0.0f));
}
