#pragma once
// Switches the interface panels. SetUI hides every panel, optionally restarts the blink object,
// waits the screen's delay and shows its panel with the level numbers.
#include <cstdint>
#include <string>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"
#include "platform/scene/Routine.h"
#include "platform/ui/Widgets.h"

class UIManager : public eng::Component {
    ET_INSTANCE_ACCESSOR(UIManager)

public:
    enum class UIState : int32_t {
        BeforeGame = 0,
        Ingame = 1,
        Win = 2,
        Fail = 3,
        None = 4,
        Bonus = 5,
        falan = 6
    };

    eng::Ref<eng::GameObject> _beforeGame;
    eng::Ref<eng::GameObject> _inGameUI;
    eng::Ref<eng::GameObject> _winUI;
    eng::Ref<eng::GameObject> _failUI;
    eng::Ref<eng::GameObject> _bonusUI;
    float _beforeDelay = 0;
    float _inGameDelay = 0;
    float _winDelay = 0;
    float _failDelay = 0;
    float _bonusDelay = 0;
    eng::Ref<eng::TextLabel> _levelText;
    // The coin count; BumpCoin scales its parent.
    eng::Ref<eng::TextLabel> _coinText;
    eng::Ref<eng::TextLabel> _coinGainedThisLevelText;
    eng::Ref<eng::TextLabel> _inGameLevelText;
    eng::Ref<eng::TextLabel> _inGameNextLevelText;
    eng::Ref<eng::GameObject> _blinkObject;
    // The sound toggles; each shows its picture through the Image on its own object.
    eng::Ref<eng::Button> musicButton;
    eng::Ref<eng::Button> sfxButton;
    std::string musicActive, musicMuted;
    std::string sfxActive, sfxMuted;

    void SetUI(UIState state, bool blink);
    void SetMusicImage(bool isActive);
    void SetSfxImage(bool isActive);
    void SetCoin(const std::string& value);
    void SetWinCoin(const std::string& value);
    // Scales the coin text's parent up to 1.1 and back, 0.3 s each way; bumps overlap.
    void BumpCoin();

    static void Describe(eng::FieldList<UIManager>& f);

private:
    eng::Routine UIDelay(UIState state, bool blink);
    void Blink();
    void WriteLevelTexts(int level);
};

const char* ToString(UIManager::UIState state);
