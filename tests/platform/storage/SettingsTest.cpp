/*
 * Runs a settings store against real files in temporary directories: contents come from another
 * store's Save or are written by hand, Open reads them, and values, directory listings and
 * captured log counts are compared. Open's result is not about usability: false means that
 * something was moved aside or dropped, while the store still works and can be saved. Dirty ties
 * loading to saving, because a clean load leaves it false and a recovery leaves it true, so that
 * the next SaveIfDirty rewrites the file. Open also discards what was set before it, so values
 * meant for disk are set after Open.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "StorageTestUtil.h"
#include "platform/core/Log.h"
#include "platform/storage/Settings.h"

namespace eng::storage_test {
namespace {

using Json = nlohmann::json;

// Compares representations because == cannot tell the two zeros apart: -0.0f == 0.0f holds, but
// their bits are 0x80000000 and 0.
std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

// A settings file holding Level=3 (int) and name="saved" (string): what a good backup looks like.
const char* const kGoodFile = R"({"int": {"Level": 3}, "string": {"name": "saved"}})";

class SettingsTest : public StorageFixture {};

TEST_F(SettingsTest, RoundTripKeepsEveryTypeAndEveryFloatBitExactly) {
    // Values that lose something when printed with too few digits or through a narrower range. The
    // float after 1 is about 1.00000012 and would collapse to 1 at six digits; 16777217 is one
    // more than 24 bits of precision can hold, so the literal itself already rounds to 16777216.
    // The negative zero, the limits and the smallest subnormal cover sign and exponent.
    const std::vector<float> floats = {0.1f,
                                       1.0f / 3.0f,
                                       -0.0f,
                                       FLT_MAX,
                                       -FLT_MAX,
                                       FLT_MIN,
                                       std::numeric_limits<float>::denorm_min(),
                                       16777217.0f,
                                       std::nextafter(1.0f, 2.0f),
                                       123456.789f};
    // The empty string is a valid key, and a stored 0 has to differ from an absent key. That is
    // why the reads below pass 42 as the default, which is not among these values.
    const std::vector<std::pair<std::string, int>> ints = {
        {"Level", 3}, {"min", INT_MIN}, {"max", INT_MAX}, {"", -1}, {"zero", 0}};
    // The last value is built with an explicit length of 3, since construction from the bare
    // literal would stop at the NUL and test only "a". The non-ASCII texts use two-, three- and
    // four-byte UTF-8 sequences, in a key as well as in a value.
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"empty", ""},
        {"quotes", "say \"hi\"\\ \n\t end"},
        {"unicode key \xc3\xa9", "\xe2\x9c\x93 \xf0\x9f\xa5\x9a"},
        {"nul", std::string("a\0b", 3)}};

    Settings out;
    ASSERT_TRUE(out.Open(dir_.path()));
    for (const auto& [key, value] : ints) out.SetInt(key, value);
    for (size_t i = 0; i < floats.size(); ++i) out.SetFloat("f" + std::to_string(i), floats[i]);
    for (const auto& [key, value] : strings) out.SetString(key, value);
    ASSERT_TRUE(out.Save());

    LogCapture log;
    Settings in;
    ASSERT_TRUE(in.Open(dir_.path())) << log.Dump();
    // Dropped entries are reported as warnings, so zero warnings and a store that is not dirty
    // show that Open took the file whole and sees no need to rewrite it.
    EXPECT_EQ(log.Count(LogLevel::Warning), 0) << log.Dump();
    EXPECT_FALSE(in.Dirty());
    for (const auto& [key, value] : ints) EXPECT_EQ(in.GetInt(key, 42), value) << key;
    for (size_t i = 0; i < floats.size(); ++i) {
        EXPECT_EQ(Bits(in.GetFloat("f" + std::to_string(i), 42.0f)), Bits(floats[i])) << floats[i];
    }
    for (const auto& [key, value] : strings) EXPECT_EQ(in.GetString(key, "default"), value) << key;
}

TEST_F(SettingsTest, SavedFileIsSortedAndStable) {
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.path()));
    // Neither this order nor its reverse is alphabetical, so a file written in insertion order
    // could not pass.
    for (const char* key : {"zeta", "alpha", "mid"}) settings.SetInt(key, 1);
    ASSERT_TRUE(settings.Save());
    const std::string first = ReadText(settings.Path());
    EXPECT_LT(first.find("alpha"), first.find("mid"));
    EXPECT_LT(first.find("mid"), first.find("zeta"));

    // Loading and saving unchanged contents writes the same bytes.
    Settings again;
    ASSERT_TRUE(again.Open(dir_.path()));
    // Going to 2 and back to 1 makes two real changes that end at the loaded contents, so the
    // bytes must depend on the contents alone and not on how they were reached.
    again.SetInt("alpha", 2);
    again.SetInt("alpha", 1);
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadText(again.Path()), first);
}

TEST_F(SettingsTest, KeyHasOneTypeAndOtherTypedReadsGiveTheDefault) {
    Settings settings;
    settings.SetInt("Level", 3);
    EXPECT_EQ(settings.GetInt("Level", -1), 3);
    // The defaults are chosen so that a conversion would show: an int 3 read as a float would give
    // 3.0, not 7.5, and further down 0.25 read as an int would give 0, not -1.
    EXPECT_EQ(settings.GetFloat("Level", 7.5f), 7.5f);
    EXPECT_EQ(settings.GetString("Level", "none"), "none");

    settings.SetFloat("Level", 0.25f);
    EXPECT_EQ(settings.GetInt("Level", -1), -1);
    EXPECT_EQ(settings.GetFloat("Level", 7.5f), 0.25f);

    settings.SetString("Level", "high");
    EXPECT_EQ(settings.GetFloat("Level", 7.5f), 7.5f);
    EXPECT_EQ(settings.GetString("Level"), "high");
    EXPECT_TRUE(settings.HasKey("Level"));

    // Absent keys: the named default, or the type's zero.
    EXPECT_FALSE(settings.HasKey("absent"));
    EXPECT_EQ(settings.GetInt("absent", 9), 9);
    EXPECT_EQ(settings.GetInt("absent"), 0);
    EXPECT_EQ(settings.GetFloat("absent"), 0.0f);
    EXPECT_EQ(settings.GetString("absent"), "");

    // The replaced types stay gone on disk as well.
    ASSERT_TRUE(settings.Open(dir_.path()));
    // Open emptied the store, so the key is set up again. The int goes in first to give SetString
    // something to displace; an int left behind would show up in the file's "int" section.
    settings.SetInt("Level", 3);
    settings.SetString("Level", "high");
    ASSERT_TRUE(settings.Save());
    const Json file = Json::parse(ReadText(settings.Path()));
    // The parsed document is const, so operator[] cannot add a missing section and requires it to
    // exist. These two lines therefore also rely on Save writing "int" and "float" when they hold
    // no entries.
    EXPECT_FALSE(file["int"].contains("Level"));
    EXPECT_FALSE(file["float"].contains("Level"));
    EXPECT_EQ(file["string"]["Level"], "high");
    Settings reloaded;
    ASSERT_TRUE(reloaded.Open(dir_.path()));
    EXPECT_EQ(reloaded.GetInt("Level", -1), -1);
    EXPECT_EQ(reloaded.GetString("Level"), "high");
}

TEST_F(SettingsTest, DeleteKeyAndDeleteAllRemoveEveryTypeAndPersist) {
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.path()));
    settings.SetInt("i", 1);
    settings.SetFloat("f", 1.5f);
    settings.SetString("s", "x");
    settings.DeleteKey("f");
    EXPECT_FALSE(settings.HasKey("f"));
    EXPECT_TRUE(settings.HasKey("i"));
    ASSERT_TRUE(settings.Save());
    {
        Settings reloaded;
        ASSERT_TRUE(reloaded.Open(dir_.path()));
        EXPECT_FALSE(reloaded.HasKey("f"));
        EXPECT_EQ(reloaded.GetString("s"), "x");
    }
    // The file still holds i and s at this point. Only the Save that follows carries the removal
    // to disk, which the last reload checks.
    settings.DeleteAll();
    EXPECT_FALSE(settings.HasKey("i"));
    EXPECT_FALSE(settings.HasKey("s"));
    ASSERT_TRUE(settings.Save());
    Settings reloaded;
    ASSERT_TRUE(reloaded.Open(dir_.path()));
    EXPECT_FALSE(reloaded.HasKey("i"));
    EXPECT_FALSE(reloaded.HasKey("s"));
}

TEST_F(SettingsTest, DirtyTracksRealChangesOnly) {
    // Each step starts from a saved store holding a=1 (int) and z=0.0 (float).
    struct Step {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so a step can change
        // nothing but the store it is given.
        void (*apply)(Settings&);
        bool dirties;
    };
    // Dirty follows what would be written, not whether a setter was called. A refused NaN leaves z
    // as it was, so nothing changes. The int 1 and the float 1.0 are equal numbers but live in
    // different sections, and -0.0f equals 0.0f under == but has another sign bit, so both count
    // as changes.
    const Step steps[] = {
        {"same int again", [](Settings& s) { s.SetInt("a", 1); }, false},
        {"delete absent key", [](Settings& s) { s.DeleteKey("nothing"); }, false},
        {"non-finite float", [](Settings& s) { s.SetFloat("z", NAN); }, false},
        {"new int value", [](Settings& s) { s.SetInt("a", 2); }, true},
        {"same number as another type", [](Settings& s) { s.SetFloat("a", 1.0f); }, true},
        {"negative zero replaces zero", [](Settings& s) { s.SetFloat("z", -0.0f); }, true},
        {"delete present key", [](Settings& s) { s.DeleteKey("a"); }, true},
        {"delete all", [](Settings& s) { s.DeleteAll(); }, true},
    };
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.path()));
    EXPECT_FALSE(settings.Dirty());
    for (const Step& step : steps) {
        settings.SetInt("a", 1);
        settings.SetFloat("z", 0.0f);
        // Puts the starting state back whatever the previous step did, including a change of type
        // or a deletion. After a step that changed nothing there is nothing to write, and
        // SaveIfDirty must still return true: true means that nothing is left unsaved, not that a
        // file was written.
        EXPECT_TRUE(settings.SaveIfDirty()) << step.what;
        ASSERT_FALSE(settings.Dirty()) << step.what;
        step.apply(settings);
        EXPECT_EQ(settings.Dirty(), step.dirties) << step.what;
    }
    settings.DeleteAll();
    ASSERT_TRUE(settings.Save());
    // The store is already empty and saved, so a second DeleteAll removes nothing and must not ask
    // for another write.
    settings.DeleteAll();
    EXPECT_FALSE(settings.Dirty());
}

TEST_F(SettingsTest, NonFiniteFloatIsRefusedAndOldValueKept) {
    LogCapture log;
    Settings settings;
    settings.SetFloat("speed", 2.5f);
    // JSON has no notation for NaN or the infinities, so they are turned away when set instead of
    // being lost at the next save. Each of the three attempts logs its own warning with the key in
    // quotes.
    for (float bad : {NAN, INFINITY, -INFINITY}) settings.SetFloat("speed", bad);
    EXPECT_EQ(settings.GetFloat("speed"), 2.5f);
    EXPECT_EQ(log.Count(LogLevel::Warning, "\"speed\""), 3) << log.Dump();
}

TEST_F(SettingsTest, InvalidUtf8StringStillSaves) {
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.path()));
    settings.SetString("name", "bad \xff byte");
    ASSERT_TRUE(settings.Save());
    Settings reloaded;
    ASSERT_TRUE(reloaded.Open(dir_.path()));
    // The byte 0xff cannot occur in UTF-8, and the JSON library's default serialiser throws on it.
    // Save has to replace it instead, so the reloaded text holds U+FFFD, which is the three bytes
    // ef bf bd.
    EXPECT_EQ(reloaded.GetString("name"), "bad \xef\xbf\xbd byte");
}

TEST_F(SettingsTest, BeforeOpenWorksInMemoryButCannotSave) {
    LogCapture log;
    Settings settings;
    EXPECT_EQ(settings.Path(), "");
    settings.SetInt("Level", 4);
    EXPECT_EQ(settings.GetInt("Level"), 4);
    EXPECT_FALSE(settings.Save());
    EXPECT_FALSE(settings.SaveIfDirty());
    // A save that had nowhere to go must leave the change pending. The log check below asks for at
    // least one error, not two, because the second attempt may stay quiet.
    EXPECT_TRUE(settings.Dirty());
    EXPECT_GE(log.Count(LogLevel::Error, "no data directory"), 1) << log.Dump();
}

TEST_F(SettingsTest, OpenCreatesMissingParentsAndReplacesTheStore) {
    const std::string nested = dir_.File("a/b/c");
    Settings settings;
    // Set before Open to show that Open replaces the store instead of merging into it: the key
    // disappears and the pending change goes with it.
    settings.SetInt("memoryOnly", 1);
    ASSERT_TRUE(settings.Open(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_EQ(settings.Path(), nested + "/settings.json");
    EXPECT_FALSE(settings.HasKey("memoryOnly"));
    EXPECT_FALSE(settings.Dirty());
    // An empty directory holds no files and Open writes none.
    EXPECT_TRUE(ListDir(nested).empty());
}

// Contents that cannot be a settings file, each with a word the warning should contain.
struct BrokenFile {
    const char* name;
    // A std::string and not a C string, because some contents include NUL bytes and must be
    // written at full length.
    std::string content;
    const char* problemWord;
};

// The array case wraps an otherwise good object, so the type of the top level alone must cause the
// refusal. The unclosed nesting is both too deep and incomplete, and the expected words require
// the depth limit to be reported before the missing brackets are.
std::vector<BrokenFile> BrokenFiles() {
    return {
        {"truncated", R"({"int": {"Level": 3}, "float": {"x": 0.)", "parse error"},
        {"empty", "", "empty"},
        {"nul filled", std::string(64, '\0'), "NUL"},
        {"garbage", "\x89PNG\r\n\x1a\n binary junk \xff\xfe", "parse error"},
        {"top level array", R"([{"int": {"Level": 3}}])", "array"},
        {"top level number", "42", "number"},
        {"unclosed deep nesting", std::string(100000, '['), "nested deeper"},
        // Well-formed, but any recursive reader of it (printing the entry, say) would run out of stack.
        {"closed deep nesting",
         R"({"int": {"Level": )" + std::string(100000, '[') + std::string(100000, ']') + "}}",
         "nested deeper"},
    };
}

enum class Backup { None, Good, Broken };

TEST_F(SettingsTest, BrokenFileIsMovedAsideAndBackupOrDefaultsUsed) {
    for (const BrokenFile& broken : BrokenFiles()) {
        for (Backup backup : {Backup::None, Backup::Good, Backup::Broken}) {
            SCOPED_TRACE(std::string(broken.name) + ", backup " + std::to_string(static_cast<int>(backup)));
            // A fresh directory for each pairing of content and backup, since the checks below
            // count the files moved aside and an earlier pairing would add to them.
            TempDir dir;
            WriteText(dir.File("settings.json"), broken.content);
            if (backup == Backup::Good) WriteText(dir.File("settings.json.bak"), kGoodFile);
            if (backup == Backup::Broken) WriteText(dir.File("settings.json.bak"), broken.content);

            LogCapture log;
            Settings settings;
            EXPECT_FALSE(settings.Open(dir.path()));

            const auto mainAside = NamesStartingWith(dir.path(), "settings.json.corrupt-");
            // An assertion, because the name at index 0 is used right below. The bytes must be
            // unchanged under the new name, so the broken file is kept in full.
            ASSERT_EQ(mainAside.size(), 1u) << log.Dump();
            EXPECT_EQ(ReadText(dir.File(mainAside[0])), broken.content);
            EXPECT_FALSE(Exists(dir.File("settings.json")));
            // One warning for the main file: it names the file, what is wrong, and where it went.
            EXPECT_EQ(log.Count(LogLevel::Warning, "settings.json cannot be read"), 1) << log.Dump();
            // With a broken backup both files hold the same content, so the same problem is
            // reported twice, once per file.
            EXPECT_EQ(log.Count(LogLevel::Warning, broken.problemWord), backup == Backup::Broken ? 2 : 1)
                << log.Dump();
            EXPECT_EQ(log.Count(LogLevel::Warning, mainAside[0]), 1) << log.Dump();

            if (backup == Backup::Good) {
                // Falling back to a good backup adds no warning of its own, and the backup stays
                // in place unchanged: it is the only good copy until the next save.
                EXPECT_EQ(log.Count(LogLevel::Warning), 1) << log.Dump();
                EXPECT_EQ(settings.GetInt("Level"), 3);
                EXPECT_EQ(settings.GetString("name"), "saved");
                EXPECT_EQ(ReadText(dir.File("settings.json.bak")), kGoodFile);
            } else {
                EXPECT_FALSE(settings.HasKey("Level"));
                EXPECT_FALSE(settings.HasKey("name"));
            }
            if (backup == Backup::Broken) {
                const auto bakAside = NamesStartingWith(dir.path(), "settings.json.bak.corrupt-");
                ASSERT_EQ(bakAside.size(), 1u);
                EXPECT_EQ(ReadText(dir.File(bakAside[0])), broken.content);
                EXPECT_FALSE(Exists(dir.File("settings.json.bak")));
                EXPECT_EQ(log.Count(LogLevel::Warning), 2) << log.Dump();
                EXPECT_EQ(log.Count(LogLevel::Warning, "settings.json.bak cannot be read"), 1) << log.Dump();
            }

            // Recovery leaves the store dirty so that the frame loop writes a clean file; that file
            // then opens cleanly and nothing more is moved aside.
            EXPECT_TRUE(settings.Dirty());
            // Comes after the Dirty check on purpose, as this call would make the store dirty by
            // itself and hide a recovery that forgot to.
            settings.SetInt("after", 7);
            ASSERT_TRUE(settings.SaveIfDirty()) << log.Dump();
            log.Clear();
            Settings reopened;
            EXPECT_TRUE(reopened.Open(dir.path())) << log.Dump();
            EXPECT_EQ(reopened.GetInt("after"), 7);
            // With a good backup, Level must have travelled from the backup through memory into
            // the new main file. In the other cases the new file holds only "after", so the
            // default -1 comes back.
            EXPECT_EQ(reopened.GetInt("Level", -1), backup == Backup::Good ? 3 : -1);
            EXPECT_EQ(log.Count(LogLevel::Warning), 0) << log.Dump();
        }
    }
}

TEST_F(SettingsTest, UnreadablePathIsMovedAsideLikeBrokenContent) {
    // A directory where the file should be cannot be read as one.
    std::filesystem::create_directory(dir_.File("settings.json"));
    WriteText(dir_.File("settings.json.bak"), kGoodFile);
    LogCapture log;
    Settings settings;
    EXPECT_FALSE(settings.Open(dir_.path()));
    EXPECT_EQ(settings.GetInt("Level"), 3);
    EXPECT_EQ(NamesStartingWith(dir_.path(), "settings.json.corrupt-").size(), 1u);
    EXPECT_EQ(log.Count(LogLevel::Warning, "not a regular file"), 1) << log.Dump();
    // A regular file cannot be renamed over a directory, so this save also depends on Open having
    // cleared the name.
    EXPECT_TRUE(settings.Save()) << log.Dump();
}

// Pipes block whoever opens them for reading until a writer comes: the game would hang at start.
TEST_F(SettingsTest, PipesInTheDataDirectoryAreRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(dir_.File("settings.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir_.File("settings.json.bak").c_str(), 0600), 0);
    // This one stands in the way of Save, not Open: the count of two below covers the main file
    // and the backup. Opening a pipe for writing can block as well, until a reader comes, so Save
    // must get past it without waiting.
    ASSERT_EQ(::mkfifo(dir_.File("settings.json.tmp").c_str(), 0600), 0);
    LogCapture log;
    Settings settings;
    EXPECT_FALSE(settings.Open(dir_.path()));
    EXPECT_EQ(log.Count(LogLevel::Warning, "not a regular file"), 2) << log.Dump();
    settings.SetInt("Level", 2);
    ASSERT_TRUE(settings.Save()) << log.Dump();
    Settings reopened;
    EXPECT_TRUE(reopened.Open(dir_.path()));
    EXPECT_EQ(reopened.GetInt("Level"), 2);
}

TEST_F(SettingsTest, LinkedFileIsReadAndSavedThroughTheLink) {
    std::filesystem::create_directory(dir_.File("real"));
    WriteText(dir_.File("real/kept.json"), kGoodFile);
    std::filesystem::create_directory(dir_.File("data"));
    // A relative target is resolved from the directory holding the link, so this leads from data/
    // to real/kept.json.
    std::filesystem::create_symlink("../real/kept.json", dir_.File("data/settings.json"));
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.File("data")));
    EXPECT_EQ(settings.GetInt("Level"), 3);
    settings.SetInt("Level", 4);
    ASSERT_TRUE(settings.Save());
    // Repeated without a change, which shows that Save writes even when the store is not dirty.
    // The first save puts the file with Level 3 into the backup; the second puts the one with
    // Level 4 there, which is what the check of kept.json.bak expects. The backup sits beside the
    // link's target and takes the target's name.
    ASSERT_TRUE(settings.Save());

    EXPECT_TRUE(std::filesystem::is_symlink(dir_.File("data/settings.json")));
    EXPECT_EQ(Json::parse(ReadText(dir_.File("real/kept.json")))["int"]["Level"], 4);
    EXPECT_EQ(Json::parse(ReadText(dir_.File("real/kept.json.bak")))["int"]["Level"], 4);
    Settings reopened;
    EXPECT_TRUE(reopened.Open(dir_.File("data")));
    EXPECT_EQ(reopened.GetInt("Level"), 4);
}

TEST_F(SettingsTest, MovingAsideNeverReplacesAnEarlierBrokenFile) {
    // Occupy the names this second (and the next, in case the clock ticks) would use.
    std::vector<std::string> occupied;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t : {now, now + 1}) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char stamp[32];
        // Must match the stamp that Open puts into the name, in UTC and to the second; otherwise
        // the occupied names would not collide and the test would prove nothing.
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        const std::string name = std::string("settings.json.corrupt-") + stamp;
        WriteText(dir_.File(name), "earlier " + name);
        WriteText(dir_.File(name + "-1"), "earlier " + name + "-1");
        occupied.push_back(name);
        occupied.push_back(name + "-1");
    }
    WriteText(dir_.File("settings.json"), "{broken");
    Settings settings;
    EXPECT_FALSE(settings.Open(dir_.path()));

    for (const std::string& name : occupied) EXPECT_EQ(ReadText(dir_.File(name)), "earlier " + name);
    const auto aside = NamesStartingWith(dir_.path(), "settings.json.corrupt-");
    // Four names were taken, two for each second, so a fifth must have appeared. Both the plain
    // stamp and its "-1" form are in use, which means that trying a single suffix is not enough.
    ASSERT_EQ(aside.size(), occupied.size() + 1);
    int holdingBroken = 0;
    for (const std::string& name : aside) holdingBroken += ReadText(dir_.File(name)) == "{broken";
    EXPECT_EQ(holdingBroken, 1);
}

TEST_F(SettingsTest, BadEntryIsDroppedAndTheRestKept) {
    struct Case {
        const char* name;
        const char* file;
        // The name expected in quotes in the warning: the entry's key, or the section's name when
        // the whole section is refused.
        const char* badKey;
    };
    // The integer limits are missed by exactly one: 2147483648 is INT_MAX + 1 and -2147483649 is
    // INT_MIN - 1. 18446744073709551615 is 2^64 - 1, which would turn into -1 if it were simply
    // cut to 32 bits. 1e39 fits a double but not a float, whose largest value is about 3.4e38. For
    // a key in two sections the int is the one kept, as "good" must read 1.
    const Case cases[] = {
        {"string in int", R"({"int": {"Level": "abc", "good": 1}})", "Level"},
        {"fraction in int", R"({"int": {"Level": 3.5, "good": 1}})", "Level"},
        {"int above 32 bits", R"({"int": {"Level": 2147483648, "good": 1}})", "Level"},
        {"int below 32 bits", R"({"int": {"Level": -2147483649, "good": 1}})", "Level"},
        {"huge unsigned int", R"({"int": {"Level": 18446744073709551615, "good": 1}})", "Level"},
        {"bool in int", R"({"int": {"Level": true, "good": 1}})", "Level"},
        {"null in float", R"({"float": {"speed": null}, "int": {"good": 1}})", "speed"},
        {"float too large", R"({"float": {"speed": 1e39}, "int": {"good": 1}})", "speed"},
        {"object in string", R"({"string": {"name": {"a": 1}}, "int": {"good": 1}})", "name"},
        {"number in string", R"({"string": {"name": 5}, "int": {"good": 1}})", "name"},
        {"key in two sections", R"({"int": {"good": 1}, "float": {"good": 2.5}})", "good"},
        {"unknown section", R"({"int": {"good": 1}, "bool": {"x": true}})", "bool"},
        // A section of the wrong shape loses its own entries only.
        {"float section not an object", R"({"float": [1, 2, 3], "int": {"good": 1}})", "float"},
        {"string section is a string", R"({"string": "name", "int": {"good": 1}})", "string"},
        // Beyond the range of a double: the JSON parser alone would refuse the whole file.
        {"float beyond a double", R"({"float": {"speed": 1e400}, "int": {"good": 1}})", "speed"},
        {"negative int beyond a double", R"({"int": {"Level": -1e400, "good": 1}})", "Level"},
        {"huge number in string", R"({"string": {"name": 1e999}, "int": {"good": 1}})", "name"},
        {"nested list in int", R"({"int": {"Level": [[[[[[[[1]]]]]]]], "good": 1}})", "Level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteText(dir.File("settings.json"), c.file);
        LogCapture log;
        Settings settings;
        EXPECT_FALSE(settings.Open(dir.path()));
        EXPECT_EQ(settings.GetInt("good"), 1);
        EXPECT_EQ(log.Count(LogLevel::Warning), 1) << log.Dump();
        EXPECT_EQ(log.Count(LogLevel::Warning, std::string("\"") + c.badKey + "\""), 1) << log.Dump();
        // The file itself was readable, so it stays where it is.
        EXPECT_TRUE(NamesStartingWith(dir.path(), "settings.json.corrupt-").empty());
        // Dirty although no setter was called: memory now differs from the file, and the next save
        // is what removes the bad entry from disk.
        EXPECT_TRUE(settings.Dirty());
    }
}

// Keys and values are printed in warnings: however large they are, a line stays short and one line.
TEST_F(SettingsTest, WarningsNeverPrintUnboundedValues) {
    const std::string big(100000, 'x');
    // Three entries are bad: a string under a 100000-character key, a list holding a 5000-digit
    // number, and a null. The raw string keeps \n as a JSON escape, so the parser turns it into a
    // real line break inside the key, which the warning must not print as such. The long value in
    // "string" is valid and adds no warning.
    const std::string file = R"({"int": {")" + big + R"(": "a", "list": [)" + std::string(5000, '1') +
                             R"(], "line\nbreak": null, "good": 1}, "string": {"long": ")" + big.substr(0, 5000) +
                             "\"}}";
    WriteText(dir_.File("settings.json"), file);
    LogCapture log;
    Settings settings;
    EXPECT_FALSE(settings.Open(dir_.path()));
    EXPECT_EQ(settings.GetInt("good"), 1);
    ASSERT_EQ(log.Count(LogLevel::Warning), 3) << log.Dump();
    for (const LogLine& line : log.Lines()) {
        EXPECT_LT(line.message.size(), 300u) << line.message;
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
    }
}

TEST_F(SettingsTest, LenientButExactNumberReading) {
    // Integers are accepted in the float section, the 32-bit limits themselves in the int section.
    WriteText(dir_.File("settings.json"), R"({"int": {"lo": -2147483648, "hi": 2147483647},
                                              "float": {"whole": 2, "max": 3.4028234663852886e38}})");
    Settings settings;
    // True means that nothing was dropped. These are the last values inside the limits, while the
    // bad-entry cases use the first ones outside; the "max" literal is FLT_MAX written out with a
    // double's precision.
    EXPECT_TRUE(settings.Open(dir_.path()));
    EXPECT_EQ(settings.GetInt("lo"), INT_MIN);
    EXPECT_EQ(settings.GetInt("hi"), INT_MAX);
    EXPECT_EQ(settings.GetFloat("whole"), 2.0f);
    EXPECT_EQ(settings.GetFloat("max"), FLT_MAX);
}

TEST_F(SettingsTest, SaveKeepsThePreviousFileAsBackup) {
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.path()));
    settings.SetInt("n", 1);
    ASSERT_TRUE(settings.Save());
    // The first save has nothing to keep.
    EXPECT_FALSE(Exists(dir_.File("settings.json.bak")));
    const std::string first = ReadText(settings.Path());

    settings.SetInt("n", 2);
    ASSERT_TRUE(settings.Save());
    EXPECT_EQ(ReadText(dir_.File("settings.json.bak")), first);
    EXPECT_EQ(Json::parse(ReadText(settings.Path()))["int"]["n"], 2);
    // The exact listing also shows that no settings.json.tmp is left after a successful save.
    EXPECT_EQ(ListDir(dir_.path()), (std::set<std::string>{"settings.json", "settings.json.bak"}));

    // The backup is a separate file from the new one, not a second name for it.
    struct stat mainInfo {};
    struct stat bakInfo {};
    ASSERT_EQ(::stat(settings.Path().c_str(), &mainInfo), 0);
    ASSERT_EQ(::stat(dir_.File("settings.json.bak").c_str(), &bakInfo), 0);
    // Two hard links to one file would share an inode number, and then damage to the contents of
    // one would reach the other.
    EXPECT_NE(mainInfo.st_ino, bakInfo.st_ino);
}

TEST_F(SettingsTest, MissingFileWithBackupLoadsTheBackup) {
    WriteText(dir_.File("settings.json.bak"), kGoodFile);
    LogCapture log;
    Settings settings;
    EXPECT_TRUE(settings.Open(dir_.path()));
    EXPECT_EQ(settings.GetInt("Level"), 3);
    EXPECT_EQ(log.Count(LogLevel::Info, "settings.json.bak"), 1) << log.Dump();
    EXPECT_EQ(log.Count(LogLevel::Warning), 0) << log.Dump();

    // The first save must not discard the only good copy before the new file is in place.
    settings.SetInt("Level", 4);
    ASSERT_TRUE(settings.Save());
    // There was no main file to turn into a backup, so this save leaves the old backup alone. It
    // still holds Level 3 while the new main file holds 4.
    EXPECT_EQ(ReadText(dir_.File("settings.json.bak")), kGoodFile);
    Settings reloaded;
    ASSERT_TRUE(reloaded.Open(dir_.path()));
    EXPECT_EQ(reloaded.GetInt("Level"), 4);
}

TEST_F(SettingsTest, FailedSaveLeavesFilesAsTheyWereAndStaysDirty) {
    struct Case {
        const char* name;
        // Puts an obstacle in the data directory; returns the path the error should name.
        std::string (*obstruct)(const TempDir&);
        const char* errnoText;
    };
    // The messages are the system's text for EISDIR, which Linux gives both for opening a
    // directory for writing and for unlinking one. The backup obstacle has a directory inside it,
    // so removing it as an empty directory would fail too.
    const Case cases[] = {
        {"temporary file is a directory",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.File("settings.json.tmp"));
             return d.File("settings.json.tmp");
         },
         "Is a directory"},
        {"backup cannot be removed",
         [](const TempDir& d) {
             std::filesystem::create_directories(d.File("settings.json.bak/inside"));
             return d.File("settings.json.bak");
         },
         "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Settings settings;
        ASSERT_TRUE(settings.Open(dir.path()));
        settings.SetInt("n", 1);
        ASSERT_TRUE(settings.Save());
        const std::string saved = ReadText(settings.Path());
        const std::string named = c.obstruct(dir);
        // Taken after the obstacle is in place, so the comparison at the end allows for it and
        // catches anything else the failed save adds or removes, such as a leftover temporary
        // file.
        const auto before = ListDir(dir.path());

        LogCapture log;
        settings.SetInt("n", 2);
        EXPECT_FALSE(settings.Save());
        EXPECT_TRUE(settings.Dirty());
        EXPECT_EQ(log.Count(LogLevel::Error, named + ": " + c.errnoText), 1) << log.Dump();
        EXPECT_EQ(ReadText(settings.Path()), saved);
        EXPECT_EQ(ListDir(dir.path()), before);
    }
}

TEST_F(SettingsTest, SaveFailsCleanlyWhenTheDataDirectoryIsGone) {
    const std::string dataDir = dir_.File("data");
    Settings settings;
    ASSERT_TRUE(settings.Open(dataDir));
    // This remove works only on an empty directory, which holds here because Open has written
    // nothing into it.
    std::filesystem::remove(dataDir);
    // A file where the directory was cannot be replaced by one.
    WriteText(dataDir, "not a directory");
    LogCapture log;
    settings.SetInt("n", 1);
    EXPECT_FALSE(settings.Save());
    EXPECT_EQ(log.Count(LogLevel::Error, dataDir + "/settings.json.tmp: Not a directory"), 1) << log.Dump();
    EXPECT_EQ(ReadText(dataDir), "not a directory");
}

TEST_F(SettingsTest, SaveIfDirtyBacksOffAfterFailuresAndRecovers) {
    Settings settings;
    ASSERT_TRUE(settings.Open(dir_.path()));
    std::filesystem::create_directory(dir_.File("settings.json.tmp"));
    settings.SetInt("n", 1);

    LogCapture log;
    // All 100 calls report failure, including those that only wait for the next attempt, so false
    // does not mean that a write was tried.
    for (int frame = 0; frame < 100; ++frame) EXPECT_FALSE(settings.SaveIfDirty());
    // The retries are quiet: a run of failures is said once.
    EXPECT_EQ(log.Count(LogLevel::Error), 1) << log.Dump();
    EXPECT_TRUE(settings.SaveFailing());

    std::filesystem::remove(dir_.File("settings.json.tmp"));
    int frames = 0;
    // The loop does not sleep, so the wait between attempts has to run out by the number of calls,
    // and within 2000 of them. The bound keeps the test from hanging if no attempt ever succeeds.
    while (settings.Dirty() && frames < 2000) {
        settings.SaveIfDirty();
        ++frames;
    }
    EXPECT_FALSE(settings.Dirty());
    EXPECT_FALSE(settings.SaveFailing());
    EXPECT_EQ(log.Count(LogLevel::Info, "settings saved again"), 1) << log.Dump();
    EXPECT_EQ(Json::parse(ReadText(settings.Path()))["int"]["n"], 1);

    // After a success a new failure is retried straight away again.
    std::filesystem::create_directory(dir_.File("settings.json.tmp"));
    settings.SetInt("n", 2);
    log.Clear();
    // The logged error shows that this very call tried to write. Had the earlier waiting period
    // still applied, it would have returned false in silence.
    EXPECT_FALSE(settings.SaveIfDirty());
    EXPECT_EQ(log.Count(LogLevel::Error), 1);
}

// Whatever bytes are in the file, Open returns and the store can then be saved and reopened cleanly.
TEST_F(SettingsTest, AnyContentIsSurvived) {
    const std::string valid =
        R"({"float": {"levelOpenPercentage": 0.5}, "int": {"Level": 3}, "string": {"name": "egg"}})";
    // A fixed seed with a generator whose sequence is set by the standard, so a failing round
    // number brings back the same content on the next run.
    std::mt19937 random(12345);
    for (int round = 0; round < 200; ++round) {
        std::string content = valid;
        // A quarter of the rounds use up to 199 random bytes, which rarely get far in a parser.
        // The others make one to four small edits to a valid file, so that the damage also reaches
        // the checks behind the parser.
        if (round % 4 == 0) {
            content.assign(random() % 200, '\0');
            for (char& c : content) c = static_cast<char>(random());
        } else {
            const int edits = 1 + static_cast<int>(random() % 4);
            // An erase can leave the content empty, and the modulo below would then divide by
            // zero, so the edits stop there.
            for (int e = 0; e < edits && !content.empty(); ++e) {
                const size_t at = random() % content.size();
                switch (random() % 3) {
                    case 0:
                        content[at] = static_cast<char>(random());
                        break;
                    case 1:
                        content.erase(at, 1 + random() % 8);
                        break;
                    default:
                        // Inserts one of 11 characters that matter to JSON syntax or numbers; the
                        // modulo must match the length of that literal.
                        content.insert(at, 1, "{}[]\",:0e-\\"[random() % 11]);
                        break;
                }
            }
        }
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        WriteText(dir.File("settings.json"), content);
        Settings settings;
        // The result is ignored because an edit can leave a perfectly valid file, so either answer
        // is right. After the save the second Open has no such freedom and must return true.
        EXPECT_NO_THROW(settings.Open(dir.path()));
        settings.SetInt("after", round);
        ASSERT_TRUE(settings.Save());
        Settings reopened;
        EXPECT_TRUE(reopened.Open(dir.path()));
        EXPECT_EQ(reopened.GetInt("after"), round);
    }
}

}  // namespace
}  // namespace eng::storage_test
