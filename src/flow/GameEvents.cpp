/*
 * Carries play events from whoever raises them to the subscribers. Raise finds the world's stream,
 * Publish queues the event, and Deliver drains the queue through the subscriber table, finishing
 * one event before the next. Events from other threads wait behind a mutex until OnFrameEnd
 * publishes them again on the main thread. A Subscription refers to the table weakly and by id,
 * and EventRecording is a subscriber that keeps each event as a line of text.
 */
#include "flow/GameEvents.h"

#include <algorithm>
#include <type_traits>

namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace

std::string ToText(const GameEvent& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            using std::to_string;
            if constexpr (std::is_same_v<T, events::LevelReady>)
                return "level-ready level=" + to_string(e.level) + " theme=" + to_string(e.theme) +
                       " bonus=" + YesNo(e.bonus) + " pool=" + e.pool + " pieces=" + to_string(e.pieces);
            else if constexpr (std::is_same_v<T, events::LevelStarted>)
                return "level-start level=" + to_string(e.level) + " theme=" + to_string(e.theme) +
                       " bonus=" + YesNo(e.bonus);
            else if constexpr (std::is_same_v<T, events::LevelWon>)
                return "win level=" + to_string(e.level);
            else if constexpr (std::is_same_v<T, events::LevelLost>)
                return "lose level=" + to_string(e.level);
            else if constexpr (std::is_same_v<T, events::EggCollected>)
                return "egg-collected eggs=" + to_string(e.eggs) + " rows=" + to_string(e.rows);
            else if constexpr (std::is_same_v<T, events::EggCracked>)
                return "egg-cracked by=" + e.by + " eggs-left=" + to_string(e.eggsLeft);
            else if constexpr (std::is_same_v<T, events::Finished>)
                return std::string("finish at=") + (e.at == events::Finished::At::Zone ? "zone" : "road-end");
            else if constexpr (std::is_same_v<T, events::ScreenShown>)
                return "screen " + e.screen;
            else {
                // Makes a new event kind without a branch of its own fail to compile instead of
                // being printed as a sound.
                static_assert(std::is_same_v<T, events::SoundPlayed>);
                return "sound " + e.sound;
            }
        },
        event);
}

// ---- subscriptions ----

void GameEvents::Table::Remove(uint64_t id) {
    if (!delivering) {
        std::erase_if(entries, [&](const Entry& e) { return e.id == id; });
        return;
    }
    // Erasing here would shift later entries under Deliver's index, and a subscriber would miss
    // the event.
    for (Entry& e : entries)
        if (e.id == id) e.removed = true;
}

GameEvents::Subscription::Subscription(Subscription&& other) noexcept
    : table_(std::move(other.table_)), id_(other.id_) {
    // Ids start at 1, so 0 marks the moved-from object as holding nothing and its destructor
    // removes no entry.
    other.id_ = 0;
}

GameEvents::Subscription& GameEvents::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Ends the subscription held so far; otherwise its entry would stay in the table with no
        // object left to remove it.
        Reset();
        table_ = std::move(other.table_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void GameEvents::Subscription::Reset() {
    // The lock fails once the stream has gone and taken its table along, and there is then nothing
    // to remove. Clearing both members makes a second Reset do nothing.
    if (auto table = table_.lock(); table && id_ != 0) table->Remove(id_);
    table_.reset();
    id_ = 0;
}

GameEvents::Subscription GameEvents::Subscribe(Handler handler) {
    const uint64_t id = table_->nextId++;
    table_->entries.push_back(Entry{id, nullptr, false, false, std::move(handler)});
    return Subscription(table_, id);
}

void GameEvents::Subscribe(eng::Component& owner, Handler handler) {
    // The owned flag is stored beside the reference because a destroyed owner and no owner at all
    // both read as none.
    table_->entries.push_back(Entry{table_->nextId++, eng::Ref<eng::Component>(&owner), true, false, std::move(handler)});
}

size_t GameEvents::SubscriberCount() const {
    return static_cast<size_t>(std::count_if(table_->entries.begin(), table_->entries.end(), [](const Entry& e) {
        // Leaves out entries that have ended but still await the sweep at the end of a delivery.
        return !e.removed && (!e.owned || e.owner);
    }));
}

// ---- raising ----

GameEvents& GameEvents::Of(eng::World& world) {
    return world.GetOrAddSystem<GameEvents>();
}

void GameEvents::Raise(GameEvent event) {
    eng::World* world = eng::World::CurrentOrNull();
    if (!world) return;
    if (world->OnMainThread()) {
        Of(*world).Publish(std::move(event));
    } else if (GameEvents* stream = world->GetSystem<GameEvents>()) {
        // Another thread may not add systems; a stream nobody asked for yet has no subscribers.
        stream->Publish(std::move(event));
    }
}

void GameEvents::Publish(GameEvent event) {
    eng::World* world = eng::World::CurrentOrNull();
    if (world && !world->OnMainThread()) {
        std::lock_guard<std::mutex> lock(postedMutex_);
        posted_.push_back(std::move(event));
        return;
    }
    pending_.push_back(std::move(event));
    // During a delivery the event just stays queued, and the loop already running in Deliver picks
    // it up.
    if (!table_->delivering) Deliver();
}

void GameEvents::Deliver() {
    table_->delivering = true;
    eng::World* world = eng::World::CurrentOrNull();
    while (!pending_.empty()) {
        // Moved out before the pop, so the event stays valid while handlers add to the queue.
        const GameEvent event = std::move(pending_.front());
        pending_.pop_front();
        // By index up to the length at the start: a subscriber added meanwhile hears the next event.
        const size_t count = table_->entries.size();
        for (size_t i = 0; i < count; ++i) {
            // Looked up again each time: a handler may subscribe, which can move the list.
            Entry& entry = table_->entries[i];
            if (entry.removed) continue;
            if (entry.owned && !entry.owner) {
                entry.removed = true;
                continue;
            }
            // Copied: the handler may end its own subscription, or add one, while it runs.
            const Handler handler = entry.handler;
            eng::Component* owner = entry.owned ? entry.owner.Get() : nullptr;
            if (world)
                world->Guard(owner, "game event", [&] { handler(event); });
            else
                handler(event);
        }
    }
    // Sweeps only after the queue is empty, when no index into the list is in use any more. This
    // also drops entries whose owner died after its last turn.
    std::erase_if(table_->entries, [](const Entry& e) { return e.removed || (e.owned && !e.owner); });
    table_->delivering = false;
}

void GameEvents::OnFrameEnd() {
    std::vector<GameEvent> posted;
    {
        std::lock_guard<std::mutex> lock(postedMutex_);
        // The swap keeps the lock short and lets handlers run without it. An event posted after
        // this point waits for the next frame's end.
        posted.swap(posted_);
    }
    for (GameEvent& event : posted) Publish(std::move(event));
}

// ---- recording ----

EventRecording::EventRecording(GameEvents& stream)
    : subscription_(stream.Subscribe([this](const GameEvent& event) {
          const eng::World* world = eng::World::CurrentOrNull();
          const int frame = world ? world->time().frameCount : 0;
          // Winning level 3 in frame 120 gives "120 win level=3". lines_ is declared before
          // subscription_, so it is built before an event can arrive and outlives the
          // subscription.
          lines_.push_back(std::to_string(frame) + " " + ToText(event));
      })) {}

std::string EventRecording::Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}
