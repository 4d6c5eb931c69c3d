/*
 * Turns JSON content files into cached templates, and templates into live objects. Loading parses
 * a file into a tree of nodes whose components are prototypes with their plain fields already
 * read; reference fields stay behind as JSON, because the object they name may stand later in the
 * tree. A second walk checks that those references resolve within their scope. Instantiating
 * clones the prototypes into the world, then reads the prepared references against the new objects
 * before waking them. The cache is shared between threads under a lock, while the list of loads in
 * progress and the error text belong to each thread.
 */
#include "platform/content/Content.h"

#include <cassert>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/content/Fields.h"
#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"

namespace eng {
namespace fs = std::filesystem;

// Stored pieces nest three templates deep; far beyond that is a mistake (or a chain of files).
constexpr size_t kMaxTemplateNesting = 32;

// ---- ReadContext ----

std::string ReadContext::FieldPath() const {
    std::string out;
    for (const auto& part : path_) {
        // A list index carries its own brackets and takes no dot: the parts "waves", "[2]",
        // "speed" give "waves[2].speed".
        if (!out.empty() && part.front() != '[') out += '.';
        out += part;
    }
    return out;
}

// Resolves a reference against the parsed tree, before any object exists. "." is the scope's root,
// "#door" an id within the scope, and anything else a slash-separated path of child names below
// the root. Returns null with the error set when nothing matches.
const TemplateNode* ReadContext::ResolveNode(const std::string& ref) {
    if (!scopeNode_) {
        Fail("references cannot be resolved here");
        return nullptr;
    }
    const TemplateNode* node = nullptr;
    if (ref == ".")
        node = scopeNode_;
    else if (!ref.empty() && ref[0] == '#')
        node = scopeNode_->FindId(ref.substr(1));
    else
        node = scopeNode_->FindPath(ref);
    if (!node) Fail("no object '" + ref + "' in this template");
    return node;
}

// Serves both phases. Without a scope object (the check at load) it tests whether the reference
// resolves in the template and leaves *out null even on success, so a caller must not take true to
// mean an object was found. With one it finds the live object.
bool ReadContext::ResolveObject(const std::string& ref, GameObject** out) {
    *out = nullptr;
    if (!scopeObject_) return ResolveNode(ref) != nullptr;
    GameObject* found = nullptr;
    if (ref == ".") {
        found = scopeObject_;
    } else if (!ref.empty() && ref[0] == '#') {
        // The ids come from the scope being instantiated; without them a "#id" reference fails.
        // The lookup drops the "#" through a string_view, so no string is built for it.
        if (ids_)
            if (auto it = ids_->find(std::string_view(ref).substr(1)); it != ids_->end()) found = it->second;
    } else if (Transform* t = scopeObject_->transform().Find(ref)) {
        found = &t->gameObject();
    }
    if (!found) return Fail("no object '" + ref + "' in this instance");
    *out = found;
    return true;
}

// ---- readers ----

bool FieldReader<int>::Read(const Json& j, int& out, ReadContext& ctx) {
    // A number written with a fraction, such as 3.0, is stored as floating point by the JSON
    // library and is refused here, even though its value is whole.
    if (!j.is_number_integer()) return ctx.Fail("expected a whole number");
    const long long v = j.get<long long>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return ctx.Fail("number out of range");
    out = static_cast<int>(v);
    return true;
}

bool FieldReader<float>::Read(const Json& j, float& out, ReadContext& ctx) {
    if (!j.is_number()) return ctx.Fail("expected a number");
    auto value = ReadFloat(j);
    if (!value.ok()) return ctx.Fail(value.error());
    out = value.value();
    return true;
}

bool FieldReader<double>::Read(const Json& j, double& out, ReadContext& ctx) {
    if (!j.is_number()) return ctx.Fail("expected a number");
    out = j.get<double>();
    return true;
}

bool FieldReader<std::string>::Read(const Json& j, std::string& out, ReadContext& ctx) {
    if (!j.is_string()) return ctx.Fail("expected a text");
    out = j.get<std::string>();
    return true;
}

// Takes the mask itself or a list of layer numbers: [0, 3] sets bits 0 and 3 and gives 9, the same
// as writing 9. An empty list gives an empty mask.
bool FieldReader<LayerMask>::Read(const Json& j, LayerMask& out, ReadContext& ctx) {
    if (j.is_number_unsigned() || (j.is_number_integer() && j.get<long long>() >= 0)) {
        const long long v = j.get<long long>();
        if (v > 0xFFFFFFFFll) return ctx.Fail("layer mask out of range");
        out.value = static_cast<uint32_t>(v);
        return true;
    }
    if (j.is_array()) {
        // Collected in a local, so a bad entry halfway through the list leaves out unchanged.
        LayerMask mask;
        for (const auto& layer : j) {
            if (!layer.is_number_integer() || layer.get<long long>() < 0 || layer.get<long long>() > 31)
                return ctx.Fail("layers are numbers from 0 to 31");
            mask.value |= 1u << layer.get<int>();
        }
        out = mask;
        return true;
    }
    return ctx.Fail("expected a bit mask or a list of layers 0..31");
}

// Loads the named template during the read. When this happens inside another template's load, the
// loads in progress include that outer one, so a field naming its own template fails as a cycle
// instead of recursing without end.
bool FieldReader<TemplateRef>::Read(const Json& j, TemplateRef& out, ReadContext& ctx) {
    if (j.is_null()) {
        out = nullptr;
        return true;
    }
    if (!j.is_string()) return ctx.Fail("expected the path of a template");
    if (!ctx.library()) return ctx.Fail("templates cannot be loaded here");
    auto loaded = ctx.library()->LoadTemplate(j.get<std::string>());
    if (!loaded.ok()) return ctx.Fail("cannot load it: " + loaded.error());
    out = loaded.value();
    return true;
}

// A bound as the message shows it: whole numbers without a fraction.
static std::string ShownNumber(double v) {
    // The size limit keeps the cast within long long. 5.0 is shown as "5", 0.5 as "0.5".
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return Json(v).dump();
}

// Reads a JSON object's entries into owner through the field table; j must be an object. It stops
// at the first fault and returns before the Pop, on purpose: the key stays on the context's path,
// so the caller can still ask FieldPath where the fault was. Fields set before the fault keep
// their new values.
bool ReadFields(const std::vector<FieldInfo>& fields, void* owner, const Json& j, ReadContext& ctx,
                FieldMode mode, const char* ignoredKey) {
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (ignoredKey && it.key() == ignoredKey) continue;
        const FieldInfo* info = nullptr;
        for (const auto& f : fields)
            if (f.name == it.key()) {
                info = &f;
                break;
            }
        ctx.Push(it.key());
        // Tested before the mode is looked at, so a misspelt key is reported even by a pass that
        // would skip the field. PrepareRefs relies on this.
        if (!info) return ctx.Fail("unknown field");
        // RefsOnly wants the fields with references and SkipRefs those without: for a reference
        // field under SkipRefs the comparison is false == true, so it is passed over.
        const bool wanted = mode == FieldMode::All || (mode == FieldMode::RefsOnly) == info->hasRefs;
        if (wanted && it.value().is_number()) {
            // Range limits apply to a number that is the field's direct value; numbers inside a
            // list or object are left to the field's own reader.
            const double v = it.value().get<double>();
            if (v < info->min || v > info->max)
                return ctx.Fail(it.value().dump() + " is outside the allowed range " + ShownNumber(info->min) +
                                ".." + ShownNumber(info->max));
        }
        if (wanted && it.value().is_array() && it.value().size() < info->minItems)
            return ctx.Fail("an empty list; it needs at least one entry");
        if (wanted && !info->read(owner, info->member.get(), it.value(), ctx)) return false;
        ctx.Pop();
    }
    return true;
}

