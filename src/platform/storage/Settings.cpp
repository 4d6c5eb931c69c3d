#include "platform/storage/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/core/Log.h"
#include "platform/core/Result.h"
#include "platform/storage/DurableFile.h"

namespace eng {
namespace {

using Json = nlohmann::json;

constexpr const char* kSource = "Settings";
// Settings are a few kilobytes; anything this large is not a settings file and is not worth the memory.
constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;

struct Entries {
    std::map<std::string, int> ints;
    std::map<std::string, float> floats;
    std::map<std::string, std::string> strings;
};

// Only used once the non-throwing parse has failed, to say where and why: the SAX interface hands
// over the parser's own error message without an exception being thrown.
class ParseErrorCollector : public nlohmann::json_sax<Json> {
public:
    std::string message;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        message = ex.what();
        // Drop the "[json.exception.parse_error.101] " tag: the rest is the part a reader can use.
        const auto tagEnd = message.find("] ");
        if (!message.empty() && message[0] == '[' && tagEnd != std::string::npos)
            message.erase(0, tagEnd + 2);
        return false;
    }
};

std::string DescribeParseFailure(const std::string& text) {
    if (text.empty()) return "the file is empty";
    if (text.find_first_not_of('\0') == std::string::npos) return "the file holds only NUL bytes";
    ParseErrorCollector collector;
    try {
        Json::sax_parse(text, &collector);
    } catch (const std::exception& e) {
        collector.message = e.what();
    }
    return collector.message.empty() ? "not valid JSON" : collector.message;
}


// What is read from the file nests this deep at most (the format itself needs two levels); deeper
// input is not a settings file, and every reader of the tree would recurse once per level.
constexpr int kMaxDepth = 16;
struct TooDeep {};

// A number too large for a double ("1e400") makes the JSON parser give up on the whole file. Before
// parsing, each such number is replaced by this marker object, so that only its entry is dropped. The
// key is one no writer of settings produces.
constexpr const char* kHugeNumberKey = "\\u0000huge";

std::string MarkHugeNumbers(const std::string& text) {
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // Skip the string, escapes included.
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) continue;
        size_t end = i + 1;
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == 'e' || text[end] == 'E' || text[end] == '+' ||
                                     text[end] == '-'))
            ++end;
        const std::string token = text.substr(i, end - i);
        const double value = std::strtod(token.c_str(), nullptr);
        if (std::isinf(value)) {
            out.append(text, copied, i - copied);
            // The token holds only digits, signs, dots and exponents: nothing to escape.
            out += std::string("{\"") + kHugeNumberKey + "\": \"" + token + "\"}";
            copied = end;
        }
        i = end - 1;
    }
    if (copied == 0) return text;
    out.append(text, copied, std::string::npos);
    return out;
}

bool IsHugeNumber(const Json& value) {
    return value.is_object() && value.size() == 1 && value.begin().key() == std::string("\0huge", 5);
}

// The named section of a well-shaped file, or an empty object when it is absent or not an object. Returns a reference
// that outlives the caller's loop (a temporary from json::value() would not).
const Json& Section(const Json& doc, const char* name) {
    static const Json empty = Json::object();
    const auto it = doc.find(name);
    return it != doc.end() && it->is_object() && !IsHugeNumber(*it) ? *it : empty;
}

