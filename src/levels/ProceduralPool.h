#pragma once
// The road-piece templates by pool, and the fixed start and level-end pieces.
#include <vector>

#include "flow/Singleton.h"
#include "platform/content/Content.h"

class ProceduralPool : public eng::Component {
    ET_INSTANCE_ACCESSOR(ProceduralPool)

public:
    // Stored in the scene's pool entries and level descriptions: the numbers must stay as they are.
    enum class PoolType : int {
        PoolTypeA = 0,
        PoolTypeB = 1,
        PoolTypeC = 2,
        PoolTypeD = 3,
        PoolTypeE = 4,
        Deneme = 5,
        Bonus = 6,
        FirstPlaceCollectElectric = 7,
        Asansor = 8,
        Pool0Level = 9,
        Pool1to5Level = 10,
        Pool5to10Level = 11,
        Pool10to15Level = 12,
        Pool15to20Level = 13,
        Pool20to25Level = 14,
        Pool25to30Level = 15,
        Pool30to35Level = 16,
        Pool35to40Level = 17,
        Pool40to45Level = 18,
        Pool45to50Level = 19,
        Pool50to55Level = 20,
        Pool55to60Level = 21,
        Pool60to65Level = 22,
        Pool65to70Level = 23,
        Pool70to75Level = 24,
        Pool75to80Level = 25,
        Pool80to85Level = 26,
        Pool85to90Level = 27,
        Pool90to95Level = 28,
        Pool95to100Level = 29,
        Mixer1 = 30,
        Wheel1 = 31,
        WheelRandom = 32,
        MixerRandom = 33,
        HammerFirst = 34,
        GearFirst = 35,
        SwingFirst = 36,
        RailFirst = 37,
        BridgeFirst = 38,
        LoopFirst = 39,
    };

    struct Pool {
        PoolType type = PoolType::PoolTypeA;
        // Each entry is used at most once per road, so the list caps the road's length: a level
        // asking for 12 pieces from 8 entries gets 8. A template listed twice can appear twice. An
        // empty reference raises an error only when the shuffle puts it within the level's length.
        std::vector<eng::TemplateRef> typeFreeObjects;

        static void Describe(eng::FieldList<Pool>& f);
    };

    std::vector<Pool> Pools;
    eng::TemplateRef Start;
    eng::TemplateRef LevelEnd;
    // A flat patch of ground, 1 × 1, its top at its origin: the level's ground is laid from it.
    eng::TemplateRef Ground;

    // A new list with the pieces of the first pool of that type, in order; empty when none matches.
    std::vector<eng::TemplateRef> GetPool(PoolType poolData) const;
    // True also for an entry without pieces, which lets the level's warning tell an empty pool
    // from an absent one.
    bool HasPool(PoolType poolData) const;
    eng::TemplateRef GetStart() const { return Start; }
    eng::TemplateRef GetLevelEnd() const { return LevelEnd; }

    static void Describe(eng::FieldList<ProceduralPool>& f);
};

using PoolType = ProceduralPool::PoolType;
using Pool = ProceduralPool::Pool;

const char* ToString(PoolType type);

template <>
struct eng::EnumNames<ProceduralPool::PoolType> {
    static std::span<const std::pair<ProceduralPool::PoolType, const char*>> Get();
};