// A component entry names its class under "type", or under "component" when the component has a
// field called "type" of its own.
static const char* ClassKey(const Json& entry) {
    // An entry with neither key gets "type" too; ForEachComponentEntry then finds it missing and
    // reports it.
    return entry.contains("component") ? "component" : "type";
}

// Matches the reference fields of tc.refFields to their fields, once per template, so that an
// instance reads them without walking the entry. Every key is known: the entry was read whole at load.
static void PrepareRefs(TemplateComponent& tc) {
    tc.refs.clear();
    if (!tc.refFields) return;
    const char* classKey = ClassKey(*tc.refFields);
    for (auto it = tc.refFields->begin(); it != tc.refFields->end(); ++it) {
        if (it.key() == classKey) continue;
        for (const auto& f : tc.type->fields)
            if (f.name == it.key()) {
                // These are addresses inside the JSON held by tc.refFields and inside the type's
                // field table. They survive copying or moving tc, since the copies share that
                // JSON, but replacing refFields leaves them pointing at the old one: call
                // PrepareRefs again after that.
                if (f.hasRefs) tc.refs.push_back({&f, &it.key(), &it.value()});
                break;
            }
    }
}

// Reads the prepared reference fields of tc into owner, with ReadFields' checks and messages.
static bool ReadRefs(const TemplateComponent& tc, void* owner, ReadContext& ctx) {
    // Must stay in step with the RefsOnly pass of ReadFields: a check added to one and not the
    // other would let a template pass at load and fail on each instance, or the reverse.
    for (const auto& ref : tc.refs) {
        const FieldInfo& info = *ref.field;
        const Json& value = *ref.value;
        ctx.Push(*ref.key);
        if (value.is_number()) {
            const double v = value.get<double>();
            if (v < info.min || v > info.max)
                return ctx.Fail(value.dump() + " is outside the allowed range " + ShownNumber(info.min) + ".." +
                                ShownNumber(info.max));
        }
        if (value.is_array() && value.size() < info.minItems)
            return ctx.Fail("an empty list; it needs at least one entry");
        if (!info.read(owner, info.member.get(), value, ctx)) return false;
        ctx.Pop();
    }
    return true;
}

