/*
 * Looks up road-piece templates by pool type and gives each pool type its name. The pools are
 * content data: Describe names the fields, GetPool and HasPool then search the list from the front
 * by type. One name table serves both ToString and the EnumNames specialisation, so the two cannot
 * disagree.
 */
#include "levels/ProceduralPool.h"

#include <array>

#include "platform/content/Fields.h"

namespace {
using P = ProceduralPool::PoolType;
// A new PoolType needs a row here as well: without one ToString answers "?" for it.
constexpr std::pair<P, const char*> kPoolNames[] = {
    {P::PoolTypeA, "PoolTypeA"},
    {P::PoolTypeB, "PoolTypeB"},
    {P::PoolTypeC, "PoolTypeC"},
    {P::PoolTypeD, "PoolTypeD"},
    {P::PoolTypeE, "PoolTypeE"},
    {P::Deneme, "Deneme"},
    {P::Bonus, "Bonus"},
    {P::FirstPlaceCollectElectric, "FirstPlaceCollectElectric"},
    {P::Asansor, "Asansor"},
    {P::Pool0Level, "Pool0Level"},
    {P::Pool1to5Level, "Pool1to5Level"},
    {P::Pool5to10Level, "Pool5to10Level"},
    {P::Pool10to15Level, "Pool10to15Level"},
    {P::Pool15to20Level, "Pool15to20Level"},
    {P::Pool20to25Level, "Pool20to25Level"},
    {P::Pool25to30Level, "Pool25to30Level"},
    {P::Pool30to35Level, "Pool30to35Level"},
    {P::Pool35to40Level, "Pool35to40Level"},
    {P::Pool40to45Level, "Pool40to45Level"},
    {P::Pool45to50Level, "Pool45to50Level"},
    {P::Pool50to55Level, "Pool50to55Level"},
    {P::Pool55to60Level, "Pool55to60Level"},
    {P::Pool60to65Level, "Pool60to65Level"},
    {P::Pool65to70Level, "Pool65to70Level"},
    {P::Pool70to75Level, "Pool70to75Level"},
    {P::Pool75to80Level, "Pool75to80Level"},
    {P::Pool80to85Level, "Pool80to85Level"},
    {P::Pool85to90Level, "Pool85to90Level"},
    {P::Pool90to95Level, "Pool90to95Level"},
    {P::Pool95to100Level, "Pool95to100Level"},
    {P::Mixer1, "Mixer1"},
    {P::Wheel1, "Wheel1"},
    {P::WheelRandom, "WheelRandom"},
    {P::MixerRandom, "MixerRandom"},
    {P::HammerFirst, "HammerFirst"},
    {P::GearFirst, "GearFirst"},
    {P::SwingFirst, "SwingFirst"},
    {P::RailFirst, "RailFirst"},
    {P::BridgeFirst, "BridgeFirst"},
    {P::LoopFirst, "LoopFirst"},
};
}  // namespace

std::span<const std::pair<ProceduralPool::PoolType, const char*>>
eng::EnumNames<ProceduralPool::PoolType>::Get() {
    // The span only views the table, which has static storage and so outlives the call.
    return kPoolNames;
}

const char* ToString(PoolType type) {
    for (const auto& [value, name] : kPoolNames)
        if (value == type) return name;
    return "?";
}

// Of two entries with the same type only the first counts, even when its list is empty. An empty
// result therefore means either no entry or an entry without pieces; HasPool tells the two apart.
std::vector<eng::TemplateRef> ProceduralPool::GetPool(PoolType poolData) const {
    std::vector<eng::TemplateRef> pieces;
    for (const Pool& pool : Pools)
        if (pool.type == poolData) {
            // A copy, so the caller can shuffle its list without reordering the pool.
            pieces = pool.typeFreeObjects;
            break;
        }
    return pieces;
}

// Looks at the type alone: a pool without pieces still counts.
bool ProceduralPool::HasPool(PoolType poolData) const {
    for (const Pool& pool : Pools)
        if (pool.type == poolData) return true;
    return false;
}

void ProceduralPool::Pool::Describe(eng::FieldList<Pool>& f) {
    // An empty pool would build roads of the start and end pieces only: no eggs, no play.
    f.Add("type", &Pool::type).Add("typeFreeObjects", &Pool::typeFreeObjects).NonEmpty();
}

void ProceduralPool::Describe(eng::FieldList<ProceduralPool>& f) {
    f.Add("Pools", &ProceduralPool::Pools)
        .NonEmpty()
        .Add("Start", &ProceduralPool::Start)
        .Add("LevelEnd", &ProceduralPool::LevelEnd)
        .Add("Ground", &ProceduralPool::Ground);
}
