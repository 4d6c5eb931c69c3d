#pragma once
// The game's analytics: a session start when the game is launched, and the start, win and loss of
// each level, reported to the social-network SDK and, once the statistics server has given this
// installation a user id, to that server.
#include <deque>
#include <string>
#include <utility>

#include "flow/Singleton.h"
#include "platform/content/FieldsFwd.h"

class AnalyticsManager : public Singleton<AnalyticsManager> {
public:
    std::string _gameName;
    std::string _gameVersion;

    void Awake() override;
    void Start() override;

    // Called from the game's level events (see Awake). `level` is the count of levels completed when
    // the level was started; the events report the 1-based level number, level + 1.
    void StartEvent(int level);
    void WinEvent(int level);
    void LoseEvent(int level);
    void SendData(const std::string& eventName, int levelIndex);
    void SendSessionStart();
    void InitCallback();
    // The user-id request ended without an id: the level events held for it are dropped.
    void UserIdRequestFailed();

    // Level events that happen while the user-id request is on its way are held, in order, and posted
    // once the id arrives: a new player's first level would otherwise never reach the studio. Beyond
    // this many the later ones are dropped.
    static constexpr size_t kMaxHeldEvents = 32;
    size_t HeldEventCount() const { return held_.size(); }

    // The device's offset of local time from UTC now, in whole hours truncated toward zero.
    static int UtcOffsetHours();

    static void Describe(eng::FieldList<AnalyticsManager>& f);

private:
    void SendHeldEvents();

    // (server event name, level number), oldest first.
    std::deque<std::pair<std::string, int>> held_;
    bool waitingForId_ = false;
    bool heldOverflowWarned_ = false;
    void LevelEvent(const char* logPrefix, const char* sdkEvent, const char* serverEvent, int level);
};