// Cuts text to at most max bytes without splitting a UTF-8 sequence, marking the cut.
std::string Shortened(std::string text, std::size_t max) {
    if (text.size() <= max) return text;
    std::size_t cut = max - 3;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

// A value as it appears in the file, shortened so one bad entry cannot flood the log. Lists and objects
// are not printed at all: their size and depth are whatever the file says.
std::string Shown(const Json& value) {
    if (IsHugeNumber(value)) return Shortened(value.begin().value().get<std::string>(), 60);
    if (value.is_array()) return value.empty() ? "[]" : "[...]";
    if (value.is_object()) return value.empty() ? "{}" : "{...}";
    return Shortened(value.dump(-1, ' ', false, Json::error_handler_t::replace), 60);
}

// A key as messages show it: quoted, escaped and shortened (keys come from the file too).
std::string Quoted(const std::string& key) {
    return Shortened(Json(key).dump(-1, ' ', false, Json::error_handler_t::replace), 62);
}

// The JSON type as messages name it; a number too large for a double is still a number.
std::string TypeName(const Json& value) {
    return IsHugeNumber(value) ? "number" : value.type_name();
}

// Parses a whole settings file. A file whose shape is wrong fails as a whole; an entry of the wrong
// type inside a well-shaped file is dropped with a warning (counted in dropped) and the rest kept.
Result<Entries> ParseSettings(const std::string& text, const std::string& fileName, int& dropped) {
    const std::string marked = MarkHugeNumbers(text);
    const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxDepth) throw TooDeep{};
        return true;
    };
    Json doc;
    try {
        doc = Json::parse(marked, bounded, false);
    } catch (const TooDeep&) {
        return Result<Entries>::Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    if (doc.is_discarded()) return Result<Entries>::Fail(DescribeParseFailure(marked));
    if (!doc.is_object() || IsHugeNumber(doc)) {
        return Result<Entries>::Fail("the top level is a JSON " + TypeName(doc) + ", not an object");
    }
    Entries entries;
    auto drop = [&](const std::string& why) {
        ++dropped;
        Log::Warning(kSource, fileName + ": " + why + "; dropped");
    };
    // A section of the wrong shape holds no entry that can be read: it alone is dropped.
    for (const char* section : {"int", "float", "string"}) {
        const auto it = doc.find(section);
        if (it != doc.end() && (!it->is_object() || IsHugeNumber(*it)))
            drop(std::string("section \"") + section + "\" is a JSON " + TypeName(*it) + ", not an object");
    }
    // A key has one type at a time; the first section that holds a key wins (int, float, string).
    auto taken = [&](const std::string& key) {
        return entries.ints.count(key) + entries.floats.count(key) + entries.strings.count(key) > 0;
    };

    for (const auto& [key, value] : Section(doc, "int").items()) {
        if (IsHugeNumber(value)) {
            drop("int entry " + Quoted(key) + " (" + Shown(value) + ") is outside the 32-bit range");
            continue;
        }
        if (!value.is_number_integer()) {
            drop("int entry " + Quoted(key) + " is a JSON " + value.type_name() + " (" + Shown(value) +
                 "), not an integer");
            continue;
        }
        // Unsigned and signed JSON integers are checked separately so that neither conversion wraps.
        const bool inRange =
            value.is_number_unsigned()
                ? value.get<std::uint64_t>() <= std::uint64_t{INT32_MAX}
                : value.get<std::int64_t>() >= INT32_MIN && value.get<std::int64_t>() <= INT32_MAX;
        if (!inRange) {
            drop("int entry " + Quoted(key) + " (" + Shown(value) + ") is outside the 32-bit range");
            continue;
        }
        entries.ints[key] = static_cast<int>(value.get<std::int64_t>());
    }
    for (const auto& [key, value] : Section(doc, "float").items()) {
        if (IsHugeNumber(value)) {
            drop("float entry " + Quoted(key) + " (" + Shown(value) + ") is outside the float range");
            continue;
        }
        if (!value.is_number()) {
            drop("float entry " + Quoted(key) + " is a JSON " + value.type_name() + " (" + Shown(value) +
                 "), not a number");
            continue;
        }
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(FLT_MAX)) {
            drop("float entry " + Quoted(key) + " (" + Shown(value) + ") is outside the float range");
            continue;
        }
        if (taken(key)) {
            drop("float entry " + Quoted(key) + " repeats a key of another type");
            continue;
        }
        entries.floats[key] = static_cast<float>(number);
    }
    for (const auto& [key, value] : Section(doc, "string").items()) {
        if (!value.is_string()) {
            drop("string entry " + Quoted(key) + " is a JSON " + TypeName(value) + " (" + Shown(value) +
                 "), not a string");
            continue;
        }
        if (taken(key)) {
            drop("string entry " + Quoted(key) + " repeats a key of another type");
            continue;
        }
        entries.strings[key] = value.get<std::string>();
    }
    for (const auto& [section, value] : doc.items()) {
        if (section != "int" && section != "float" && section != "string") {
            drop("unknown section " + Quoted(section));
        }
    }
    return entries;
}

std::string UtcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// Renames path to path.corrupt-<UTC time>[-N] without replacing anything already there: an earlier
// broken file moved aside in the same second is as worth keeping as this one. Returns the new name,
// or an empty string (with the reason in error) when it could not be moved.
std::string MoveAside(const std::string& path, std::string& error) {
    const std::string base = path + ".corrupt-" + UtcStamp();
    for (int counter = 0; counter < 1000; ++counter) {
        const std::string target = counter == 0 ? base : base + "-" + std::to_string(counter);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            return target;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) {
            error = storage::DescribeError(path, errno);
            return "";
        }
        // This filesystem cannot refuse to replace; checking first is the next best thing (the data
        // directory has one writer).
        struct stat info {};
        if (::lstat(target.c_str(), &info) == 0) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
        error = storage::DescribeError(path, errno);
        return "";
    }
    error = path + ": too many files already moved aside this second";
    return "";
}

