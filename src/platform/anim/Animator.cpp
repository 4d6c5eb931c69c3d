/*
 * Turns animation content into moving transforms. Clips and controllers are read through the
 * content library, checked once and compiled, so that names become indices the per-frame code can
 * use without searching. Each frame AnimationSystem walks the enabled animators; each advances its
 * state's time, fires clip events, tries transitions, then samples and writes a pose. Setup is
 * lazy: EnsureReady notices that the controller field has changed, and Bind finds the bones and
 * their rest pose when a pose is first needed. Poses and cross-fade blends are also kept in a
 * store shared by the system, so animators in step with each other can copy a result instead of
 * computing it again.
 */
#include "platform/anim/Animator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/content/Content.h"
#include "platform/content/Fields.h"
#include "platform/core/Log.h"

namespace eng {

// ---- enumerations and readers ----

std::span<const std::pair<AnimatedProperty, const char*>> EnumNames<AnimatedProperty>::Get() {
    // Static, because the returned span only views the array and must stay valid after the call.
    // Unset has no name here; CheckClip rejects a track that is left with it.
    static constexpr std::array<std::pair<AnimatedProperty, const char*>, 3> names{{
        {AnimatedProperty::LocalPosition, "localPosition"},
        {AnimatedProperty::LocalRotation, "localRotation"},
        {AnimatedProperty::LocalScale, "localScale"},
    }};
    return names;
}

// Bool and trigger parameters are stored as floats too (0 is off, anything else on), so the type
// serves for checking, for warnings and for deciding which parameters a transition clears.
std::span<const std::pair<AnimatorParameterType, const char*>> EnumNames<AnimatorParameterType>::Get() {
    static constexpr std::array<std::pair<AnimatorParameterType, const char*>, 3> names{{
        {AnimatorParameterType::Float, "float"},
        {AnimatorParameterType::Bool, "bool"},
        {AnimatorParameterType::Trigger, "trigger"},
    }};
    return names;
}

// The first two modes test for on and off and ignore the threshold; the other four compare a float
// with it. Compile rejects a mode that does not fit the parameter's type.
std::span<const std::pair<AnimatorConditionMode, const char*>> EnumNames<AnimatorConditionMode>::Get() {
    static constexpr std::array<std::pair<AnimatorConditionMode, const char*>, 6> names{{
        {AnimatorConditionMode::If, "If"},
        {AnimatorConditionMode::IfNot, "IfNot"},
        {AnimatorConditionMode::Greater, "Greater"},
        {AnimatorConditionMode::Less, "Less"},
        {AnimatorConditionMode::Equals, "Equals"},
        {AnimatorConditionMode::NotEqual, "NotEqual"},
    }};
    return names;
}

// Accepts true/false as well as a number, since all parameter values live in one array of floats:
// true is read as 1 and false as 0.
bool FieldReader<AnimatorDefault>::Read(const Json& j, AnimatorDefault& out, ReadContext& ctx) {
    if (j.is_boolean()) {
        out.value = j.get<bool>() ? 1.0f : 0.0f;
        return true;
    }
    if (!j.is_number()) return ctx.Fail("expected a number or true/false");
    auto value = ReadFloat(j);
    if (!value.ok()) return ctx.Fail(value.error());
    out.value = value.value();
    return true;
}

void AnimationTrack::Describe(FieldList<AnimationTrack>& f) {
    f.Add("path", &AnimationTrack::path);
    f.Add("property", &AnimationTrack::property);
    f.Add("x", &AnimationTrack::x);
    f.Add("y", &AnimationTrack::y);
    f.Add("z", &AnimationTrack::z);
    // When set, the curves are offsets from the rest pose (factors for a scale) rather than
    // absolute values; see Sample.
    f.Add("additive", &AnimationTrack::additive);
}

void AnimationEvent::Describe(FieldList<AnimationEvent>& f) {
    f.Add("time", &AnimationEvent::time).Add("call", &AnimationEvent::call);
}

void AnimationClip::Describe(FieldList<AnimationClip>& f) {
    f.Add("length", &AnimationClip::length);
    f.Add("loop", &AnimationClip::loop);
    f.Add("tracks", &AnimationClip::tracks);
    f.Add("events", &AnimationClip::events);
}

// The id is not a content field: Compile derives it from the name.
void AnimatorParameter::Describe(FieldList<AnimatorParameter>& f) {
    f.Add("name", &AnimatorParameter::name);
    f.Add("type", &AnimatorParameter::type);
    // The content key is "default"; the member has a longer name because default is a C++ keyword.
    f.Add("default", &AnimatorParameter::defaultValue);
}

void AnimatorCondition::Describe(FieldList<AnimatorCondition>& f) {
    f.Add("parameter", &AnimatorCondition::parameter);
    f.Add("mode", &AnimatorCondition::mode);
    f.Add("threshold", &AnimatorCondition::threshold);
}

// The speed parameter's index and the track bindings are left out, because Compile works them out
// from the names and the clip.
void AnimatorState::Describe(FieldList<AnimatorState>& f) {
    f.Add("name", &AnimatorState::name);
    f.Add("clip", &AnimatorState::clip);
    f.Add("speed", &AnimatorState::speed);
    f.Add("speedParameter", &AnimatorState::speedParameter);
}

// Content gives states by name; Compile fills in fromIndex and toIndex, which are what
// TryTransitions reads.
void AnimatorTransition::Describe(FieldList<AnimatorTransition>& f) {
    f.Add("from", &AnimatorTransition::from);
    f.Add("to", &AnimatorTransition::to);
    f.Add("conditions", &AnimatorTransition::conditions);
    f.Add("duration", &AnimatorTransition::duration);
    f.Add("hasExitTime", &AnimatorTransition::hasExitTime);
    f.Add("exitTime", &AnimatorTransition::exitTime);
    f.Add("canTransitionToSelf", &AnimatorTransition::canTransitionToSelf);
}

// A controller read through these fields alone is not usable yet: ids, indices and bindings are
// filled in by Compile, which LoadAnimatorController runs before it hands the controller out.
void AnimatorController::Describe(FieldList<AnimatorController>& f) {
    f.Add("parameters", &AnimatorController::parameters);
    f.Add("states", &AnimatorController::states);
    f.Add("defaultState", &AnimatorController::defaultState);
    f.Add("transitions", &AnimatorController::transitions);
}

void Animator::Describe(FieldList<Animator>& f) {
    f.Add("controller", &Animator::controller);
    f.Add("speed", &Animator::speed);
    f.Add("looksOnly", &Animator::looksOnly);
}

// ---- checking and compiling ----

namespace {

// Equal bit for bit (== on the engine's vectors allows for rounding).
template <typename T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool Finite(float v) {
    return std::isfinite(v);
}

// Builds the position used in error messages: Indexed("states", 2) gives "states[2]".
std::string Indexed(const char* list, size_t i) {
    return std::string(list) + "[" + std::to_string(i) + "]";
}

// The first fault of a clip, or empty.
std::string CheckClip(const AnimationClip& clip) {
    // The length must be positive because NormalizedTime divides by it and looping clips wrap by
    // it.
    if (!Finite(clip.length) || clip.length <= 0) return "length: expected a positive number of seconds";
    for (size_t i = 0; i < clip.tracks.size(); ++i) {
        const AnimationTrack& t = clip.tracks[i];
        if (t.property == AnimatedProperty::Unset)
            return Indexed("tracks", i) + ".property: missing (localPosition, localRotation or localScale)";
    }
    return {};
}

// Lets content give a path with or without its extension: "a/b.json" and "a/b" both become "a/b"
// and so share one stored asset. The name ".json" alone is left as it is, since nothing would
// remain of it.
std::string StripJson(const std::string& path) {
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0)
        return path.substr(0, path.size() - 5);
    return path;
}

}  // namespace

