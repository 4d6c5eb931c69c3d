#include "levels/Platform.h"

#include <algorithm>

#include "platform/content/Fields.h"

void Platform::Describe(eng::FieldList<Platform>& f) {
    f.Add("playerAngles", &Platform::playerAngles);
}

namespace {

// Per entry its world: a Ref reads as none in any other world, which says nothing about whether the
// Platform is still alive there.
std::vector<std::pair<const eng::World*, eng::Ref<Platform>>>& Awoken() {
    static std::vector<std::pair<const eng::World*, eng::Ref<Platform>>> awoken;
    return awoken;
}

// Drops the current world's destroyed ones.
void Prune() {
    const eng::World* world = eng::World::CurrentOrNull();
    std::erase_if(Awoken(), [&](const auto& entry) { return entry.first == world && !entry.second.Get(); });
}

}  // namespace

std::vector<const Platform*> Platform::InHierarchyBelow(const eng::GameObject& root) {
    Prune();
    const eng::World* world = eng::World::CurrentOrNull();
    // Each is keyed by the sibling indexes plus one on its way down from root, then 0 and its place
    // among its object's components: an object's own components sort before everything below it.
    std::vector<std::pair<std::vector<size_t>, const Platform*>> found;
    for (const auto& [owner, ref] : Awoken()) {
        const Platform* platform = owner == world ? ref.Get() : nullptr;
        if (!platform || platform->IsDestroyed() || !platform->gameObject().activeInHierarchy()) continue;
        const eng::GameObject& object = platform->gameObject();
        std::vector<size_t> key;
        const auto& components = object.components();
        for (size_t i = 0; i < components.size(); ++i)
            if (components[i].get() == platform) key.push_back(i);
        key.push_back(0);
        const eng::Transform* t = &object.transform();
        while (t != &root.transform() && t->parent()) {
            const auto& siblings = t->parent()->children();
            key.push_back(static_cast<size_t>(std::find(siblings.begin(), siblings.end(), t) - siblings.begin()) + 1);
            t = t->parent();
        }
        if (t != &root.transform()) continue;
        std::reverse(key.begin(), key.end());
        found.emplace_back(std::move(key), platform);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Platform*> out;
    out.reserve(found.size());
    for (const auto& entry : found) out.push_back(entry.second);
    return out;
}

void Platform::Awake() {
    Prune();
    Awoken().emplace_back(&gameObject().world(), eng::Ref<Platform>(this));
}
