#pragma once
// The boot scene's loader: shows the logo behind a cover that fades, loads the main scene in the
// background, keeps the logo up for a minimum time, closes the cover and then lets the main scene
// replace the boot scene. Times are the game's time in seconds since the game started.
#include "platform/content/FieldsFwd.h"
#include "platform/scene/Routine.h"
#include "platform/scene/World.h"
#include "platform/ui/Widgets.h"

class Preloader : public eng::Component {
public:
    // Index of the main scene in the game's scene list.
    int mainSceneIndex = 1;
    // The cover over the logo: opacity 1 hides the logo, 0 shows it.
    eng::Ref<eng::UIGroup> fadeGroup;
    // Seconds since start before the cover may close again.
    float minimumLogoTime = 3;
    // The opening fade ends here: opacity = fadeInTime - seconds since start.
    float fadeInTime = 1;
    // Seconds the closing fade lasts.
    float fadeOutTime = 1;

    // The later of minimumLogoTime and the time the boot scene started; the closing fade needs it
    // to be non-zero.
    float loadTime = 0;
    // Set when the closing fade is complete.
    bool shouldLoadNextScene = false;
    // Clock of the closing fade, starting at minimumLogoTime.
    float fadeOutTimer = 0;
    // Set when the main scene is loaded and waits for activation.
    bool shouldFadeOut = false;

    eng::Routine LoadMainSceneAsync();

    // The panel that says why the main scene cannot load.
    static constexpr const char* kErrorPanel = "BootErrorPanel";

    static void Describe(eng::FieldList<Preloader>& f);

protected:
    void Start() override;
    void Update() override;

private:
    // The main scene cannot load: the error panel is up and the cover stays open.
    bool loadFailed_ = false;
};
