#pragma once
// Moves its object along sine curves: a bob up and down, a sway side to side or back and forth, an
// optional steady drift along x and a rocking turn about x and y. Every motion is about the world
// position the object had when it was created. Sine terms run on the game clock, so objects with
// the same settings move in step.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"

namespace VeskType {

class ProceduralAnimation : public eng::Component {
public:
    // Drift along world x at TranslationMultiplier units per second.
    bool MoveAlongX = false;
    // Sway along x.
    bool ForwardAndBackward = false;
    // Bob along y.
    bool UpAndDown = false;
    // Sway along z.
    bool SideToSide = false;
    // The sways and the bob stay on the positive side (a bounce off the rest position).
    bool Bounce = false;
    bool RotateX = false;
    bool RotateY = false;
    // Scale of the motions: sways reach 3 units times this.
    float TranslationMultiplier = 1;
    // Scale of the rocking: 30 degrees times this.
    float RotationMultiplier = 1;

    static void Describe(eng::FieldList<ProceduralAnimation>& f);

    const eng::Vec3& RestPosition() const { return m_RestPos; }

protected:
    void Awake() override;
    void Update() override;

private:
    // World position when created, scene units.
    eng::Vec3 m_RestPos{0};
    // Game time when created, seconds: the drift along x starts from the rest position.
    float m_StartTime = 0;
};

}  // namespace VeskType