// ---- registry ----

ComponentRegistry& ComponentRegistry::Get() {
    // Built on the first call, so components may register from static initialisers whatever order
    // those run in.
    static ComponentRegistry registry;
    return registry;
}

const ComponentType* ComponentRegistry::Find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

// Matches the exact type: a class derived from a registered one is not found unless it is
// registered itself.
const ComponentType* ComponentRegistry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

std::unique_ptr<Component> CloneComponent(const Component& source) {
    // typeid looks through the reference to the dynamic type, so a component held by its base
    // class is cloned as what it really is. That type must be registered.
    const ComponentType* type = ComponentRegistry::Get().Find(typeid(source));
    assert(type && "CloneComponent needs a registered component type");
    return type->clone(source);
}

// Keeps names and types one to one, since lookup works in both directions. A clash is a
// programming error and so throws, where bad content would be reported as a result.
void ComponentRegistry::CheckUnregistered(const std::string& name, std::type_index type) const {
    if (byName_.count(name))
        throw std::logic_error("component type \"" + name + "\" is registered twice");
    auto it = byType_.find(type);
    if (it != byType_.end())
        throw std::logic_error("component type \"" + name + "\" is already registered as \"" +
                               it->second->name + "\"");
}

// ---- template nodes ----

const TemplateNode* TemplateNode::FindPath(const std::string& path) const {
    const TemplateNode* current = this;
    size_t start = 0;
    while (current) {
        const size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const TemplateNode* next = nullptr;
        for (const auto& child : current->children)
            if (child.name == part) {
                next = &child;
                break;
            }
        current = next;
        // Leaves after the last part. A part that matched nothing has already made current null,
        // which is then the answer.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return current;
}

// Searches depth first, a node before its children, and returns the first match. The starting node
// is tested even when it is a scope root, because it is the root of the scope being searched.
const TemplateNode* TemplateNode::FindId(const std::string& wanted) const {
    if (id == wanted) return this;
    for (const auto& child : children) {
        // A nested template's ids belong to it alone.
        if (child.scopeRoot) continue;
        if (const TemplateNode* found = child.FindId(wanted)) return found;
    }
    return nullptr;
}

// ---- library ----

thread_local std::vector<std::string> ContentLibrary::loading_;
// Carries the message out of the helpers that return only a bool. A nested load clears it, so it
// is good just after such a helper has returned false and must be read then.
thread_local std::string ContentLibrary::error_;

void ContentLibrary::SetRoot(std::string folder) {
    std::lock_guard lock(mutex_);
    root_ = std::move(folder);
    // Cache keys are relative to the root, so under a new folder the old entries would answer for
    // the wrong files.
    cache_.clear();
}

// Gives the spellings of one path a single cache key: "./Props/Door.json" and "Props/Door" both
// become "Props/Door". Without it the file would be loaded twice, and a cycle written with mixed
// spellings would not be recognised at its first repeat.
std::string ContentLibrary::Normalise(const std::string& path) const {
    std::string p = path;
    if (p.size() > 5 && p.compare(p.size() - 5, 5, ".json") == 0) p.resize(p.size() - 5);
    while (p.rfind("./", 0) == 0) p.erase(0, 2);
    return p;
}

namespace {

// Content paths name files inside the content folder and nowhere else.
bool SafeContentPath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos) return false;
    // Compared by whole path part: "a/../b" is refused while "a..b" is an ordinary name.
    for (const auto& part : fs::path(path))
        if (part == "..") return false;
    return true;
}

