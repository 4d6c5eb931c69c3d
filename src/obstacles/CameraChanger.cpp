#include "obstacles/CameraChanger.h"

#include "flow/GameControl.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "platform/content/Fields.h"
#include "platform/physics/Physics.h"
#include "platform/render/Components.h"

void CameraChanger::Start() {
    _renderer = eng::Ref<eng::MeshRenderer>(GetComponent<eng::MeshRenderer>());
    if (eng::MeshRenderer* r = _renderer.Get()) r->SetEnabled(false);
}

void CameraChanger::OnTriggerEnter(eng::Collider& other) {
    if (!canDo) return;
    // Eggs and anything else outside the followed layer leave the zone armed.
    if (!GameControl::I()->followedObjLayerMask.Contains(other.gameObject().layer())) return;
    // The level manager's lazy accessor finds it if nothing has asked for it yet.
    LevelManager::Instance();
    const eng::Ref<LevelScript> level = LevelManager::_currentLevel;
    // Between levels there is nothing to switch; a later contact may still fire.
    if (!level) return;
    level->ChangeCam(type);
    canDo = false;
}

void CameraChanger::Describe(eng::FieldList<CameraChanger>& f) {
    f.Add("type", &CameraChanger::type).Add("canDo", &CameraChanger::canDo);
}
