#pragma once
// The game's analytics events. This part: the level events and their log lines. The
// statistics server and the social-network events come with the analytics issue.
#include "flow/Singleton.h"
#include "platform/content/Fields.h"

class AnalyticsManager : public Singleton<AnalyticsManager> {
public:
    // `level` is the count of levels completed when the level was started; the events report the
    // 1-based level number, level + 1.
    void StartEvent(int level);
    void WinEvent(int level);
    void LoseEvent(int level);

    static void Describe(eng::FieldList<AnalyticsManager>&) {}
};