// Check b with SafeContentPath first: the filesystem library lets an absolute right-hand side
// replace the left one, so joining "/x" to the root would give "/x".
std::string JoinPath(const std::string& a, const std::string& b) {
    return (fs::path(a) / b).string();
}

}  // namespace

// Checks the form of the path alone; the file need not exist.
Result<std::string> ContentLibrary::FilePath(const std::string& contentPath) const {
    if (!SafeContentPath(contentPath))
        return Result<std::string>::Fail(contentPath + ": not a path inside the content folder");
    return JoinPath(root_, contentPath);
}

namespace {

// Content files are hand-authored and small; the largest template is a few hundred kilobytes.
constexpr std::uintmax_t kMaxContentFileBytes = 64u * 1024u * 1024u;
// The deepest stored template nests about a dozen levels; readers below recurse once per level.
constexpr int kMaxJsonDepth = 64;

// Thrown out of the parser's callback. It has no base class, so none of the handlers for the JSON
// library's own exceptions can take it for a syntax error.
struct TooDeep {};

// The library's message without its "[json.exception.parse_error.101] " tag.
std::string WithoutTag(const char* what) {
    std::string message = what;
    const auto tagEnd = message.find("] ");
    if (!message.empty() && message[0] == '[' && tagEnd != std::string::npos) message.erase(0, tagEnd + 2);
    return message;
}

}  // namespace

// Reads and parses one file. Each expected fault comes back as a failed result that starts with
// the content path, so callers can pass the message on unchanged.
Result<Json> ContentLibrary::ReadJson(const std::string& path) const {
    if (!SafeContentPath(path)) return Result<Json>::Fail(path + ": not a path inside the content folder");
    const std::string file = JoinPath(root_, path);
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return Result<Json>::Fail(path + ": file not found in " + root_);
    // A directory, pipe or device under the content folder is never content; opening a pipe would block.
    if (!fs::is_regular_file(status)) return Result<Json>::Fail(path + ": not a regular file");
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxContentFileBytes)
        return Result<Json>::Fail(path + ": larger than " + std::to_string(kMaxContentFileBytes) + " bytes");
    // Read as it was checked: without blocking, a regular file, within the limit (a pipe swapped in
    // after the check above must not block either).
    const storage::FileRead read = storage::ReadWholeFile(file, kMaxContentFileBytes);
    // A file that vanished after the checks above is reported in the same words as one that was
    // never there.
    if (!read.ok)
        return Result<Json>::Fail(read.missing ? path + ": file not found in " + root_ : path + ": " + read.error);
    std::stringstream buffer(read.text);
    // Every reader of the tree recurses per level: bound the depth while parsing, before the tree exists.
    const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxJsonDepth) throw TooDeep{};
        // True keeps the value just parsed; false would make the parser drop it from the tree.
        return true;
    };
    try {
        return Json::parse(buffer.str(), bounded);
    } catch (const TooDeep&) {
        return Result<Json>::Fail(path + ": nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    } catch (const Json::parse_error& e) {
        return Result<Json>::Fail(path + ": malformed JSON: " + WithoutTag(e.what()));
    } catch (const Json::out_of_range& e) {
        // A number beyond the range of a double ("1e400").
        return Result<Json>::Fail(path + ": " + WithoutTag(e.what()));
    } catch (const Json::exception& e) {
        // The base class of the two above, so it has to come last or it would catch their cases
        // first.
        return Result<Json>::Fail(path + ": unreadable JSON: " + WithoutTag(e.what()));
    }
}

// Lists the templates directly in the folder, as bare names: "Door" for "Door.json", without the
// folder, which the caller must put back before loading. A refused or unreadable folder gives an
// empty list.
std::vector<std::string> ContentLibrary::ListTemplates(const std::string& folder) const {
    std::vector<std::string> names;
    if (!SafeContentPath(folder)) return names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(JoinPath(root_, folder), ec)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting gives the same list on each machine.
    std::sort(names.begin(), names.end());
    return names;
}

