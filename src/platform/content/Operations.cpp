/*
 * Turns text such as `Type.Op("argument")` into a checked call and later runs it by name. While
 * content is read, the FieldReader parses the text and looks the name up in the one shared
 * registry, so a handler must be registered before the content that names it is read. When the
 * call runs, Invoke looks the name up again and passes the stored argument to the handler.
 */
#include "platform/content/Operations.h"

#include <cctype>

#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/scene/World.h"

namespace eng {

OperationRegistry& OperationRegistry::Get() {
    static OperationRegistry registry;
    return registry;
}

const OperationRegistry::Handler* OperationRegistry::Find(const std::string& name) const {
    auto it = handlers_.find(name);
    return it == handlers_.end() ? nullptr : &it->second;
}

std::optional<OperationCall> ParseOperationCall(const std::string& text, std::string& why) {
    OperationCall call;
    call.text = text;
    size_t i = 0;
    auto identifier = [&] {
        const size_t from = i;
        while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
        return text.substr(from, i - from);
    };
    const std::string type = identifier();
    if (type.empty() || i >= text.size() || text[i] != '.') {
        why = "expected Type.Operation(\"argument\")";
        return std::nullopt;
    }
    ++i;
    const std::string op = identifier();
    if (op.empty()) {
        why = "expected Type.Operation(\"argument\")";
        return std::nullopt;
    }
    call.operation = type + "." + op;
    if (i == text.size()) return call;
    if (text[i] != '(' || text.back() != ')') {
        why = "expected the argument in parentheses after " + call.operation;
        return std::nullopt;
    }
    // The check above proves that '(' and the last ')' are two different characters, so the length
    // cannot wrap below zero. For SoundManager.PlayOne("Pop"), i is 20 and the size is 27: five
    // characters from 21 give the quoted text, and the next step strips its quotes to leave Pop.
    // Empty parentheses give an empty argument, just as no parentheses do.
    std::string inner = text.substr(i + 1, text.size() - i - 2);
    if (inner.size() >= 2 && inner.front() == '"' && inner.back() == '"') {
        inner = inner.substr(1, inner.size() - 2);
        if (inner.find('"') != std::string::npos) {
            why = "the argument of " + call.operation + " holds a stray quote";
            return std::nullopt;
        }
    } else if (inner.find_first_of("\"(),") != std::string::npos) {
        why = "the argument of " + call.operation + " must be one quoted text or one number";
        return std::nullopt;
    }
    call.argument = inner;
    return call;
}

bool FieldReader<OperationCall>::Read(const Json& j, OperationCall& out, ReadContext& ctx) {
    if (!j.is_string()) return ctx.Fail("expected a call such as SoundManager.PlayOne(\"Pop\")");
    std::string why;
    auto call = ParseOperationCall(j.get<std::string>(), why);
    if (!call) return ctx.Fail("'" + j.get<std::string>() + "': " + why);
    if (!OperationRegistry::Get().Find(call->operation))
        return ctx.Fail("unknown operation '" + call->operation + "'");
    // Assigned only after both the parse and the lookup succeeded, so a failed read leaves `out`
    // as it was.
    out = std::move(*call);
    return true;
}

void OperationCall::Invoke(const Component* source) const {
    // The call keeps the operation's name rather than its handler, so a handler registered again
    // under that name also serves calls read earlier.
    const OperationRegistry::Handler* handler = OperationRegistry::Get().Find(operation);
    if (!handler) {
        Log::Error("Content", "unknown operation '" + operation + "'");
        return;
    }
    World::Current().Guard(source, text.c_str(), [&] { (*handler)(argument); });
}

void InvokeAll(const std::vector<OperationCall>& calls, const Component* source) {
    for (const auto& c : calls) c.Invoke(source);
}

}  // namespace eng

void eng::OnEnableCalls::Describe(FieldList<OnEnableCalls>& f) {
    f.Add("calls", &OnEnableCalls::calls).Add("callOnCreation", &OnEnableCalls::callOnCreation);
}
