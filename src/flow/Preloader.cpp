#include "flow/Preloader.h"

#include "platform/content/Fields.h"
#include "platform/content/SceneManager.h"
#include "platform/ui/Notice.h"

void Preloader::Start() {
    fadeGroup->SetOpacity(1);
    StartCoroutine(LoadMainSceneAsync());
    const float now = eng::Time::time();
    loadTime = now < minimumLogoTime ? minimumLogoTime : now;
}

eng::Routine Preloader::LoadMainSceneAsync() {
    std::shared_ptr<eng::SceneLoadOperation> load = eng::SceneManager::Get().LoadSceneAsync(mainSceneIndex);
    load->allowSceneActivation = false;
    // A load that fails (broken files) never gets there: the boot screen says why, over the logo, and
    // stays until the window is closed.
    while (load->progress() < 0.9f) {
        if (load->failed()) {
            loadFailed_ = true;
            fadeGroup->SetOpacity(0);
            eng::ShowNotice(kErrorPanel, "The game cannot start.\n\n" + load->error(), eng::NoticePlace::Middle);
            co_return;
        }
        co_await eng::WaitNextFrame();
    }
    shouldFadeOut = true;
    fadeOutTimer = minimumLogoTime;
    while (!shouldLoadNextScene) co_await eng::WaitNextFrame();
    load->allowSceneActivation = true;
}

void Preloader::Update() {
    if (shouldLoadNextScene || loadFailed_) return;
    const float time = eng::Time::time();
    if (time < minimumLogoTime) fadeGroup->SetOpacity(fadeInTime - time);
    if (!shouldFadeOut) return;
    if (!(time > minimumLogoTime) || loadTime == 0) return;
    // A closing fade of no length closes the cover at once (rather than dividing by zero).
    fadeGroup->SetOpacity(fadeOutTime > 0 ? (fadeOutTimer - minimumLogoTime) / fadeOutTime : 1.0f);
    if (fadeGroup->opacity >= 1) shouldLoadNextScene = true;
    fadeOutTimer += eng::Time::deltaTime();
}

void Preloader::Describe(eng::FieldList<Preloader>& f) {
    f.Add("mainSceneIndex", &Preloader::mainSceneIndex)
        .Add("fadeGroup", &Preloader::fadeGroup)
        .Add("minimumLogoTime", &Preloader::minimumLogoTime)
        .Limit(0, 3600)
        .Add("fadeInTime", &Preloader::fadeInTime)
        .Limit(-3600, 3600)
        .Add("fadeOutTime", &Preloader::fadeOutTime)
        .Limit(0, 3600);
}