// Returns the index, or -1 for an unknown or empty name. In a compiled controller no name is empty
// or repeated, so the first match is the only one.
int AnimatorController::FindState(const std::string& stateName) const {
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].name == stateName) return static_cast<int>(i);
    return -1;
}

// Looks up by hashed id, as the Animator's setters and getters do. The index found is also the
// parameter's place in Animator::values_, which is filled in the same order.
int AnimatorController::FindParameter(int id) const {
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i].id == id) return static_cast<int>(i);
    return -1;
}

// Checks a controller and resolves its names, working on its own copy and stopping at the first
// fault. Parameters come first because states and conditions refer to them, then states because
// transitions refer to those. The result is const, so several animators can share it; what changes
// during play is kept in each Animator.
Result<std::shared_ptr<const AnimatorController>> AnimatorController::Compile(AnimatorController c,
                                                                              const std::string& label) {
    using R = Result<std::shared_ptr<const AnimatorController>>;
    // A message reads as label, place and fault, for example "x.json: states[2].speed: expected a
    // finite number".
    auto fail = [&](const std::string& where, const std::string& what) {
        return R::Fail(label + ": " + where + ": " + what);
    };
    c.name = label;

    for (size_t i = 0; i < c.parameters.size(); ++i) {
        AnimatorParameter& p = c.parameters[i];
        const std::string where = Indexed("parameters", i);
        if (p.name.empty()) return fail(where + ".name", "missing");
        p.id = Animator::StringToHash(p.name);
        // Comparing with the earlier entries only is enough, as each pair is met once.
        for (size_t k = 0; k < i; ++k) {
            if (c.parameters[k].name == p.name)
                return fail(where + ".name", "'" + p.name + "' is given twice");
            // Lookups at run time go by id alone, so two names with the same hash could not be
            // told apart.
            if (c.parameters[k].id == p.id)
                return fail(where + ".name",
                            "'" + p.name + "' has the same id as '" + c.parameters[k].name + "'");
        }
        if (!Finite(p.defaultValue.value)) return fail(where + ".default", "expected a finite number");
    }
    // Searches by name rather than by id, so that a misspelt name is reported even if its hash
    // happened to match another parameter's.
    auto findParameter = [&](const std::string& name) -> int {
        for (size_t i = 0; i < c.parameters.size(); ++i)
            if (c.parameters[i].name == name) return static_cast<int>(i);
        return -1;
    };

    if (c.states.empty()) return fail("states", "a controller needs at least one state");
    for (size_t i = 0; i < c.states.size(); ++i) {
        AnimatorState& s = c.states[i];
        const std::string where = Indexed("states", i);
        if (s.name.empty()) return fail(where + ".name", "missing");
        // The word is reserved, because a transition from a state with that name would be taken as
        // one from any state.
        if (s.name == "Any") return fail(where + ".name", "\"Any\" names every state in transitions");
        for (size_t k = 0; k < i; ++k)
            if (c.states[k].name == s.name) return fail(where + ".name", "'" + s.name + "' is given twice");
        if (!Finite(s.speed)) return fail(where + ".speed", "expected a finite number");
        s.speedParameterIndex = -1;
        if (!s.speedParameter.empty()) {
            s.speedParameterIndex = findParameter(s.speedParameter);
            // The type is checked too: a bool or trigger is not accepted as a speed factor.
            if (s.speedParameterIndex < 0 ||
                c.parameters[static_cast<size_t>(s.speedParameterIndex)].type != AnimatorParameterType::Float)
                return fail(where + ".speedParameter", "no float parameter '" + s.speedParameter + "'");
        }
        s.trackBindings.clear();
        if (s.clip) {
            if (std::string bad = CheckClip(*s.clip); !bad.empty()) return fail(where + ".clip", bad);
            // Tracks of all states that drive the same property of the same path share one
            // binding, so an animator finds each bone property once. If the first state drives
            // position and rotation of one child, they get bindings 0 and 1; a second state that
            // drives only that rotation stores just 1. The list of indices runs parallel to the
            // clip's tracks.
            for (const AnimationTrack& t : s.clip->tracks) {
                int index = -1;
                for (size_t b = 0; b < c.bindings.size(); ++b)
                    if (c.bindings[b].path == t.path && c.bindings[b].property == t.property)
                        index = static_cast<int>(b);
                if (index < 0) {
                    c.bindings.push_back({t.path, t.property});
                    index = static_cast<int>(c.bindings.size()) - 1;
                }
                s.trackBindings.push_back(index);
            }
        }
    }

    // With no default given, the first state is used; the check above has made sure there is one.
    c.defaultStateIndex = c.defaultState.empty() ? 0 : c.FindState(c.defaultState);
    if (c.defaultStateIndex < 0) return fail("defaultState", "no state '" + c.defaultState + "'");

    for (size_t i = 0; i < c.transitions.size(); ++i) {
        AnimatorTransition& t = c.transitions[i];
        const std::string where = Indexed("transitions", i);
        // -1 stands for any state. FindState also returns -1 for an unknown name, so the word is
        // tested first and a failed search is turned into an error.
        if (t.from == "Any")
            t.fromIndex = -1;
        else if ((t.fromIndex = c.FindState(t.from)) < 0)
            return fail(where + ".from",
                        t.from.empty() ? "missing (a state name or \"Any\")" : "no state '" + t.from + "'");
        if ((t.toIndex = c.FindState(t.to)) < 0)
            return fail(where + ".to", t.to.empty() ? "missing" : "no state '" + t.to + "'");
        // A duration of 0 is a cut: EnterState starts a fade only for more than 0.
        if (!Finite(t.duration) || t.duration < 0)
            return fail(where + ".duration", "expected seconds, 0 or more");
        // Counted in passes of the clip, so values above 1 are meaningful: 2.5 waits until a
        // looping clip is halfway through its third pass.
        if (!Finite(t.exitTime) || t.exitTime < 0)
            return fail(where + ".exitTime", "expected a normalised time, 0 or more");
        // Without either it would fire every frame.
        if (t.conditions.empty() && !t.hasExitTime)
            return fail(where, "a transition needs conditions or an exit time");
        for (size_t k = 0; k < t.conditions.size(); ++k) {
            AnimatorCondition& cond = t.conditions[k];
            const std::string cw = where + "." + Indexed("conditions", k);
            cond.parameterIndex = findParameter(cond.parameter);
            if (cond.parameterIndex < 0)
                return fail(cw + ".parameter", "no parameter '" + cond.parameter + "'");
            const AnimatorParameterType type = c.parameters[static_cast<size_t>(cond.parameterIndex)].type;
            // Bools and triggers take only the on/off modes and floats only the comparing ones,
            // which lets ConditionsHold evaluate a condition without looking at the parameter's
            // type.
            const bool logical =
                cond.mode == AnimatorConditionMode::If || cond.mode == AnimatorConditionMode::IfNot;
            if (logical && type == AnimatorParameterType::Float)
                return fail(cw + ".mode",
                            "'" + cond.parameter + "' is a float: use Greater, Less, Equals or NotEqual");
            if (!logical && type != AnimatorParameterType::Float)
                return fail(cw + ".mode", "'" + cond.parameter + "' is not a float: use If or IfNot");
            if (!Finite(cond.threshold)) return fail(cw + ".threshold", "expected a finite number");
        }
    }
    return std::shared_ptr<const AnimatorController>(std::make_shared<AnimatorController>(std::move(c)));
}

