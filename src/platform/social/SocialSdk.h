#pragma once
// The social-network SDK. The platform package itself is not available on this system; this stand-in
// offers its calls, logs each one and appends it as one JSON line to <dataDir>/social-events.jsonl, so
// that what the game reported can be checked. Initialisation completes in the next frame's input
// phase, as the real one completes asynchronously; it fails when the events file cannot be opened.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/scene/World.h"

namespace eng {

class SocialSdk final : public WorldSystem {
public:
    explicit SocialSdk(std::string dataDir);
    // The events file is rotated past this size (one previous file is kept as ".1").
    static constexpr std::size_t kMaxEventsBytes = 256 * 1024;

    bool IsInitialized() const { return initialized_; }
    // onDone runs once initialisation has completed or failed (IsInitialized says which).
    void Init(std::function<void()> onDone);
    void ActivateApp();
    void LogAppEvent(const std::string& name, std::optional<double> valueToSum,
                     const std::map<std::string, std::string>& parameters);

    void OnInput() override;
    // <dataDir>/social-events.jsonl
    const std::string& EventsPath() const { return path_; }

private:
    void Record(const std::string& jsonLine);

    std::string path_;
    bool initialized_ = false;
    bool initPending_ = false;
    bool writeFailed_ = false;
    std::vector<std::function<void()>> callbacks_;
};

// The current world's SDK, added on first use with the stored settings' data directory.
SocialSdk& Social();

}  // namespace eng
