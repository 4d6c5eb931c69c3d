#pragma once
// The animator: a state machine of keyframed clips driving an object's child transforms.
//
// Content (JSON assets under assets/, by content path without ".json"):
//   clip        { "length": 0.5, "loop": true, "tracks": [
//                   { "path": "Body", "property": "localPosition", "y": [[0, 0], [0.25, 0.1], [0.5, 0]] } ] }
//               "path" is a '/'-separated path of child names from the animator's object ("" = the object
//               itself); "property" is localPosition, localRotation (keys in Euler degrees) or localScale;
//               "x", "y", "z" are curves (see ReadCurve); a component without a curve keeps its rest value;
//               "additive": true makes the keys offsets from the rest pose (clips that fit any layout).
//   controller  { "parameters": [ { "name": "runSpeed", "type": "float", "default": 1 } ],
//                 "states": [ { "name": "Run", "clip": "Animations/EggRun", "speed": 1, "speedParameter":
//                 "runSpeed" } ], "defaultState": "Idle", "transitions": [ { "from": "Any", "to": "AddEgg",
//                 "duration": 0.05,
//                                    "conditions": [ { "parameter": "addEgg", "mode": "If" } ],
//                                    "hasExitTime": false, "exitTime": 1, "canTransitionToSelf": false } ] }
//
// Pose: every (path, property) that some clip of the controller animates is a binding. Its rest value
// is what the transform held when the animator first bound it; a state whose clip leaves a binding out
// puts it back to rest. Evaluation runs in the world's animate phase (after frame tweens, before
// LateUpdate), advancing the current state by deltaTime x animator speed x state speed (x the state's
// speed parameter). A cross-fade blends from the pose held when it began to the new state, linearly over
// its duration in seconds (deltaTime x animator speed).
//
// Animators of one controller in the same state at the same state time, with the same rest pose (the
// eggs of a train, which start together), sample the same pose: in the animate phase the first of
// them samples it and the others take a copy, bit for bit what they would have sampled. Likewise a
// cross-fade between the same two poses at the same weight is blended once.
//
// Transitions are checked once per frame, after time advances and not during a cross-fade: transitions
// from "Any" first, then those of the current state, each list in content order; the first whose
// conditions all hold (and whose exit time has been reached) fires, and it consumes the triggers its
// conditions name. A trigger stays set until a transition consumes it (or ResetTrigger).
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/content/Operations.h"
#include "platform/core/Result.h"
#include "platform/math/Curve.h"
#include "platform/math/Maths.h"
#include "platform/scene/Handle.h"
#include "platform/scene/Object.h"
#include "platform/scene/World.h"

namespace eng {

class ContentLibrary;

// ---- clips ----

enum class AnimatedProperty { Unset = -1, LocalPosition = 0, LocalRotation = 1, LocalScale = 2 };
template <>
struct EnumNames<AnimatedProperty> {
    static std::span<const std::pair<AnimatedProperty, const char*>> Get();
};

struct AnimationTrack {
    std::string path;
    AnimatedProperty property = AnimatedProperty::Unset;
    // Per component; empty = not keyed. Rotation keys are Euler degrees.
    Curve x, y, z;
    // Keys are offsets from the rest pose instead of values: position rest + key, rotation
    // rest * Euler(key), scale rest * key per component. Unkeyed components add nothing.
    bool additive = false;

    static void Describe(FieldList<AnimationTrack>& f);
};

// An operation the clip calls when its playback passes `time` (seconds of clip time).
struct AnimationEvent {
    float time = 0;
    OperationCall call;
    static void Describe(FieldList<AnimationEvent>& f);
};

struct AnimationClip {
    // Seconds; keys beyond it are never reached.
    float length = 1;
    bool loop = false;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;

    static void Describe(FieldList<AnimationClip>& f);
};

// Loaded, checked and cached by content path.
Result<std::shared_ptr<const AnimationClip>> LoadAnimationClip(ContentLibrary& library,
                                                               const std::string& path);

// A state's "clip" holds a content path; loading goes through LoadAnimationClip.
template <>
struct FieldReader<std::shared_ptr<const AnimationClip>> {
    static bool Read(const Json& j, std::shared_ptr<const AnimationClip>& out, ReadContext& ctx);
};

// ---- controller ----

enum class AnimatorParameterType { Float, Bool, Trigger };
template <>
struct EnumNames<AnimatorParameterType> {
    static std::span<const std::pair<AnimatorParameterType, const char*>> Get();
};

enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
template <>
struct EnumNames<AnimatorConditionMode> {
    static std::span<const std::pair<AnimatorConditionMode, const char*>> Get();
};

// A parameter's default as content writes it: a number, or true/false (read as 1/0).
struct AnimatorDefault {
    float value = 0;
};
template <>
struct FieldReader<AnimatorDefault> {
    static bool Read(const Json& j, AnimatorDefault& out, ReadContext& ctx);
};

struct AnimatorParameter {
    std::string name;
    AnimatorParameterType type = AnimatorParameterType::Float;
    AnimatorDefault defaultValue;
    // Set when the controller is compiled: Animator::StringToHash(name).
    int id = 0;