// The file a path names once symbolic links are followed (at most 40 of them, as the kernel does). A
// settings.json that is a link is written through to its target, so the link stays a link.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(current, ec);
        if (ec) return current;
        current = target.is_absolute() ? target.string()
                                       : (std::filesystem::path(current).parent_path() / target).string();
    }
    return current;
}

enum class LoadStatus { Missing, Loaded, Broken };

struct LoadOutcome {
    LoadStatus status = LoadStatus::Missing;
    Entries entries;
    int dropped = 0;
};

// Loads one file; a broken one is moved aside with exactly one warning that says what is wrong.
LoadOutcome LoadFile(const std::string& path) {
    LoadOutcome outcome;
    const storage::FileRead read = storage::ReadWholeFile(path, kMaxFileBytes);
    if (read.missing) return outcome;
    std::string problem;
    if (read.ok) {
        Result<Entries> parsed = ParseSettings(read.text, path, outcome.dropped);
        if (parsed) {
            outcome.status = LoadStatus::Loaded;
            outcome.entries = std::move(*parsed);
            return outcome;
        }
        problem = parsed.error();
    } else {
        problem = read.error;
    }
    outcome.status = LoadStatus::Broken;
    std::string moveError;
    const std::string aside = MoveAside(path, moveError);
    if (!aside.empty()) {
        Log::Warning(kSource, path + " cannot be read (" + problem + "); moved aside as " + aside);
    } else {
        Log::Warning(kSource, path + " cannot be read (" + problem + ") and could not be moved aside (" +
                                  moveError + ")");
    }
    return outcome;
}

}  // namespace

int Settings::GetInt(const std::string& key, int defaultValue) const {
    const auto it = ints_.find(key);
    return it != ints_.end() ? it->second : defaultValue;
}

float Settings::GetFloat(const std::string& key, float defaultValue) const {
    const auto it = floats_.find(key);
    return it != floats_.end() ? it->second : defaultValue;
}

std::string Settings::GetString(const std::string& key, std::string defaultValue) const {
    const auto it = strings_.find(key);
    return it != strings_.end() ? it->second : defaultValue;
}

void Settings::SetInt(const std::string& key, int value) {
    const auto it = ints_.find(key);
    if (it != ints_.end() && it->second == value) return;
    floats_.erase(key);
    strings_.erase(key);
    ints_[key] = value;
    dirty_ = true;
}

void Settings::SetFloat(const std::string& key, float value) {
    if (!std::isfinite(value)) {
        Log::Warning(kSource, "SetFloat(" + Quoted(key) + "): a non-finite value cannot be stored; ignored");
        return;
    }
    const auto it = floats_.find(key);
    // Compared bit for bit so that -0.0 replacing 0.0 is a change that gets saved.
    if (it != floats_.end() &&
        std::bit_cast<std::uint32_t>(it->second) == std::bit_cast<std::uint32_t>(value)) {
        return;
    }
    ints_.erase(key);
    strings_.erase(key);
    floats_[key] = value;
    dirty_ = true;
}

void Settings::SetString(const std::string& key, const std::string& value) {
    const auto it = strings_.find(key);
    if (it != strings_.end() && it->second == value) return;
    ints_.erase(key);
    floats_.erase(key);
    strings_[key] = value;
    dirty_ = true;
}

bool Settings::HasKey(const std::string& key) const {
    return ints_.count(key) + floats_.count(key) + strings_.count(key) > 0;
}

void Settings::DeleteKey(const std::string& key) {
    if (ints_.erase(key) + floats_.erase(key) + strings_.erase(key) > 0) dirty_ = true;
}

void Settings::DeleteAll() {
    if (ints_.empty() && floats_.empty() && strings_.empty()) return;
    ints_.clear();
    floats_.clear();
    strings_.clear();
    dirty_ = true;
}

bool Settings::Open(const std::string& dataDir) {
    try {
        return OpenUnguarded(dataDir);
    } catch (const std::exception& e) {
        // Out of memory, most likely. The game goes on with defaults rather than stopping.
        Log::Error(kSource, "cannot load settings from " + dataDir + ": " + e.what() + "; using defaults");
        ints_.clear();
        floats_.clear();
        strings_.clear();
        dirty_ = false;
        return false;
    }
}