// Returns the stored clip if there is one, else loads, checks and stores it. A clip that fails is
// not stored, so a later request tries again and reports the fault again.
Result<std::shared_ptr<const AnimationClip>> LoadAnimationClip(ContentLibrary& library,
                                                               const std::string& rawPath) {
    using R = Result<std::shared_ptr<const AnimationClip>>;
    const std::string path = StripJson(rawPath);
    // The type is part of the key because FindAsset's result is cast without a check: a clip and a
    // controller with the same path must not find each other's entry.
    const std::string key = "AnimationClip|" + path;
    if (auto found = library.FindAsset(key)) return std::static_pointer_cast<const AnimationClip>(found);
    auto loaded = library.LoadAsset<AnimationClip>(path);
    if (!loaded.ok()) return R::Fail(loaded.error());
    if (std::string bad = CheckClip(*loaded.value()); !bad.empty()) return R::Fail(path + ".json: " + bad);
    library.StoreAsset(key, std::const_pointer_cast<AnimationClip>(loaded.value()));
    return loaded.value();
}

// Works like LoadAnimationClip, but what is stored is the compiled controller, so compiling
// happens once per path and animators that load the same path share one object.
Result<std::shared_ptr<const AnimatorController>> LoadAnimatorController(ContentLibrary& library,
                                                                         const std::string& rawPath) {
    using R = Result<std::shared_ptr<const AnimatorController>>;
    const std::string path = StripJson(rawPath);
    const std::string key = "AnimatorController|" + path;
    if (auto found = library.FindAsset(key)) return std::static_pointer_cast<const AnimatorController>(found);
    auto loaded = library.LoadAsset<AnimatorController>(path);
    if (!loaded.ok()) return R::Fail(loaded.error());
    // Compile takes its argument by value, so the asset loaded by the library is copied and stays
    // as it was read.
    auto compiled = AnimatorController::Compile(*loaded.value(), path + ".json");
    if (!compiled.ok()) return compiled;
    library.StoreAsset(key, std::const_pointer_cast<AnimatorController>(compiled.value()));
    return compiled;
}

