/*
 * Turns a requested screen state into active panels, and writes the level, coin and sound-toggle
 * displays. SetUI only starts the UIDelay coroutine, which hides the panels, waits the state's
 * delay, announces the screen and then shows it. Level numbers are read from
 * LevelManager::LevelCount when the panel appears, not when it was requested. The coin and sound
 * setters bypass this sequence and act at once, whichever screen is up.
 */
#include "ui/UIManager.h"

#include <string>

#include "flow/GameEvents.h"
#include "levels/LevelManager.h"
#include "platform/content/Fields.h"
#include "platform/core/Errors.h"
#include "platform/core/Log.h"
#include "platform/tween/Tween.h"

namespace {
// Lets a panel be left unassigned: an empty reference is skipped. The fail and bonus panels go
// through here, while the other panels are dereferenced directly and must be assigned.
void SetActive(const eng::Ref<eng::GameObject>& obj, bool active) {
    if (eng::GameObject* go = obj.Get()) go->SetActive(active);
}
}  // namespace

// These strings also travel in the ScreenShown event, so changing one changes what its listeners
// receive. A value outside the enum gives "?".
const char* ToString(UIManager::UIState state) {
    switch (state) {
        case UIManager::UIState::BeforeGame:
            return "BeforeGame";
        case UIManager::UIState::Ingame:
            return "Ingame";
        case UIManager::UIState::Win:
            return "Win";
        case UIManager::UIState::Fail:
            return "Fail";
        case UIManager::UIState::None:
            return "None";
        case UIManager::UIState::Bonus:
            return "Bonus";
        case UIManager::UIState::falan:
            return "falan";
    }
    return "?";
}

void UIManager::SetUI(UIState state, bool blink) {
    StartCoroutine(UIDelay(state, blink));
}

void UIManager::Blink() {
    // Re-activating restarts whatever the object does when it becomes active.
    _blinkObject->SetActive(false);
    _blinkObject->SetActive(true);
}

// Takes the level number as the player sees it, counted from 1: 7 gives "LEVEL 7", "7" and, for
// the next level, "8".
void UIManager::WriteLevelTexts(int level) {
    _levelText->text = "LEVEL " + std::to_string(level);
    _inGameLevelText->text = std::to_string(level);
    _inGameNextLevelText->text = std::to_string(level + 1);
}

eng::Routine UIManager::UIDelay(UIState state, bool blink) {
    // Nothing changes within the frame that asked: WinGame raises the level count right after asking
    // for the win screen, and the win texts read the raised count.
    co_await eng::WaitSeconds(0);
    // Every panel goes dark before the delay, so none of them is active during the wait.
    _beforeGame->SetActive(false);
    _inGameUI->SetActive(false);
    _winUI->SetActive(false);
    SetActive(_bonusUI, false);
    SetActive(_failUI, false);
    // Comes before the delay, so the blink starts as the old panel disappears, not when the new
    // one arrives.
    if (blink) Blink();

    float delay = 0;
    switch (state) {
        case UIState::BeforeGame:
            delay = _beforeDelay;
            break;
        case UIState::Ingame:
            delay = _inGameDelay;
            break;
        case UIState::Win:
            delay = _winDelay;
            break;
        case UIState::Fail:
            delay = _failDelay;
            break;
        case UIState::Bonus:
            delay = _bonusDelay;
            break;
        // None ends here with everything hidden; it writes no log line and raises no event.
        case UIState::None:
            co_return;
        // falan lands here too: it has a name but no panel, so asking for it throws, after the
        // panels have been hidden.
        default:
            throw eng::ArgumentOutOfRangeError("state: " + std::to_string(static_cast<int32_t>(state)) +
                                               " is not a screen");
    }
    // Even WaitSeconds(0) gives up control, so a zero delay skips the wait and the new panel
    // appears in the same step that hid the old one.
    if (delay != 0) co_await eng::WaitSeconds(delay);

    eng::Log::Info("UIManager", std::string("screen ") + ToString(state));
    // Raised ahead of the second switch, before the new panel is activated and its level texts are
    // written.
    GameEvents::Raise(events::ScreenShown{ToString(state)});
    switch (state) {
        case UIState::BeforeGame:
            _beforeGame->SetActive(true);
            // LevelCount holds completed levels, so the one about to be played is one higher:
            // after 4 wins this shows "LEVEL 5".
            WriteLevelTexts(LevelManager::LevelCount + 1);
            // A bonus level announces itself with its banner over the before-game screen.
            if (const LevelManager* levels = LevelManager::Instance().Get(); levels && levels->CurrentIsBonus())
                SetActive(_bonusUI, true);
            break;
        case UIState::Ingame:
            _inGameUI->SetActive(true);
            WriteLevelTexts(LevelManager::LevelCount + 1);
            break;
        case UIState::Win:
            _winUI->SetActive(true);
            // The win has already raised the count by now, so it is the number of the level just
            // won: a count going from 4 to 5 shows "LEVEL 5".
            WriteLevelTexts(LevelManager::LevelCount);
            break;
        case UIState::Fail:
            SetActive(_failUI, true);
            break;
        case UIState::Bonus:
            SetActive(_bonusUI, true);
            break;
        // None and unknown states have left in the first switch, so each state that gets this far
        // has its own case above.
        default:
            break;
    }
}

