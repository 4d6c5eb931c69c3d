#pragma once
// How the player bot decides when to hold: Expert times every pass from the obstacles' learnt motion
// (PassPlanner); Casual plays as a person new to the game would (CasualPlayer).
#include <optional>
#include <string>
#include <vector>

enum class BotProfile { Expert, Casual };

inline const char* ToString(BotProfile profile) {
    return profile == BotProfile::Casual ? "casual" : "expert";
}

// "expert", "casual", or "both" (expert, then casual); none for any other name.
inline std::optional<std::vector<BotProfile>> ParseBotProfiles(const std::string& name) {
    if (name == "expert") return std::vector<BotProfile>{BotProfile::Expert};
    if (name == "casual") return std::vector<BotProfile>{BotProfile::Casual};
    if (name == "both") return std::vector<BotProfile>{BotProfile::Expert, BotProfile::Casual};
    return std::nullopt;
}
