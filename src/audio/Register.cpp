#include "audio/Register.h"

#include "audio/SoundManager.h"
#include "platform/content/Content.h"
#include "platform/content/Operations.h"

void RegisterAudioGameComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry::Get().Add<SoundManager>("SoundManager");

    // The name-based operations, for the scene's buttons, animation events and enabled objects.
    auto& ops = eng::OperationRegistry::Get();
    auto with = [](void (*call)(SoundManager&, const std::string&)) {
        return [call](const std::string& name) {
            // A scene without sound (a part of the game on its own, a tool) stays silent.
            if (SoundManager* m = SoundManager::I().Get()) call(*m, name);
        };
    };
    ops.Add("SoundManager.Play", with([](SoundManager& m, const std::string& n) { m.Play(n); }));
    ops.Add("SoundManager.PlayOne", with([](SoundManager& m, const std::string& n) { m.PlayOne(n); }));
    ops.Add("SoundManager.Stop", with([](SoundManager& m, const std::string& n) { m.Stop(n); }));
    ops.Add("SoundManager.Pause", with([](SoundManager& m, const std::string& n) { m.Pause(n); }));
    ops.Add("SoundManager.UnPause", with([](SoundManager& m, const std::string& n) { m.UnPause(n); }));
    ops.Add("SoundManager.ToggleMuteMusic", with([](SoundManager& m, const std::string&) { m.ToggleMuteMusic(); }));
    ops.Add("SoundManager.ToggleMuteSFX", with([](SoundManager& m, const std::string&) { m.ToggleMuteSFX(); }));
}
