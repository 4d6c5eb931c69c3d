#pragma once
// The spine of the main scene: frame pacing and tweening set-up, the can-play flag, and the level
// transitions before game → playing → won or failed → next level.
#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"

class GameManager : public Singleton<GameManager> {
public:
    int targetFrameRate = 60;
    // True only while the player is playing a level.
    static inline bool CanPlay = false;
    // A win or a fail has ended the level being played; cleared when a level starts or is replaced.
    static inline bool LevelEnded = false;
    // The level that ended was won (meaningful only while LevelEnded holds).
    static inline bool LevelWon = false;

    void BeforeGameStartButton();
    void WinGame();
    void Fail();
    void WinToBeforeFunction();
    void ChangeCanPlay(bool newCanPlay) { CanPlay = newCanPlay; }

    static void Describe(eng::FieldList<GameManager>& f);

protected:
    void Awake() override;
    void Start() override;
};