bool FieldReader<std::shared_ptr<const AnimationClip>>::Read(const Json& j,
                                                             std::shared_ptr<const AnimationClip>& out,
                                                             ReadContext& ctx) {
    // An explicit null clears the field and is not an error: a state may have no clip, in which
    // case it shows the rest pose.
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected the content path of a clip");
    if (!ctx.library()) return ctx.Fail("clips cannot be loaded here");
    auto loaded = LoadAnimationClip(*ctx.library(), j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = loaded.value();
    return true;
}

bool FieldReader<std::shared_ptr<const AnimatorController>>::Read(
    const Json& j, std::shared_ptr<const AnimatorController>& out, ReadContext& ctx) {
    // Null leaves the animator without a controller; setters and CrossFade then warn and do
    // nothing.
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected the content path of an animator controller");
    if (!ctx.library()) return ctx.Fail("controllers cannot be loaded here");
    auto loaded = LoadAnimatorController(*ctx.library(), j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = loaded.value();
    return true;
}

// ---- the component ----

int Animator::StringToHash(const std::string& name) {
    // FNV-1a, 32 bits: stable across runs and builds, so stored ids stay valid.
    uint32_t h = 2166136261u;
    // Read as unsigned char so that bytes of 128 and above hash alike whether or not char is
    // signed. The product wraps at 32 bits, which is part of the algorithm. The result may be
    // negative, so no id value can be set aside to mean "none".
    for (unsigned char ch : name) {
        h ^= ch;
        h *= 16777619u;
    }
    return static_cast<int>(static_cast<int32_t>(h));
}

// False between assigning the controller field and the next EnsureReady. The state and values
// still belong to the old controller then, so const readers use the new controller's defaults
// instead.
bool Animator::Ready() const {
    return controller && active_ == controller;
}

// Brings the running state in line with the controller field and returns at once if nothing
// changed. Setters, CrossFade and Evaluate call it first, so the field may be swapped at any time;
// the swap restarts everything from the new defaults.
void Animator::EnsureReady() {
    if (active_ == controller) return;
    // The new controller's rest pose is read from the transforms as the old one left them.
    WritePendingPose();
    // Set before the default state is entered: a listener told of that entry may set parameters,
    // and its nested EnsureReady must find nothing left to do.
    active_ = controller;
    state_ = -1;
    stateTime_ = 0;
    fading_ = false;
    bound_ = false;
    bones_.clear();
    values_.clear();
    if (!active_) return;
    // Filled before EnterState, so that listeners called from it can already read and write
    // parameters.
    for (const auto& p : active_->parameters) values_.push_back(p.defaultValue.value);
    EnterState(active_->defaultStateIndex, 0);
}

// Finds the transform for each binding and records its current value as the rest pose, the base
// for additive tracks and for axes without a curve. It runs once per controller, when a pose is
// first needed.
void Animator::Bind() {
    bound_ = true;
    sampledValid_ = false;
    bones_.assign(active_->bindings.size(), {});
    for (size_t i = 0; i < bones_.size(); ++i) {
        const AnimatorBinding& b = active_->bindings[i];
        // An empty path means the animator's own object.
        Transform* t = b.path.empty() ? &transform() : transform().Find(b.path);
        if (!t) {
            // The unresolved bone keeps its slot, so that bones_ and the controller's bindings
            // stay parallel; WritePose passes over it.
            Warn("bone:" + b.path, "no child '" + b.path + "' to animate; its tracks are skipped");
            continue;
        }
        Bone& bone = bones_[i];
        bone.transform = Ref<Transform>(t);
        bone.resolved = true;
        if (b.property == AnimatedProperty::LocalPosition) bone.rest.v = t->localPosition();
        if (b.property == AnimatedProperty::LocalScale) bone.rest.v = t->localScale();
        if (b.property == AnimatedProperty::LocalRotation) {
            bone.rest.q = t->localRotation();
            // Kept beside the quaternion because curves drive single Euler angles: an axis without
            // a curve has to keep its rest angle.
            bone.restEuler = EulerAngles(bone.rest.q);
        }
    }
}

// Computes a state's pose at a time without touching the transforms. It starts from the rest pose,
// so bones that this state does not drive return to rest rather than keep what the previous state
// gave them.
void Animator::Sample(int state, float time, std::vector<BoneValue>& out) const {
    out.resize(bones_.size());
    for (size_t i = 0; i < bones_.size(); ++i) out[i] = bones_[i].rest;
    if (state < 0) return;
    const AnimatorState& s = active_->states[static_cast<size_t>(state)];
    if (!s.clip) return;
    const AnimationClip& clip = *s.clip;
    // A looping clip wraps and another holds its ends: with length 2, time 5 samples at 1 in a
    // loop and at 2 otherwise.
    const float t = clip.loop ? Repeat(time, clip.length) : Clamp(time, 0.0f, clip.length);
    for (size_t k = 0; k < clip.tracks.size(); ++k) {
        const AnimationTrack& track = clip.tracks[k];
        const size_t b = static_cast<size_t>(s.trackBindings[k]);
        if (b >= out.size()) continue;
        const BoneValue& rest = bones_[b].rest;
        BoneValue& v = out[b];
        if (track.property == AnimatedProperty::LocalRotation) {
            // An additive rotation starts from no turn at all and is applied after the rest
            // rotation, in the bone's own axes; an absolute one replaces only the angles that have
            // a curve.
            Vec3 euler = track.additive ? Vec3(0.0f) : bones_[b].restEuler;
            if (!track.x.Empty()) euler.x = track.x.Evaluate(t);
            if (!track.y.Empty()) euler.y = track.y.Evaluate(t);
            if (!track.z.Empty()) euler.z = track.z.Evaluate(t);
            v.q = track.additive ? rest.q * Euler(euler) : Euler(euler);
            continue;
        }
        const bool scale = track.property == AnimatedProperty::LocalScale;
        // The neutral offset is 1 for a scale, which multiplies, and 0 for a position, which adds.
        // With a rest scale of 2 and a curve value of 1.5, an additive track gives 3 and an
        // absolute one 1.5.
        Vec3 value = track.additive ? Vec3(scale ? 1.0f : 0.0f) : rest.v;
        if (!track.x.Empty()) value.x = track.x.Evaluate(t);
        if (!track.y.Empty()) value.y = track.y.Evaluate(t);
        if (!track.z.Empty()) value.z = track.z.Evaluate(t);
        if (track.additive) value = scale ? rest.v * value : rest.v + value;
        // Worked out from the rest value, not from v: if two tracks of a clip share a binding, the
        // later one replaces the earlier one.
        v.v = value;
    }
}

// Copies a pose to the transforms, each binding writing just its own property. Bones that were
// never found, or whose object has gone since, are skipped.
void Animator::WritePose(const std::vector<BoneValue>& pose) {
    for (size_t i = 0; i < bones_.size() && i < pose.size(); ++i) {
        if (!bones_[i].resolved) continue;
        Transform* t = bones_[i].transform.Get();
        if (!t) continue;
        // Only values that differ from the bone's present ones, bit for bit: a bone that holds
        // still keeps its world matrices, and those of its children, cached.
        switch (active_->bindings[i].property) {
            case AnimatedProperty::LocalPosition:
                if (!SameBits(t->localPosition(), pose[i].v)) t->SetLocalPosition(pose[i].v);
                break;
            case AnimatedProperty::LocalRotation:
                // The transform keeps the rotation normalised.
                if (!SameBits(t->localRotation(), glm::normalize(pose[i].q))) t->SetLocalRotation(pose[i].q);
                break;
            case AnimatedProperty::LocalScale:
                if (!SameBits(t->localScale(), pose[i].v)) t->SetLocalScale(pose[i].v);
                break;
            case AnimatedProperty::Unset:
                break;
        }
    }
}

// Gives the same result as Sample but avoids the work where it can: first if the pose buffer
// already holds this sample, then if the shared store has it from another animator. Otherwise it
// samples and leaves the result in the store.
void Animator::SampleShared(int state, float time, std::vector<BoneValue>& out) const {
    if (state < 0) {
        Sample(state, time, out);
        return;
    }
    // The pose is a function of the state time; of a clip that does not loop, of the time clamped
    // to the clip, which stands still once the clip has played through. (A looping clip's wrapped
    // time would do too, but wrapping costs more than the sharing it would add.)
    const auto& clip = active_->states[static_cast<size_t>(state)].clip;
    // Clamping makes a finished clip give the same key each frame. With length 2, times 2.1 and
    // 2.4 both become 2, so the second frame reuses the first one's pose.
    const float clipTime = !clip ? 0.0f : clip->loop ? time : Clamp(time, 0.0f, clip->length);
    uint32_t timeBits = 0;
    std::memcpy(&timeBits, &clipTime, sizeof timeBits);
    // The pose buffer still holds this very sample from an earlier frame.
    const bool intoPose = &out == &pose_;
    if (intoPose && sampledValid_ && sampledState_ == state && sampledTimeBits_ == timeBits) return;
    if (intoPose) {
        sampledValid_ = true;
        sampledState_ = state;
        sampledTimeBits_ = timeBits;
    }
    if (!shared_) {
        Sample(state, time, out);
        return;
    }
    const size_t hash = std::hash<const void*>{}(active_.get()) ^ (static_cast<size_t>(timeBits) * 0x9E3779B1u) ^
                        (static_cast<size_t>(state) << 7);
    // Each key has a single slot, and a different sample that lands there replaces the old one.
    // The hash only picks the slot; the full comparison below decides whether the entry fits.
    SampledPoses::Entry& e = shared_->entries[(hash ^ (hash >> 11)) % SampledPoses::kSlots];
    const size_t n = bones_.size();
    // The rest pose is part of the key because the result depends on it: two objects with the same
    // controller, state and time still differ if their bones started out differently.
    bool same = e.controller == active_ && e.state == state && e.timeBits == timeBits && e.rest.size() == n;
    for (size_t i = 0; same && i < n; ++i)
        same = SameBits(e.rest[i].v, bones_[i].rest.v) && SameBits(e.rest[i].q, bones_[i].rest.q) &&
               SameBits(e.restEuler[i], bones_[i].restEuler);
    if (same) {
        out.assign(e.pose.begin(), e.pose.end());
        return;
    }
    Sample(state, time, out);
    e.controller = active_;
    e.state = state;
    e.timeBits = timeBits;
    e.rest.resize(n);
    e.restEuler.resize(n);
    for (size_t i = 0; i < n; ++i) {
        e.rest[i] = bones_[i].rest;
        e.restEuler[i] = bones_[i].restEuler;
    }
    e.pose.assign(out.begin(), out.end());
}

// Fills in the pose to show now, mixed with the pose a running fade started from. It needs
// fadeFrom_ intact, which is why EnterState calls it before replacing that buffer.
void Animator::CurrentPose(std::vector<BoneValue>& pose) {
    if (!bound_) Bind();
    SampleShared(state_, stateTime_, pose);
    if (fading_ && fadeDuration_ > 0) {
        // The blend is written over the sample.
        if (&pose == &pose_) sampledValid_ = false;
        // The share of the new state: 0.05 s into a 0.2 s fade it is 0.25, so three quarters still
        // come from the old pose. The old pose stands still during the fade while the new state's
        // time moves on.
        const float w = Clamp01(fadeElapsed_ / fadeDuration_);
        SampledPoses::Blend* blend = shared_ ? &FindBlend(pose, w) : nullptr;
        // FindBlend leaves the controller set only on a match; null means the slot has been handed
        // over to be filled here.
        if (blend && blend->controller) {
            pose.assign(blend->blended.begin(), blend->blended.end());
            return;
        }
        if (blend) {
            blend->controller = active_;
            // The inputs are saved before the loop below overwrites pose with the blend, since
            // later lookups compare against them.
            blend->from.assign(fadeFrom_.begin(), fadeFrom_.end());
            blend->to.assign(pose.begin(), pose.end());
        }
        // Each binding blends only the value it writes: a rotation's vector and a position's or
        // scale's rotation are never read.
        for (size_t i = 0; i < pose.size() && i < fadeFrom_.size(); ++i) {
            if (active_->bindings[i].property == AnimatedProperty::LocalRotation)
                pose[i].q = Slerp(fadeFrom_[i].q, pose[i].q, w);
            else
                pose[i].v = Lerp(fadeFrom_[i].v, pose[i].v, w);
        }
        if (blend) blend->blended.assign(pose.begin(), pose.end());
    }
}

// Returns the slot for a blend of fadeFrom_ into the given pose. On a match its controller is set
// and its result can be copied; otherwise the controller is null and the caller must fill in
// controller, both poses and result.
Animator::SampledPoses::Blend& Animator::FindBlend(const std::vector<BoneValue>& to, float weight) {
    uint32_t weightBits = 0;
    std::memcpy(&weightBits, &weight, sizeof weightBits);
    // A few words of each pose tell groups of eggs apart; the whole poses are compared below.
    auto word = [](const std::vector<BoneValue>& pose, size_t at) {
        uint32_t bits = 0;
        if (!pose.empty()) std::memcpy(&bits, reinterpret_cast<const char*>(&pose.back()) + at, sizeof bits);
        return static_cast<size_t>(bits);
    };
    size_t hash = std::hash<const void*>{}(active_.get()) ^ (static_cast<size_t>(weightBits) * 0x9E3779B1u);
    // Reads three words at these byte offsets in the last bone's value only. A collision costs a
    // recomputed blend, never a wrong one, because the whole poses are compared afterwards.
    for (size_t at : {size_t{4}, size_t{12}, size_t{24}}) hash = hash * 31 + word(to, at) * 17 + word(fadeFrom_, at);
    SampledPoses::Blend& b = shared_->blends[(hash ^ (hash >> 13)) % SampledPoses::kBlendSlots];
    // Bit for bit (an empty pose has no storage to compare).
    auto samePose = [](const std::vector<BoneValue>& x, const std::vector<BoneValue>& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(BoneValue)) == 0);
    };
    const bool same =
        b.controller == active_ && b.weightBits == weightBits && samePose(b.from, fadeFrom_) && samePose(b.to, to);
    if (!same) {
        // Taken for this blend: filled in by the caller.
        b.controller = nullptr;
        b.weightBits = weightBits;
    }
    return b;
}

