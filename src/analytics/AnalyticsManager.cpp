#include "analytics/AnalyticsManager.h"

#include <string>

#include "platform/core/Log.h"

void AnalyticsManager::StartEvent(int level) {
    eng::Log::Info("AnalyticsManager", "Start : " + std::to_string(level + 1));
}
void AnalyticsManager::WinEvent(int level) {
    eng::Log::Info("AnalyticsManager", "Win : " + std::to_string(level + 1));
}
void AnalyticsManager::LoseEvent(int level) {
    eng::Log::Info("AnalyticsManager", "Lose : " + std::to_string(level + 1));
}