bool Settings::OpenUnguarded(const std::string& dataDir) {
    ints_.clear();
    floats_.clear();
    strings_.clear();
    dirty_ = false;
    failedAutoSaves_ = 0;
    autoSavesToSkip_ = 0;
    if (dataDir.empty()) {
        dataDir_.clear();
        path_.clear();
        Log::Error(kSource, "cannot open settings: the data directory name is empty");
        return false;
    }
    dataDir_ = dataDir;
    path_ = (std::filesystem::path(dataDir) / "settings.json").string();
    target_ = FollowLinks(path_);
    if (target_ != path_) Log::Info(kSource, path_ + " is a link; reading and saving " + target_);

    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    if (ec) {
        Log::Error(kSource,
                   "cannot create data directory " + dataDir + ": " + ec.message() + "; using defaults");
        return false;
    }

    bool clean = true;
    LoadOutcome outcome = LoadFile(target_);
    if (outcome.status == LoadStatus::Broken) clean = false;
    if (outcome.status != LoadStatus::Loaded) {
        const std::string backup = target_ + ".bak";
        const bool mainMissing = outcome.status == LoadStatus::Missing;
        outcome = LoadFile(backup);
        if (outcome.status == LoadStatus::Loaded) {
            Log::Info(kSource, (mainMissing ? path_ + " is missing" : path_ + " was unreadable") +
                                   "; loaded the backup " + backup);
        } else if (outcome.status == LoadStatus::Broken) {
            clean = false;
        }
        if (outcome.status != LoadStatus::Loaded && !clean) {
            Log::Info(kSource, "no readable settings in " + dataDir + "; starting with defaults");
        }
    }
    if (outcome.dropped > 0) clean = false;
    ints_ = std::move(outcome.entries.ints);
    floats_ = std::move(outcome.entries.floats);
    strings_ = std::move(outcome.entries.strings);
    // What is in memory is not what a clean settings.json would hold: have the next save write one.
    dirty_ = !clean;
    return clean;
}

std::string Settings::Serialise() const {
    Json doc = {{"int", Json::object()}, {"float", Json::object()}, {"string", Json::object()}};
    for (const auto& [key, value] : ints_) doc["int"][key] = value;
    // Widened to double, which the writer prints with enough digits to read back the same double,
    // and so the same float.
    for (const auto& [key, value] : floats_) doc["float"][key] = static_cast<double>(value);
    for (const auto& [key, value] : strings_) doc["string"][key] = value;
    // Invalid UTF-8 in a key or string would make dump() throw; it is replaced by U+FFFD instead.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool Settings::Save() {
    if (dataDir_.empty()) {
        Log::Error(kSource, "cannot save settings: no data directory (Open has not succeeded)");
        return false;
    }
    bool saved = false;
    std::string error;
    try {
        saved = SaveUnguarded(error);
    } catch (const std::exception& e) {
        error = path_ + ": " + e.what();
    }
    if (saved) {
        dirty_ = false;
        failedAutoSaves_ = 0;
        autoSavesToSkip_ = 0;
        if (saveFailing_) Log::Info(kSource, "settings saved again: the progress is stored");
        saveFailing_ = false;
        return true;
    }
    // Said once for a run of failures (a full or read-only disk fails every time); the retries that
    // follow are quiet until one succeeds.
    if (!saveFailing_)
        Log::Error(kSource, "cannot save settings: " + error + "; the progress is not stored, retrying quietly");
    saveFailing_ = true;
    return false;
}

bool Settings::SaveUnguarded(std::string& error) {
    // The directory may have been removed while the game ran; if it cannot be made again, writing the
    // temporary file below fails and says why.
    std::error_code ec;
    std::filesystem::create_directories(dataDir_, ec);

    // The new file, its backup and its temporary all live beside the file a link points at: renaming
    // over the link itself would replace it with a plain file. The save is only complete (and the
    // store clean) once the directory is synced as well.
    return storage::ReplaceFileDurably(target_, Serialise(), error, storage::Backup::Keep);
}

bool Settings::SaveIfDirty() {
    if (!dirty_) return true;
    if (autoSavesToSkip_ > 0) {
        --autoSavesToSkip_;
        return false;
    }
    if (Save()) return true;
    failedAutoSaves_ = std::min(failedAutoSaves_ + 1, 9);
    autoSavesToSkip_ = (1 << failedAutoSaves_) - 1;
    return false;
}

}  // namespace eng