    static void Describe(FieldList<AnimatorParameter>& f);
};

struct AnimatorCondition {
    std::string parameter;
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
    // Compiled: index into the controller's parameters.
    int parameterIndex = -1;

    static void Describe(FieldList<AnimatorCondition>& f);
};

struct AnimatorState {
    std::string name;
    std::shared_ptr<const AnimationClip> clip;
    float speed = 1;
    // A float parameter whose value multiplies speed; empty for none.
    std::string speedParameter;
    // Compiled: index into the parameters, or -1.
    int speedParameterIndex = -1;
    // Compiled: the binding each of the clip's tracks drives.
    std::vector<int> trackBindings;

    static void Describe(FieldList<AnimatorState>& f);
};

struct AnimatorTransition {
    // A state name, or "Any".
    std::string from;
    std::string to;
    std::vector<AnimatorCondition> conditions;
    // Cross-fade time, seconds.
    float duration = 0;
    bool hasExitTime = false;
    // Normalised time of the source state (1 = one pass of its clip).
    float exitTime = 1;
    // For "Any" transitions: whether it may fire while already in its target state.
    bool canTransitionToSelf = false;
    // Compiled: -1 for "Any".
    int fromIndex = -1;
    int toIndex = -1;

    static void Describe(FieldList<AnimatorTransition>& f);
};

// One transform property some clip animates.
struct AnimatorBinding {
    std::string path;
    AnimatedProperty property = AnimatedProperty::LocalPosition;
};

class AnimatorController {
public:
    std::vector<AnimatorParameter> parameters;
    std::vector<AnimatorState> states;
    std::string defaultState;
    std::vector<AnimatorTransition> transitions;
    // Set when compiled: the file (or label) it came from, for messages.
    std::string name;

    static void Describe(FieldList<AnimatorController>& f);

    // Checks names and types and resolves them to indices; the message names the label ("file") and
    // the field at fault.
    static Result<std::shared_ptr<const AnimatorController>> Compile(AnimatorController source,
                                                                     const std::string& label);

    // -1 when absent.
    int FindState(const std::string& name) const;
    int FindParameter(int id) const;
    // Compiled: the first state when no default is named.
    int defaultStateIndex = -1;
    std::vector<AnimatorBinding> bindings;
};

// Loaded, checked and cached by content path ("Animations/EggBody").
Result<std::shared_ptr<const AnimatorController>> LoadAnimatorController(ContentLibrary& library,
                                                                         const std::string& path);

// The component field "controller" holds a content path; loading goes through LoadAnimatorController.
template <>
struct FieldReader<std::shared_ptr<const AnimatorController>> {
    static bool Read(const Json& j, std::shared_ptr<const AnimatorController>& out, ReadContext& ctx);
};

// ---- the component ----

class Animator : public Component {
public:
    std::shared_ptr<const AnimatorController> controller;
    // Multiplies every state's speed and the cross-fade clock.
    float speed = 1;
    // Content's promise that nothing but drawing reads the animated transforms while the animator
    // runs (no enabled collider rides on them, no game code reads them). In a world that is never
    // drawn the state machine then runs as ever (times, transitions, events, listeners) but the pose
    // is written only when it may be read: when the animator stops (disabled, deactivated, destroyed),
    // before a state is entered by call, and before the controller is swapped. It is then the pose the
    // last evaluation would have written.
    bool looksOnly = false;

    static void Describe(FieldList<Animator>& f);

    // The id under which parameters are known: a stable hash of the name, the same in every controller.
    static int StringToHash(const std::string& name);

    void SetFloat(int id, float value);
    void SetFloat(const std::string& name, float value);
    float GetFloat(int id) const;
    float GetFloat(const std::string& name) const;
    void SetBool(int id, bool value);
    void SetBool(const std::string& name, bool value);
    bool GetBool(int id) const;
    bool GetBool(const std::string& name) const;
    void SetTrigger(int id);
    void SetTrigger(const std::string& name);
    void ResetTrigger(int id);
    void ResetTrigger(const std::string& name);
    // Whether a trigger is set and not yet consumed.
    bool GetTrigger(int id) const;

    // Jumps to the state, at its start. Unknown names: one warning, nothing changes.
    void Play(const std::string& stateName);
    // Blends from the current pose into the state (at its start) over seconds.
    void CrossFade(const std::string& stateName, float seconds);
    // The current state is the one being entered, from the start of a cross-fade into it.
    bool IsInState(const std::string& stateName) const;
    // Empty when there is no controller.
    std::string CurrentStateName() const;
    // Seconds of clip time in the current state (before wrapping).
    float CurrentStateTime() const { return stateTime_; }
    // Current state time over its clip's length.
    float NormalizedTime() const;
    bool IsInTransition() const { return fading_; }

    // Called with the state's name whenever a state is entered (the default state included), under the
    // frame guard. Returns an id for RemoveStateEnterListener.
    int AddStateEnterListener(std::function<void(const std::string& state)> listener);
    void RemoveStateEnterListener(int id);