// Makes a state current from its beginning, also when it is the current one already. A fade needs
// a state to come from, so the first entry after a controller change is a cut whatever its
// duration.
void Animator::EnterState(int index, float fade) {
    if (fade > 0 && state_ >= 0) {
        // Into the spare buffer first: the fade so far blends from the old fadeFrom_.
        CurrentPose(pose_);
        std::swap(fadeFrom_, pose_);
        // After the swap pose_ holds the previous fade's starting pose, so it must not be taken
        // for the last sample.
        sampledValid_ = false;
        fading_ = true;
        fadeElapsed_ = 0;
        fadeDuration_ = fade;
    } else {
        fading_ = false;
    }
    state_ = index;
    stateTime_ = 0;
    // Told last, once state, time and fade are consistent, because a listener may start another
    // state from inside this call.
    Notify(active_->states[static_cast<size_t>(index)].name);
}

// Calls the listeners in the order they were added. One that is added during the walk is first
// told at the next entry.
void Animator::Notify(const std::string& state) {
    if (listeners_.empty()) return;
    // Listeners may add or remove listeners: walk the ids present now and skip those removed since.
    std::vector<int> ids;
    for (const auto& l : listeners_) ids.push_back(l.first);
    for (int id : ids) {
        // Searched again for each id because a listener may have changed the list; ids come from a
        // rising counter, so a removed one does not come back as another listener.
        auto it =
            std::find_if(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.first == id; });
        if (it == listeners_.end()) continue;
        // Called through a copy: a listener that removes itself would otherwise destroy the
        // function it is running in.
        auto fn = it->second;
        gameObject().world().Guard(this, "state-entry listener", [&] { fn(state); });
    }
}

