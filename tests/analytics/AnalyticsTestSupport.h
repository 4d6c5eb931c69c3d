#pragma once
// Starts of the game's analytics against servers on 127.0.0.1: each StartGame is a fresh world on the
// same data directory, as a new start of the program would be.
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GameFixture.h"
#include "analytics/AnalyticsManager.h"
#include "analytics/VeskAnalytics.h"
#include "platform/EngineServices.h"
#include "platform/net/Http.h"

class AnalyticsFixture : public GameFixture {
protected:
    AnalyticsManager& StartGame(const std::string& baseUrl) {
        world.reset();
        world = std::make_unique<eng::EngineWorld>();
        world->content().SetRoot(EGGTRAIN_ASSETS_DIR);
        world->settings().Open(dataDir);
        VeskAnalytics::SetBaseUrl(baseUrl);
        eng::GameObject& object = world->CreateObject("Analytics");
        AnalyticsManager& manager = object.AddComponent<AnalyticsManager>();
        manager._gameName = "eggtrain";
        manager._gameVersion = "1.2";
        return manager;
    }
    // Runs frames (with a short real pause each, since the network runs in real time) until done()
    // holds or maxSeconds have passed; returns whether it held.
    bool RunUntil(const std::function<bool()>& done, double maxSeconds = 10) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
        while (std::chrono::steady_clock::now() < until) {
            Frames(1);
            ++framesRun;
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool RunUntilIdle(double maxSeconds = 10) {
        return RunUntil([&] { return eng::Http().InFlight() == 0 && world->RunningRoutineCount() == 0; },
                        maxSeconds);
    }
    std::vector<std::string> SocialLines() const {
        std::ifstream in(dataDir + "/social-events.jsonl");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    int framesRun = 0;
};

// name=value pairs of a form body, in order, values decoded.
inline std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        std::string decoded;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '+') {
                decoded += ' ';
            } else if (value[i] == '%' && i + 2 < value.size()) {
                decoded += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += value[i];
            }
        }
        out.emplace_back(pair.substr(0, eq), decoded);
        start = end + 1;
    }
    return out;
}