    // One step of evaluation; the animation system calls it in the animate phase.
    void Evaluate(float deltaTime);

private:
    friend class AnimationSystem;
    struct BoneValue {
        Vec3 v{0.0f};
        Quat q{1, 0, 0, 0};
    };
    // Poses sampled by the animate phase, for animators that sample the same one. A pose is a
    // function of its key (controller, state, state time) and of the rest pose, so an entry stays
    // good until another key takes its slot; it keeps its controller alive, so the controller's
    // address names it for as long as the entry lives.
    struct SampledPoses {
        struct Entry {
            std::shared_ptr<const AnimatorController> controller;
            int state = -1;
            uint32_t timeBits = 0;
            std::vector<BoneValue> rest;
            std::vector<Vec3> restEuler;
            std::vector<BoneValue> pose;
        };
        // Direct-mapped: a key whose slot holds another is sampled afresh and takes the slot.
        static constexpr size_t kSlots = 128;
        std::vector<Entry> entries = std::vector<Entry>(kSlots);
        // Cross-fades blended by the animate phase: the blend is a function of the two poses, the
        // weight and the controller's bindings. An entry without a controller is empty.
        struct Blend {
            std::shared_ptr<const AnimatorController> controller;
            uint32_t weightBits = 0;
            std::vector<BoneValue> from, to, blended;
        };
        static constexpr size_t kBlendSlots = 64;
        std::vector<Blend> blends = std::vector<Blend>(kBlendSlots);
    };
    // drawn: whether the animator's world is ever drawn (the caller has it at hand).
    void Evaluate(float deltaTime, SampledPoses* shared, bool drawn);

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    struct Bone {
        Ref<Transform> transform;
        bool resolved = false;
        BoneValue rest;
        // The rest rotation in Euler degrees, which rotation tracks start from every frame.
        Vec3 restEuler{0.0f};
    };

    // Builds run-time state for the current controller when it is new or changed.
    bool Ready() const;
    void EnsureReady();
    void Bind();
    void EnterState(int index, float fade);
    void Sample(int state, float time, std::vector<BoneValue>& out) const;
    // Sample, or the same pose sampled earlier: by this animator into its pose buffer, or by another
    // in the animate phase.
    void SampleShared(int state, float time, std::vector<BoneValue>& out) const;
    void ReadPose(std::vector<BoneValue>& out) const;
    void WritePose(const std::vector<BoneValue>& pose);
    // The shared blend of fadeFrom_ into `to` by weight: filled when it has a controller, else
    // emptied and taken for this blend.
    SampledPoses::Blend& FindBlend(const std::vector<BoneValue>& to, float weight);
    bool ConditionsHold(const AnimatorTransition& t) const;
    bool TryTransitions();
    float StateSpeed() const;
    // The parameter's index, or -1 after warning once for this id.
    int Parameter(int id, const std::string* name, AnimatorParameterType wanted, bool anyType = false) const;
    void Warn(const std::string& key, const std::string& message) const;
    // The pose of the current state, cross-fade included.
    void CurrentPose(std::vector<BoneValue>& out);
    // Writes the pose an evaluation left unwritten (looksOnly in a world never drawn).
    void WritePendingPose();
    void Notify(const std::string& state);
    // Calls the events of the state's clip whose time lies in [from, to) of clip time.
    void FireEvents(int state, float from, float to);

    std::shared_ptr<const AnimatorController> active_;
    std::vector<float> values_;
    int state_ = -1;
    float stateTime_ = 0;
    bool fading_ = false;
    float fadeElapsed_ = 0;
    float fadeDuration_ = 0;
    std::vector<BoneValue> fadeFrom_;
    // The pose being written this frame, kept so that evaluation allocates nothing.
    std::vector<BoneValue> pose_;
    // pose_ holds the unblended sample of this state at this clip time (bits of the float), so a
    // frame that lands on it again (a clip that has played through) samples nothing.
    mutable bool sampledValid_ = false;
    mutable int sampledState_ = -1;
    mutable uint32_t sampledTimeBits_ = 0;
    std::vector<Bone> bones_;
    bool bound_ = false;
    // An evaluation skipped writing its pose: the transforms hold an older one.
    bool posePending_ = false;
    // The animation system's shared poses while it evaluates this animator; none otherwise.
    SampledPoses* shared_ = nullptr;
    std::vector<std::pair<int, std::function<void(const std::string&)>>> listeners_;
    int nextListener_ = 1;
    // Warnings already given ("param:<id>", "state:<name>", "bone:<path>").
    mutable std::set<std::string> warned_;
};

// Runs every live animator in the animate phase, in the order they came live.
class AnimationSystem : public WorldSystem {
public:
    explicit AnimationSystem(World& world) : world_(world) {}
    void OnAnimate() override;
    void Add(Animator& animator);
    void Remove(Animator& animator);
    // The current world's, added on first use.
    static AnimationSystem& Of(World& world);

private:
    World& world_;
    std::vector<Ref<Animator>> animators_;
    // The walk's copy of animators_, kept between frames.
    std::vector<Ref<Animator>> walking_;
    Animator::SampledPoses sampled_;
};

// Registers "Animator" with the component registry. Safe to call more than once.
void RegisterAnimationComponents();

}  // namespace eng