void UIManager::Describe(eng::FieldList<UIManager>& f) {
    f.Add("_beforeGame", &UIManager::_beforeGame)
        .Add("_inGameUI", &UIManager::_inGameUI)
        .Add("_winUI", &UIManager::_winUI)
        .Add("_failUI", &UIManager::_failUI)
        .Add("_bonusUI", &UIManager::_bonusUI)
        .Add("_beforeDelay", &UIManager::_beforeDelay)
        .Add("_inGameDelay", &UIManager::_inGameDelay)
        .Add("_winDelay", &UIManager::_winDelay)
        .Add("_failDelay", &UIManager::_failDelay)
        .Add("_bonusDelay", &UIManager::_bonusDelay)
        .Add("_levelText", &UIManager::_levelText)
        .Add("_coinText", &UIManager::_coinText)
        .Add("_coinGainedThisLevelText", &UIManager::_coinGainedThisLevelText)
        .Add("_inGameLevelText", &UIManager::_inGameLevelText)
        .Add("_inGameNextLevelText", &UIManager::_inGameNextLevelText)
        .Add("_blinkObject", &UIManager::_blinkObject)
        .Add("musicButton", &UIManager::musicButton)
        .Add("sfxButton", &UIManager::sfxButton)
        .Add("musicActive", &UIManager::musicActive)
        .Add("musicMuted", &UIManager::musicMuted)
        .Add("sfxActive", &UIManager::sfxActive)
        .Add("sfxMuted", &UIManager::sfxMuted);
}

namespace {
// An unassigned button throws with a readable message, but a button without an Image on its object
// is passed over and keeps its look.
void ShowSprite(eng::Button* button, const std::string& sprite) {
    if (!button) throw eng::NullReferenceError("a sound toggle button is not assigned");
    if (auto* image = button->GetComponent<eng::Image>()) image->sprite = sprite;
}
}  // namespace

void UIManager::SetMusicImage(bool isActive) { ShowSprite(musicButton.Get(), isActive ? musicActive : musicMuted); }

void UIManager::SetSfxImage(bool isActive) { ShowSprite(sfxButton.Get(), isActive ? sfxActive : sfxMuted); }

void UIManager::SetCoin(const std::string& value) { _coinText->text = value; }

void UIManager::SetWinCoin(const std::string& value) { _coinGainedThisLevelText->text = value; }

void UIManager::BumpCoin() {
    eng::Transform* parent = _coinText->transform().parent();
    if (!parent) throw eng::NullReferenceError("_coinText has no parent to bump");
    // The completion callback runs 0.3 s later, when the parent may be gone. Holding a Ref instead
    // of the raw pointer lets the callback test for that before starting the way back.
    eng::Ref<eng::Transform> target(parent);
    // Both scales are absolute, not factors of the current one, so repeated bumps do not build up.
    // It also means the parent's resting scale is taken to be 1.
    eng::Tweens().Scale(target, eng::Vec3(1.1f), 0.3f).OnComplete([target] {
        if (target) eng::Tweens().Scale(target, eng::Vec3(1.0f), 0.3f);
    });
}