// For callers that can carry on without the template: the error is logged and null returned.
// LoadTemplate hands the message back instead.
TemplateRef ContentLibrary::Load(const std::string& path) {
    auto result = LoadTemplate(path);
    if (!result.ok()) {
        Log::Error("Content", result.error());
        return nullptr;
    }
    return result.value();
}

Result<TemplateRef> ContentLibrary::LoadTemplate(const std::string& rawPath) {
    const std::string key = Normalise(rawPath);
    {
        // Held for the lookup alone. Parsing below calls back into this method for nested
        // templates and takes the lock again.
        std::lock_guard lock(mutex_);
        if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    }
    // When A places B and B places A, the list holds A and B as A is asked for again, and the load
    // fails here. A finished template is answered from the cache above and never reaches this
    // test.
    if (std::find(loading_.begin(), loading_.end(), key) != loading_.end())
        return Result<TemplateRef>::Fail(key + ".json: the template includes itself");
    // Each nested template loads inside its parent's load: a long chain of files would exhaust the stack.
    if (loading_.size() >= kMaxTemplateNesting)
        return Result<TemplateRef>::Fail(key + ".json: templates nested more than " +
                                         std::to_string(kMaxTemplateNesting) + " deep");
    const std::string file = key + ".json";
    auto json = ReadJson(file);
    if (!json.ok()) return Result<TemplateRef>::Fail(json.error());

    loading_.push_back(key);
    error_.clear();
    auto node = ParseNode(json.value(), file, "");
    bool ok = node.ok();
    // Runs once the whole tree is parsed, because a reference may name an object that stands later
    // in the file. The root is both the scope and the first node checked.
    if (ok) ok = CheckRefs(node.value(), node.value(), file, node.value().name);
    loading_.pop_back();
    // The two steps report differently: parsing puts its message in the result, the reference
    // check in error_.
    if (!ok) return Result<TemplateRef>::Fail(node.ok() ? error_ : node.error());

    auto tmpl = std::make_shared<Template>();
    tmpl->path_ = key;
    tmpl->root_ = std::move(node.value());
    std::lock_guard lock(mutex_);
    // Another thread may have loaded the same template meanwhile: every user shares the first one.
    return cache_.emplace(key, tmpl).first->second;
}

// Builds the node for one JSON object and, by recursion, its children. With "template" it starts
// from a copy of that template's root and lays the object's own keys over it, which is why the
// template is handled before the other keys, wherever it stands in the object.
Result<TemplateNode> ContentLibrary::ParseNode(const Json& j, const std::string& file,
                                               const std::string& parentPath) {
    auto fail = [&](const std::string& objectPath, const std::string& what) {
        return Result<TemplateNode>::Fail(file + ": " + (objectPath.empty() ? "(root)" : objectPath) + ": " +
                                          what);
    };
    if (!j.is_object()) return fail(parentPath, "an object must be a JSON object");

    TemplateNode node;
    if (auto it = j.find("template"); it != j.end()) {
        if (!it->is_string()) return fail(parentPath, "\"template\" must be the path of a template");
        auto nested = LoadTemplate(it->get<std::string>());
        if (!nested.ok()) {
            // The fault belongs to this object, not its parent: name it as the template would have.
            std::string name = it->get<std::string>();
            if (auto n = j.find("name"); n != j.end() && n->is_string()) name = n->get<std::string>();
            const std::string objectPath = parentPath.empty() ? name : parentPath + "/" + name;
            return fail(objectPath, "nested template: " + nested.error());
        }
        node = nested.value()->root();
        // Marks where the nested template's ids and references begin to resolve among themselves;
        // FindId, CheckRefs and Build all stop or start a scope at this flag.
        node.scopeRoot = true;
    }
    // Worked out before the keys are read, so that each message names the object as it will be
    // called: its own "name" if given, otherwise the template root's. Under "Room", a door placed
    // as "Left" is "Room/Left".
    const std::string objectPath = [&] {
        std::string name = node.name;
        if (auto it = j.find("name"); it != j.end() && it->is_string()) name = it->get<std::string>();
        return parentPath.empty() ? name : parentPath + "/" + name;
    }();

    // Has no scope, so nothing read directly into a node can be a reference.
    ReadContext ctx(this, nullptr, nullptr);
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        const Json& v = it.value();
        bool ok = true;
        if (key == "template") continue;
        if (key == "name")
            ok = FieldReader<std::string>::Read(v, node.name, ctx);
        else if (key == "id") {
            // A placed template's root keeps its own id: its "#id" references are resolved by it.
            if (node.scopeRoot) return fail(objectPath, "\"id\" cannot be given beside \"template\"");
            ok = FieldReader<std::string>::Read(v, node.id, ctx);
        } else if (key == "active")
            ok = FieldReader<bool>::Read(v, node.active, ctx);
        else if (key == "layer") {
            ok = FieldReader<int>::Read(v, node.layer, ctx);
            if (ok && (node.layer < 0 || node.layer > 31)) ok = ctx.Fail("layers are numbers from 0 to 31");
        } else if (key == "position")
            ok = FieldReader<Vec3>::Read(v, node.position, ctx);
        else if (key == "rotation")
            ok = FieldReader<Quat>::Read(v, node.rotation, ctx);
        else if (key == "scale")
            ok = FieldReader<Vec3>::Read(v, node.scale, ctx);
        else if (key == "children") {
            if (node.scopeRoot) return fail(objectPath, "\"children\" cannot be given beside \"template\"");
            // Left for after this loop, like the components, so that their messages and treatment
            // do not depend on the order of the keys.
            continue;
        } else if (key == "components")
            continue;
        else
            return fail(objectPath, "unknown key \"" + key + "\"");
        if (!ok) return fail(objectPath, key + ": " + ctx.error());
    }

    if (auto it = j.find("components"); it != j.end()) {
        // A placed template already has its components, so entries change those; a plain object
        // creates its own.
        const bool ok = node.scopeRoot ? OverrideComponents(node, *it, file, objectPath)
                                       : ReadComponents(node, *it, file, objectPath);
        if (!ok) return Result<TemplateNode>::Fail(error_);
    }
    if (auto it = j.find("children"); it != j.end()) {
        if (!it->is_array()) return fail(objectPath, "\"children\" must be a list");
        for (const auto& child : *it) {
            auto parsed = ParseNode(child, file, objectPath);
            if (!parsed.ok()) return parsed;
            node.children.push_back(std::move(parsed.value()));
        }
    }
    return node;
}

