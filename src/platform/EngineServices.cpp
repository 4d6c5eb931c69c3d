#include "platform/EngineServices.h"

#include "platform/storage/DeviceId.h"

namespace eng {
namespace {

// Declared in the order they are released: the content library first, then the stored settings,
// as when the world owned them itself; the tweens go earlier, at EndTweens.
class EngineServiceSet final : public WorldServices {
public:
    explicit EngineServiceSet(World& world) : tweens_(std::make_unique<TweenManager>(world)) {}

    TweenManager& tweens() override { return *tweens_; }
    Settings& settings() override { return settings_; }
    ContentLibrary& content() override { return content_; }
    void UpdateTweens(bool fixed, float dt, float unscaledDt) override {
        tweens_->Update(fixed ? TweenUpdate::Fixed : TweenUpdate::Normal, dt, unscaledDt);
    }
    void SaveSettings() override { settings_.SaveIfDirty(); }
    void EndTweens() override { tweens_.reset(); }

private:
    std::unique_ptr<TweenManager> tweens_;
    Settings settings_;
    ContentLibrary content_;
};

}  // namespace

EngineWorld::EngineWorld(std::unique_ptr<Clock> clock) : World(std::move(clock)) {
    InstallServices(std::make_unique<EngineServiceSet>(*this));
}

std::string UniqueDeviceIdentifier() {
    return DeviceIdentifier(World::Current().settings().DataDir());
}

}  // namespace eng
