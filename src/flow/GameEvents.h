#pragma once
// What happens in play, as typed events on one stream that the world owns (a world system, so a fresh
// world has a fresh stream). The game raises an event beside the log line it writes for the same
// moment; code that reacts to play (analytics, the bot, the report, the auditor) subscribes here and
// never reads the log's text, so a reworded log line changes nothing but the log.
//
// Delivery: subscribers get every event in the order raised, on the main thread, synchronously from
// Raise. An event raised by a subscriber while another is being delivered waits until that delivery
// has reached every subscriber, so all subscribers see one order. An event raised on any other thread
// is queued and delivered at one fixed point of the frame: this system's frame-end step (after the
// destruction phase). Every raising point of the game runs on the main thread today.
//
// Subscriptions never dangle: a component's subscription ends with the component (its Ref reads as
// none), and any other subscriber holds a scoped Subscription that ends when it is destroyed, the
// stream's own end included.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/World.h"

namespace events {

// A level's road is assembled and the before-game screen waits for the player. Level numbers are
// 1-based as the player counts them; theme is the index of the current theme in the progression.
struct LevelReady {
    int level = 0;
    int theme = 0;
    bool bonus = false;
    std::string pool;
    int pieces = 0;
};
// The player started the level from the before-game screen.
struct LevelStarted {
    int level = 0;
    int theme = 0;
    bool bonus = false;
};
struct LevelWon {
    int level = 0;
};
struct LevelLost {
    int level = 0;
};
// An egg on the road joined the train; the train's eggs and rows after it joined.
struct EggCollected {
    int eggs = 0;
    int rows = 0;
};
// An egg of the train hit an obstacle. `by` is the obstacle object's name; `position` is where the
// egg was (world space) when it was hit; eggsLeft counts the train's eggs without it.
struct EggCracked {
    std::string by;
    int eggsLeft = 0;
    eng::Vec3 position{0};
};
// The train crossed the finish line (a finish zone fired) or its head reached the end of the road.
struct Finished {
    enum class At { Zone, RoadEnd };
    At at = At::Zone;
};
// A screen came up, after its delay ("BeforeGame", "Ingame", "Win", "Fail", "Bonus").
struct ScreenShown {
    std::string screen;
};
// A named sound of the sound manager was started.
struct SoundPlayed {
    std::string sound;
};

}  // namespace events

using GameEvent =
    std::variant<events::LevelReady, events::LevelStarted, events::LevelWon, events::LevelLost, events::EggCollected,
                 events::EggCracked, events::Finished, events::ScreenShown, events::SoundPlayed>;

// One stable line per event: its kind and key fields, no pointers, positions or times
// ("egg-cracked by=Hammer eggs-left=3").
std::string ToText(const GameEvent& event);

class GameEvents final : public eng::WorldSystem {
    struct Entry {
        uint64_t id = 0;
        // Set for a component's subscription: it ends once this reads as none.
        eng::Ref<eng::Component> owner;
        bool owned = false;
        bool removed = false;
        std::function<void(const GameEvent&)> handler;
    };
    struct Table {
        std::vector<Entry> entries;
        uint64_t nextId = 1;
        // A delivery walks entries: removals are marked then, and compacted when it ends.
        bool delivering = false;
        void Remove(uint64_t id);
    };

public:
    using Handler = std::function<void(const GameEvent&)>;

    // A subscription that ends when this object is destroyed or reset. Safe to outlive the stream.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { Reset(); }
        void Reset();
        explicit operator bool() const { return !table_.expired() && id_ != 0; }

    private:
        friend class GameEvents;
        Subscription(std::weak_ptr<Table> table, uint64_t id) : table_(std::move(table)), id_(id) {}
        std::weak_ptr<Table> table_;
        uint64_t id_ = 0;
    };

    GameEvents() : table_(std::make_shared<Table>()) {}

    // The world's stream, added on first use (main thread).
    static GameEvents& Of(eng::World& world);
    // Raises on the current world's stream; without a world there is nobody to tell.
    static void Raise(GameEvent event);

    // Delivers now on the main thread, or queues for the frame's end from another thread.
    void Publish(GameEvent event);

    [[nodiscard]] Subscription Subscribe(Handler handler);
    // Ends by itself when owner is destroyed; the handler runs under the frame guard for owner.
    void Subscribe(eng::Component& owner, Handler handler);
    size_t SubscriberCount() const;

    void OnFrameEnd() override;

private:
    void Deliver();

    std::shared_ptr<Table> table_;
    std::deque<GameEvent> pending_;
    std::mutex postedMutex_;
    std::vector<GameEvent> posted_;
};

// Every event of a run as text lines, "<frame> <ToText>", for comparing one run with another (a run
// with its replay). Frames count as World::time().frameCount does.
class EventRecording {
public:
    explicit EventRecording(GameEvents& stream);
    // The subscription writes into this object: it stays where it was made.
    EventRecording(const EventRecording&) = delete;
    EventRecording& operator=(const EventRecording&) = delete;
    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines, each ended by a newline.
    std::string Text() const;

private:
    std::vector<std::string> lines_;
    GameEvents::Subscription subscription_;
};