// The state's own factor times its speed parameter, if it has one. The animator's overall speed is
// not included; Evaluate applies it to the time step.
float Animator::StateSpeed() const {
    if (state_ < 0) return 0;
    const AnimatorState& s = active_->states[static_cast<size_t>(state_)];
    float v = s.speed;
    if (s.speedParameterIndex >= 0) v *= values_[static_cast<size_t>(s.speedParameterIndex)];
    return v;
}

// Passes of the clip since the state was entered, not wrapped: 5 seconds into a clip of length 2
// gives 2.5. An exit time once reached thus stays reached while the state runs forwards.
float Animator::NormalizedTime() const {
    if (!Ready() || state_ < 0) return 0;
    const auto& clip = active_->states[static_cast<size_t>(state_)].clip;
    // A state without a clip has nothing left to play.
    if (!clip) return 1;
    return stateTime_ / clip->length;
}

// All conditions must hold; an empty list holds at once, which Compile allows only together with
// an exit time. Equals and NotEqual compare floats exactly.
bool Animator::ConditionsHold(const AnimatorTransition& t) const {
    for (const AnimatorCondition& c : t.conditions) {
        const float v = values_[static_cast<size_t>(c.parameterIndex)];
        bool ok = false;
        switch (c.mode) {
            case AnimatorConditionMode::If:
                ok = v != 0;
                break;
            case AnimatorConditionMode::IfNot:
                ok = v == 0;
                break;
            case AnimatorConditionMode::Greater:
                ok = v > c.threshold;
                break;
            case AnimatorConditionMode::Less:
                ok = v < c.threshold;
                break;
            case AnimatorConditionMode::Equals:
                ok = v == c.threshold;
                break;
            case AnimatorConditionMode::NotEqual:
                ok = v != c.threshold;
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// Takes at most one transition per call. Those from any state are tried first, then those from the
// current state, each in the controller's order, so an earlier entry wins when several could fire.
bool Animator::TryTransitions() {
    for (int pass = 0; pass < 2; ++pass) {
        for (const AnimatorTransition& t : active_->transitions) {
            if (pass == 0 ? t.fromIndex != -1 : t.fromIndex != state_) continue;
            // Without this, a transition from any state whose bool condition stays true would
            // restart its own target again and again.
            if (t.fromIndex == -1 && t.toIndex == state_ && !t.canTransitionToSelf) continue;
            if (t.hasExitTime && NormalizedTime() < t.exitTime) continue;
            if (!ConditionsHold(t)) continue;
            // Only the triggers of the transition that fires are used up; those of transitions
            // that did not fire stay set. They are cleared before EnterState, so a listener that
            // sets the trigger again is not undone.
            for (const AnimatorCondition& c : t.conditions)
                if (active_->parameters[static_cast<size_t>(c.parameterIndex)].type ==
                    AnimatorParameterType::Trigger)
                    values_[static_cast<size_t>(c.parameterIndex)] = 0;
            EnterState(t.toIndex, t.duration);
            return true;
        }
    }
    return false;
}

// Evaluates a single animator outside the system's walk, without the shared store.
void Animator::Evaluate(float deltaTime) {
    Evaluate(deltaTime, nullptr, gameObject().world().drawn());
}

// One step: time, events, fade, transitions, pose. The order matters: transitions see the time
// just reached, and the pose written is that of the state they lead to.
void Animator::Evaluate(float deltaTime, SampledPoses* shared, bool drawn) {
    // Shared only for this evaluation: whatever else samples (a cross-fade by call) samples alone.
    struct Sharing {
        Animator& a;
        ~Sharing() { a.shared_ = nullptr; }
    } sharing{*this};
    // The guard above clears this on the early returns too, and when an event or listener throws.
    shared_ = shared;
    EnsureReady();
    if (!active_ || state_ < 0) return;
    // Done before any event can run, so the rest pose is read before this step's events and pose
    // writes can move the bones.
    if (!bound_) Bind();
    const float step = deltaTime * speed;
    // Remembered because an event's call may switch state; the events that fire belong to the
    // state the time was added to.
    const int state = state_;
    const float before = stateTime_;
    // With a frame of 0.02 s, animator speed 2, state speed 1.5 and a speed parameter of 0.5, the
    // state advances by 0.02 * 2 * 0.75 = 0.03 s.
    stateTime_ += step * StateSpeed();
    FireEvents(state, before, stateTime_);
    if (fading_) {
        // A fade follows the animator's speed but not the state's, so a state standing at speed 0
        // still fades in. A negative speed does not take a fade back.
        fadeElapsed_ += std::max(step, 0.0f);
        if (fadeElapsed_ >= fadeDuration_) fading_ = false;
    }
    // Transitions wait until a fade has finished. Triggers set meanwhile stay set and can fire
    // then.
    if (!fading_) TryTransitions();
    // Only the bones are left alone when nothing is drawn; time, events and transitions have
    // already run, so game logic that depends on them does not change.
    if (looksOnly && !drawn) {
        posePending_ = true;
        return;
    }
    posePending_ = false;
    CurrentPose(pose_);
    WritePose(pose_);
}

// Writes the pose that an undrawn evaluation put off. It has to run before the state or controller
// is changed by call, since the pose is worked out from the current ones.
void Animator::WritePendingPose() {
    if (!posePending_) return;
    posePending_ = false;
    // Nothing that changes the pose happened since the evaluation that left it: every state change
    // by call and every controller swap writes it first.
    CurrentPose(pose_);
    WritePose(pose_);
}

// Fires the clip events passed in this step, the start included and the end not, so an event on
// the border of two frames fires once. A state that stands still or runs backwards fires none.
void Animator::FireEvents(int state, float from, float to) {
    if (state < 0 || to <= from) return;
    const AnimatorState& s = active_->states[static_cast<size_t>(state)];
    if (!s.clip || s.clip->events.empty()) return;
    const AnimationClip& clip = *s.clip;
    for (const AnimationEvent& e : clip.events) {
        // For length 2 and an event at 0.5, the step from 2.25 to 2.5 gives ceil(1) - ceil(0.875)
        // = 0, and the next, from 2.5 to 2.75, gives ceil(1.125) - ceil(1) = 1. A step longer than
        // the clip can fire the event several times.
        int times = 0;
        if (clip.loop && clip.length > 0) {
            // Passes of e.time + k * length within [from, to).
            times = int(std::ceil((to - e.time) / clip.length) - std::ceil((from - e.time) / clip.length));
        } else {
            // The state time runs on past the end of a clip that does not loop, so an event placed
            // exactly at its length still fires.
            times = (from <= e.time && e.time < to) ? 1 : 0;
        }
        for (int i = 0; i < times; ++i) e.call.Invoke(this);
    }
}

// Enters the default state, so that parameters and the state name are in place before the first
// frame.
void Animator::Awake() {
    EnsureReady();
    AnimationSystem::Of(gameObject().world());
}

void Animator::OnEnable() {
    AnimationSystem::Of(gameObject().world()).Add(*this);
}

void Animator::OnDisable() {
    // Whatever reads the bones once the animator stops (a cracked egg's falling pieces) sees the pose
    // it last had.
    WritePendingPose();
    // Uses GetSystem rather than Of, so that disabling does not create a system just to leave it.
    if (auto* system = gameObject().world().GetSystem<AnimationSystem>()) system->Remove(*this);
}

// ---- parameters ----

void Animator::Warn(const std::string& key, const std::string& message) const {
    if (!warned_.insert(key).second) return;
    Log::Warning(LogSource(), message);
}

// Gives the index of a parameter of the wanted type, or -1 after a warning. It searches the
// controller field, so setters call EnsureReady first to have values_ match. The three warnings
// share one key per id: only the first problem with a parameter is reported.
int Animator::Parameter(int id, const std::string* name, AnimatorParameterType wanted, bool anyType) const {
    // Names and keys are built only for a warning: parameters are written every frame.
    auto label = [&] { return name ? "'" + *name + "'" : "with id " + std::to_string(id); };
    auto key = [&] { return "param:" + std::to_string(id); };
    if (!controller) {
        Warn(key(), "no controller: parameter " + label() + " ignored");
        return -1;
    }
    const int index = controller->FindParameter(id);
    if (index < 0) {
        Warn(key(), "no parameter " + label() + " in " + controller->name + "; ignored");
        return -1;
    }
    const AnimatorParameter& p = controller->parameters[static_cast<size_t>(index)];
    if (!anyType && p.type != wanted) {
        // Indexed by the enumerator's value, so the order must follow AnimatorParameterType.
        static constexpr const char* kTypes[] = {"float", "bool", "trigger"};
        Warn(key(), "parameter '" + p.name + "' is a " + kTypes[static_cast<int>(p.type)] + ", not a " +
                        kTypes[static_cast<int>(wanted)] + "; ignored");
        return -1;
    }
    return index;
}

namespace {
// Before the animator has set itself up, values are the controller's defaults.
float ValueOf(const std::shared_ptr<const AnimatorController>& c, bool ready,
              const std::vector<float>& values, int index) {
    // A failed lookup reads as 0, hence also as false for a bool or trigger.
    if (index < 0) return 0;
    return ready ? values[static_cast<size_t>(index)]
                 : c->parameters[static_cast<size_t>(index)].defaultValue.value;
}
}  // namespace

// The form with an id spares callers the hashing of the name on each write; a warning can then
// give only the number.
void Animator::SetFloat(int id, float value) {
    EnsureReady();
    if (int i = Parameter(id, nullptr, AnimatorParameterType::Float); i >= 0)
        values_[static_cast<size_t>(i)] = value;
}
void Animator::SetFloat(const std::string& name, float value) {
    EnsureReady();
    if (int i = Parameter(StringToHash(name), &name, AnimatorParameterType::Float); i >= 0)
        values_[static_cast<size_t>(i)] = value;
}
float Animator::GetFloat(int id) const {
    return ValueOf(controller, Ready(), values_, Parameter(id, nullptr, AnimatorParameterType::Float));
}
float Animator::GetFloat(const std::string& name) const {
    return ValueOf(controller, Ready(), values_,
                   Parameter(StringToHash(name), &name, AnimatorParameterType::Float));
}

// Stored as 1 or 0, which the If and IfNot conditions test against zero.
void Animator::SetBool(int id, bool value) {
    EnsureReady();
    if (int i = Parameter(id, nullptr, AnimatorParameterType::Bool); i >= 0)
        values_[static_cast<size_t>(i)] = value;
}
void Animator::SetBool(const std::string& name, bool value) {
    EnsureReady();
    if (int i = Parameter(StringToHash(name), &name, AnimatorParameterType::Bool); i >= 0)
        values_[static_cast<size_t>(i)] = value;
}
bool Animator::GetBool(int id) const {
    return ValueOf(controller, Ready(), values_, Parameter(id, nullptr, AnimatorParameterType::Bool)) != 0;
}
bool Animator::GetBool(const std::string& name) const {
    return ValueOf(controller, Ready(), values_,
                   Parameter(StringToHash(name), &name, AnimatorParameterType::Bool)) != 0;
}

// Stays set until a transition that tests it fires or ResetTrigger is called. Setting it twice
// before that counts as once.
void Animator::SetTrigger(int id) {
    EnsureReady();
    if (int i = Parameter(id, nullptr, AnimatorParameterType::Trigger); i >= 0)
        values_[static_cast<size_t>(i)] = 1;
}
void Animator::SetTrigger(const std::string& name) {
    EnsureReady();
    if (int i = Parameter(StringToHash(name), &name, AnimatorParameterType::Trigger); i >= 0)
        values_[static_cast<size_t>(i)] = 1;
}
void Animator::ResetTrigger(int id) {
    EnsureReady();
    if (int i = Parameter(id, nullptr, AnimatorParameterType::Trigger); i >= 0)
        values_[static_cast<size_t>(i)] = 0;
}
void Animator::ResetTrigger(const std::string& name) {
    EnsureReady();
    if (int i = Parameter(StringToHash(name), &name, AnimatorParameterType::Trigger); i >= 0)
        values_[static_cast<size_t>(i)] = 0;
}
// Only looks: reading a trigger does not use it up.
bool Animator::GetTrigger(int id) const {
    return ValueOf(controller, Ready(), values_, Parameter(id, nullptr, AnimatorParameterType::Trigger)) != 0;
}

// ---- states ----

void Animator::Play(const std::string& stateName) {
    CrossFade(stateName, 0);
}

// Switches by name, ignoring transitions and conditions, and restarts the state if it is already
// playing. An unknown name warns once and leaves the current state running.
void Animator::CrossFade(const std::string& stateName, float seconds) {
    EnsureReady();
    if (!active_) {
        Warn("state:" + stateName, "no controller: cannot play '" + stateName + "'");
        return;
    }
    const int index = active_->FindState(stateName);
    if (index < 0) {
        Warn("state:" + stateName, "no state '" + stateName + "' in " + active_->name);
        return;
    }
    WritePendingPose();
    // An infinite fade would never end and would block transitions for good, so a non-finite
    // duration becomes a cut. Zero and negative ones are cuts as well.
    EnterState(index, std::isfinite(seconds) ? seconds : 0.0f);
}

bool Animator::IsInState(const std::string& stateName) const {
    return controller && !stateName.empty() && CurrentStateName() == stateName;
}

// During a fade this is already the state being faded to. Before setup it is the default state,
// the one the animator is about to enter.
std::string Animator::CurrentStateName() const {
    if (!controller) return {};
    const int index = Ready() ? state_ : controller->defaultStateIndex;
    if (index < 0) return {};
    return controller->states[static_cast<size_t>(index)].name;
}

// The id returned is what RemoveStateEnterListener takes. A new listener is not told of the state
// that is already current.
int Animator::AddStateEnterListener(std::function<void(const std::string& state)> listener) {
    const int id = nextListener_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Animator::RemoveStateEnterListener(int id) {
    std::erase_if(listeners_, [&](const auto& l) { return l.first == id; });
}

// ---- the system ----

AnimationSystem& AnimationSystem::Of(World& world) {
    return world.GetOrAddSystem<AnimationSystem>(world);
}

// Adding an animator twice has no effect, so it is not advanced twice in a frame.
void AnimationSystem::Add(Animator& animator) {
    for (const auto& r : animators_)
        if (r == &animator) return;
    animators_.emplace_back(&animator);
}

void AnimationSystem::Remove(Animator& animator) {
    // Also drops entries whose animator no longer exists.
    std::erase_if(animators_, [&](const Ref<Animator>& r) { return r.Get() == nullptr || r == &animator; });
}

// Advances the enabled animators by one frame, with the same time step and the same shared store
// for all.
void AnimationSystem::OnAnimate() {
    // A listener may enable or disable animators: walk a copy.
    walking_.assign(animators_.begin(), animators_.end());
    const float dt = world_.time().deltaTime;
    const bool drawn = world_.drawn();
    for (const auto& r : walking_) {
        Animator* a = r.Get();
        // Checked at its turn, since an earlier animator's events may have destroyed or disabled
        // this one.
        if (!a || !a->isActiveAndEnabled()) continue;
        world_.Guard(a, "OnAnimate", [&] { a->Evaluate(dt, &sampled_, drawn); });
    }
}

// ---- registration ----

void RegisterAnimationComponents() {
    // Makes repeated calls harmless: the component is added to the registry only the first time.
    static bool done = false;
    if (done) return;
    done = true;
    ComponentRegistry::Get().Add<Animator>("Animator");
}

}  // namespace eng
