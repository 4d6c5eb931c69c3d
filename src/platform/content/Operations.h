#pragma once
// Named operations that content can call: a button's click, an animation clip's event or an object
// becoming enabled runs `Type.Operation("argument")`, such as SoundManager.PlayOne("Pop").
//
// Game areas register their operations once, with the component types; content names them as text,
// checked when the content loads: an unknown operation or a malformed call is a load error naming
// the file and the field.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/content/FieldsFwd.h"

namespace eng {

class Component;

class OperationRegistry {
public:
    // The handler receives the call's argument (empty when the call has none).
    using Handler = std::function<void(const std::string& argument)>;
    static OperationRegistry& Get();
    void Add(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }
    const Handler* Find(const std::string& name) const;

private:
    std::map<std::string, Handler> handlers_;
};

struct OperationCall {
    std::string operation;
    std::string argument;
    // The call as content wrote it.
    std::string text;

    // Runs the operation under the frame guard on behalf of `source`.
    void Invoke(const Component* source) const;
};

// Parses `Name.Op`, `Name.Op()`, `Name.Op("text")` or `Name.Op(1.5)`; none (with `why`) otherwise.
std::optional<OperationCall> ParseOperationCall(const std::string& text, std::string& why);

template <>
struct FieldReader<OperationCall> {
    static bool Read(const Json& j, OperationCall& out, ReadContext& ctx);
};

void InvokeAll(const std::vector<OperationCall>& calls, const Component* source);

// Calls its operations each time its object becomes enabled.
class OnEnableCalls : public Component {
public:
    std::vector<OperationCall> calls;
    // false: the enabling that comes with the object's creation calls nothing (pooled objects are
    // made enabled, then put away until they are used).
    bool callOnCreation = true;
    void OnEnable() override {
        const bool first = !enabledBefore_;
        enabledBefore_ = true;
        if (first && !callOnCreation) return;
        InvokeAll(calls, this);
    }
    static void Describe(FieldList<OnEnableCalls>& f);

private:
    bool enabledBefore_ = false;
};

}  // namespace eng