// Walks a "components" list, checking what every entry needs whatever it does (an object naming its
// class); each(entry, classKey, typeName, fail) does the rest. fail(what) sets error to what, under
// the file and the object's path, and returns false.
template <class Each>
static bool ForEachComponentEntry(const Json& list, std::string& error, const std::string& file,
                                  const std::string& objectPath, Each&& each) {
    auto fail = [&](const std::string& what) {
        error = file + ": " + objectPath + ": " + what;
        return false;
    };
    if (!list.is_array()) return fail("\"components\" must be a list");
    for (const auto& entry : list) {
        if (!entry.is_object()) return fail("each component must be a JSON object");
        const char* classKey = ClassKey(entry);
        if (!entry.contains(classKey) || !entry[classKey].is_string())
            return fail("each component needs a \"type\" (or \"component\") naming its class");
        if (!each(entry, classKey, entry[classKey].get<std::string>(), fail)) return false;
    }
    return true;
}

// Makes one prototype per entry, with the plain fields read in. Instances are cloned from it, so
// the JSON for those fields is not read again.
bool ContentLibrary::ReadComponents(TemplateNode& node, const Json& list, const std::string& file,
                                    const std::string& objectPath) {
    return ForEachComponentEntry(list, error_, file, objectPath,
                                 [&](const Json& entry, const char* classKey, const std::string& typeName,
                                     const auto& fail) {
        const ComponentType* type = ComponentRegistry::Get().Find(typeName);
        if (!type) return fail("unknown component type '" + typeName + "'");
        std::unique_ptr<Component> prototype = type->create();
        ReadContext ctx(this, nullptr, nullptr);
        // Reference fields are passed over, as the tree they point into is still being built;
        // their names are checked all the same.
        if (!ReadFields(type->fields, prototype.get(), entry, ctx, FieldMode::SkipRefs, classKey))
            return fail(typeName + "." + ctx.FieldPath() + ": " + ctx.error());
        TemplateComponent tc;
        tc.type = type;
        tc.prototype = std::move(prototype);
        // Keeps the whole entry, plain fields included. Later passes pick the references out of
        // it.
        if (type->hasRefs) tc.refFields = std::make_shared<const Json>(entry);
        PrepareRefs(tc);
        node.components.push_back(std::move(tc));
        return true;
    });
}

bool ContentLibrary::OverrideComponents(TemplateNode& node, const Json& list, const std::string& file,
                                        const std::string& objectPath) {
    return ForEachComponentEntry(list, error_, file, objectPath,
                                 [&](const Json& entry, const char* classKey, const std::string& typeName,
                                     const auto& fail) {
        // An entry beside "template" changes the placed root's one component of its type: adding
        // components there would make the placed copy a different object from the template.
        TemplateComponent* target = nullptr;
        // Goes through the whole list instead of stopping at the first match, since a second
        // component of the type makes the entry ambiguous and must be refused.
        for (auto& tc : node.components) {
            if (tc.type->name != typeName) continue;
            if (target) return fail(typeName + ": the template's root has more than one; it cannot be overridden");
            target = &tc;
        }
        if (!target) return fail(typeName + ": the template's root has no such component to override");
        // The cached template's prototype is shared: the override changes a fresh copy of it.
        std::unique_ptr<Component> prototype = target->type->clone(*target->prototype);
        ReadContext ctx(this, nullptr, nullptr);
        if (!ReadFields(target->type->fields, prototype.get(), entry, ctx, FieldMode::SkipRefs, classKey))
            return fail(typeName + "." + ctx.FieldPath() + ": " + ctx.error());
        target->prototype = std::move(prototype);
        if (target->type->hasRefs) {
            // References given here resolve inside the placed template, like the template's own.
            Json merged = target->refFields ? *target->refFields : Json::object({{classKey, typeName}});
            const char* mergedKey = ClassKey(merged);
            // The entry wins over the template key by key: {"hinge": "#a", "speed": 2} overridden
            // by {"hinge": "#b"} gives {"hinge": "#b", "speed": 2}. Both class keys are left out,
            // so the merged entry keeps its own and gains no stray field from the other.
            for (auto it = entry.begin(); it != entry.end(); ++it)
                if (it.key() != classKey && it.key() != mergedKey) merged[it.key()] = it.value();
            // A new JSON value, because the old one is shared with the cached template. The
            // prepared references still point into the old one until the next call renews them.
            target->refFields = std::make_shared<const Json>(std::move(merged));
            PrepareRefs(*target);
            auto scratch = target->type->clone(*target->prototype);
            // Checked here with the placed root as scope, since CheckRefs does not enter a nested
            // template placed as a child.
            ReadContext refs(this, &node, nullptr);
            if (!ReadFields(target->type->fields, scratch.get(), *target->refFields, refs, FieldMode::RefsOnly,
                            mergedKey))
                return fail(typeName + "." + refs.FieldPath() + ": " + refs.error());
        }
        return true;
    });
}

// Proves at load that each reference resolves, so a broken one is reported with its file and
// object path before anything is instantiated. The scope stays the same through the recursion, as
// it does in Build.
bool ContentLibrary::CheckRefs(const TemplateNode& scope, const TemplateNode& node, const std::string& file,
                               const std::string& objectPath) {
    for (const auto& tc : node.components) {
        if (!tc.refFields) continue;
        // Reading needs a component to write to, and without live objects references come out
        // null. A throwaway clone keeps that away from the prototype.
        auto scratch = tc.type->clone(*tc.prototype);
        ReadContext ctx(this, &scope, nullptr);
        if (!ReadFields(tc.type->fields, scratch.get(), *tc.refFields, ctx, FieldMode::RefsOnly,
                        ClassKey(*tc.refFields))) {
            error_ =
                file + ": " + objectPath + ": " + tc.type->name + "." + ctx.FieldPath() + ": " + ctx.error();
            return false;
        }
    }
    for (const auto& child : node.children) {
        // A nested template was checked when it was loaded.
        if (child.scopeRoot) continue;
        if (!CheckRefs(scope, child, file, objectPath + "/" + child.name)) return false;
    }
    return true;
}

// ---- instantiation ----

namespace {

struct Scope {
    GameObject* root = nullptr;
    // The transparent comparison lets ResolveObject look up a string_view without making a string.
    std::map<std::string, GameObject*, std::less<>> ids;
};

// A component whose references wait until the whole tree stands. The handle may go empty if the
// component is destroyed meanwhile; source points into the template, which must outlive the
// instantiation.
struct PendingRefs {
    Ref<Component> component;
    const TemplateComponent* source;
    Scope* scope;
};

// The scopes of one instantiation: a piece places dozens of nested templates, each its own scope.
// Each stays where it was made (pending references point at them); the list keeps them from one
// instantiation to the next, emptied, for their memory.
struct Scopes {
    std::vector<std::unique_ptr<Scope>> kept;
    // How many scopes this instantiation has handed out. It starts at 0 even when kept arrives
    // filled from an earlier one, so those are reused from the first.
    size_t used = 0;

    Scope& Next() {
        if (used == kept.size()) kept.push_back(std::make_unique<Scope>());
        Scope& scope = *kept[used++];
        scope.root = nullptr;
        // Ids left from the last instantiation would resolve to that instance's objects.
        scope.ids.clear();
        return scope;
    }
};

// Creates the node's object, then its components, then its children. References are only queued
// here, since the objects they name may not exist yet.
GameObject& Build(World& world, const TemplateNode& node, Transform* parent, Scope* scope, Scopes& scopes,
                  std::vector<PendingRefs>& pending) {
    GameObject& go = world.CreateObject(node.name, parent, 1 + node.components.size(), node.children.size());
    go.SetLayer(node.layer);
    if (!node.active) go.SetActive(false);
    Transform& t = go.transform();
    t.SetLocalPosition(node.position);
    t.SetLocalRotation(node.rotation);
    t.SetLocalScale(node.scale);
    // The first node and each nested template's root open a new scope. This comes before the
    // components, so a placed root's references resolve inside its own template.
    if (!scope || node.scopeRoot) {
        scope = &scopes.Next();
        scope->root = &go;
    }
    // On a duplicate id emplace keeps the first. Nodes arrive here in the order FindId searches
    // them, so the instance picks the same object as the check at load.
    if (!node.id.empty()) scope->ids.emplace(node.id, &go);
    for (const auto& tc : node.components) {
        Component& c = go.AddComponentInstance(tc.type->clone(*tc.prototype));
        if (tc.refFields) pending.push_back({Ref<Component>(&c), &tc, scope});
    }
    for (const auto& child : node.children) Build(world, child, &t, scope, scopes, pending);
    return go;
}

}  // namespace

// Builds the tree, resolves the references, places the root and only then lets the objects wake,
// so an Awake hook sees a complete instance in its final place. A null position or rotation keeps
// the template's own.
GameObject& InstantiateImpl(const Template& tmpl, const Vec3* position, const Quat* rotation,
                            Transform* parent) {
    World& world = World::Current();
    // Paired with ResumeAwake at the end; each path between them has to reach it.
    world.SuspendAwake();
    // The lists of the last instantiation on this thread, kept for their memory. They are given back
    // before the Awake hooks, which may instantiate again.
    thread_local Scopes spareScopes;
    thread_local std::vector<PendingRefs> sparePending;
    Scopes scopes;
    std::vector<PendingRefs> pending;
    scopes.kept.swap(spareScopes.kept);
    pending.swap(sparePending);
    // The list was handed back still full, and its entries point at the previous instance's
    // template and scopes.
    pending.clear();
    GameObject& root = Build(world, tmpl.root(), parent, nullptr, scopes, pending);
    for (auto& p : pending) {
        Component* c = p.component.Get();
        if (!c) continue;
        ReadContext ctx(&world.content(), nullptr, p.scope->root);
        ctx.SetIds(&p.scope->ids);
        // A failure is logged and the instance is still returned. ReadRefs stops at the first
        // fault, so that component's later references stay unread while the other components go
        // on.
        if (!ReadRefs(*p.source, c, ctx))
            Log::Error("Content", tmpl.path() + ": " + c->gameObject().Path() + ": " + p.source->type->name +
                                      "." + ctx.FieldPath() + ": " + ctx.error());
    }
    if (position) root.transform().SetPosition(*position);
    if (rotation) root.transform().SetRotation(*rotation);
    // Swapping moves the lists' storage without copying. While they are out, another instantiation
    // on this thread finds empty spares and fills lists of its own.
    scopes.kept.swap(spareScopes.kept);
    pending.swap(sparePending);
    world.ResumeAwake(root);
    return root;
}

// Keeps the position and rotation written in the template, relative to the parent.
GameObject& Instantiate(const Template& tmpl, Transform* parent) {
    return InstantiateImpl(tmpl, nullptr, nullptr, parent);
}

GameObject& Instantiate(const Template& tmpl, const Vec3& position, const Quat& rotation, Transform* parent) {
    return InstantiateImpl(tmpl, &position, &rotation, parent);
}

}  // namespace eng
