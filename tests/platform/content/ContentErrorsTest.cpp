// Bad content: each fault gives one error that says where it is, and the load returns none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TestWorld.h"
#include "platform/content/ContentTestTypes.h"

namespace eng::test {
namespace {

using ::testing::HasSubstr;

// One row of the table. Rows fill the fields by position, so reordering them here would change
// what the rows mean.
struct BadCase {
    const char* name;
    // Files to write under the content root: path, text.
    std::vector<std::pair<std::string, std::string>> files;
    // Given without the extension: a load of "Levels/Nope" is reported as Levels/Nope.json. When a
    // row writes two files, this names the outer one, and the other is reached through a
    // "template" key.
    const char* load;
    // Every one must appear in the single error line: the file, the object path, the field, the fault.
    std::vector<std::string> mentions;
};

// A template whose child "Child" carries one TestMover with the given fields.
std::string WithMover(const std::string& fields, const std::string& extraChildren = "") {
    // The fields text is pasted right after the type and its comma, so it needs at least one key
    // and value and no comma at its end: "count": 1.5 gives { "type": "TestMover", "count": 1.5 }.
    // Empty text would leave a trailing comma, which is malformed JSON. The extraChildren text
    // follows Child's closing brace, so it must bring its own leading comma. Road and Lane serve
    // as reference targets and carry no components, which makes "Road/Lane" a bad partner.
    return R"({ "name": "Root", "children": [ { "name": "Road", "children": [ { "name": "Lane" } ] },
        { "name": "Child", "components": [ { "type": "TestMover", )" +
           fields + R"( } ] } )" + extraChildren + "] }";
}

// Objects inside objects, `depth` levels below the root.
std::string Nested(int depth) {
    // Depth counts the wrapping objects without the leaf: Nested(0) is the leaf alone, Nested(1)
    // is N holding Leaf, and Nested(200) makes 201 objects.
    std::string text;
    // Each pass opens an object and then a list, so the closing loop must run as often and shut
    // the list before the object.
    for (int i = 0; i < depth; ++i) text += R"({ "name": "N", "children": [ )";
    text += R"({ "name": "Leaf" })";
    for (int i = 0; i < depth; ++i) text += " ] }";
    return text;
}

// Chain0 places Chain1, which places Chain2, ... each template a file of its own.
std::vector<std::pair<std::string, std::string>> TemplateChain(int length) {
    // Ends up with length + 1 files. TemplateChain(40) gives Chain0 to Chain39, each placing the
    // next, and Chain40 with no children.
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < length; ++i)
        files.emplace_back("Chain" + std::to_string(i) + ".json",
                           R"({ "name": "C", "children": [ { "template": "Chain)" + std::to_string(i + 1) +
                               R"(" } ] })");
    // The last name placed by the loop must exist, or the chain would end in a missing template
    // and the row would have a second fault besides its depth.
    files.emplace_back("Chain" + std::to_string(length) + ".json", R"({ "name": "End" })");
    return files;
}

// Each row takes the same path: write its files, load once, then check for a null result, a single
// error line and the expected texts. Those are searched as substrings in no set order, so each
// should be specific; "id" with its quotes, for one, is not found by chance within a word such as
// inside.
TEST(ContentErrorsTest, EachFaultGivesOneErrorNamingWhereItIs) {
    // Object paths start at the root object's name, and a bad list entry adds its zero-based
    // index: in [1, "two", 3] the fault is steps[1]. A placed template appears under the name its
    // child entry gives (Root/Slot), or else under its own root's name (Root/Ok). The number rows
    // hit different limits: 1e400 does not fit a double, and the row expects just the file and the
    // number, while 1e39 fits a double but passes the float maximum of about 3.4e38, and the field
    // is named too.
    const BadCase cases[] = {
        {"missing file", {}, "Levels/Nope", {"Levels/Nope.json", "not found"}},
        {"malformed JSON", {{"Bad.json", R"({ "name": "Root", )"}}, "Bad", {"Bad.json", "malformed JSON"}},
        {"not an object", {{"Bad.json", "[1, 2]"}}, "Bad", {"Bad.json", "(root)"}},
        {"unknown component type",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "name": "Child",
              "components": [ { "type": "NoSuchThing" } ] } ] })"}},
         "Bad",
         {"Bad.json", "Root/Child", "NoSuchThing"}},
        {"component without a type",
         {{"Bad.json", R"({ "name": "Root", "components": [ { "count": 1 } ] })"}},
         "Bad",
         {"Bad.json", "Root", "type"}},
        {"field of the wrong type",
         {{"Bad.json", WithMover(R"("count": "three")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.count", "whole number"}},
        {"fraction in a whole-number field",
         {{"Bad.json", WithMover(R"("count": 1.5)")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.count"}},
        {"wrong type inside a list",
         {{"Bad.json", WithMover(R"("steps": [1, "two", 3])")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.steps[1]"}},
        {"vector of the wrong size",
         {{"Bad.json", WithMover(R"("offset": [1, 2])")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.offset"}},
        {"unknown enumeration name",
         {{"Bad.json", WithMover(R"("mode": "Fly")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.mode", "Fly"}},
        {"unknown field",
         {{"Bad.json", WithMover(R"("spede": 3)")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.spede", "unknown field"}},
        {"unknown object key",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "name": "Child", "colour": "red" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Child", "colour"}},
        {"layer out of range",
         {{"Bad.json", R"({ "name": "Root", "layer": 40 })"}},
         "Bad",
         {"Bad.json", "Root", "layer"}},
        {"object reference that does not resolve",
         {{"Bad.json", WithMover(R"("target": "Road/Nowhere")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.target", "Road/Nowhere"}},
        {"id that does not resolve",
         {{"Bad.json", WithMover(R"("anchor": "#nope")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.anchor", "#nope"}},
        {"reference inside a list that does not resolve",
         {{"Bad.json", WithMover(R"("waypoints": ["Road", "Gone"])")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.waypoints[1]", "Gone"}},
        {"component reference to an object without that component",
         {{"Bad.json", WithMover(R"("partner": "Road/Lane")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.partner", "Road/Lane"}},
        {"reference that is not a text",
         {{"Bad.json", WithMover(R"("target": 5)")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.target"}},
        {"template field naming a missing template",
         {{"Bad.json", WithMover(R"("spawn": "Pieces/Gone")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.spawn", "Pieces/Gone"}},
        {"nested template that is missing",
         {{"Bad.json",
           R"({ "name": "Root", "children": [ { "name": "Slot", "template": "Pieces/Gone" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Slot", "Pieces/Gone.json"}},
        {"fault inside a nested template names the nested file",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "Pieces/Broken" } ] })"},
          {"Pieces/Broken.json", R"({ "name": "Broken", "children": [ { "name": "Arm",
              "components": [ { "type": "TestMover", "speed": "fast" } ] } ] })"}},
         "Bad",
         {"Bad.json", "Pieces/Broken.json", "Broken/Arm", "TestMover.speed"}},
        {"nested template that includes itself",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "name": "Again", "template": "Bad" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Again", "includes itself"}},
        {"templates that include each other",
         {{"A.json", R"({ "name": "A", "children": [ { "template": "B" } ] })"},
          {"B.json", R"({ "name": "B", "children": [ { "template": "A" } ] })"}},
         "A",
         {"A.json", "B.json", "includes itself"}},
        {"children beside a nested template",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "Pieces/Ok", "children": [] } ] })"},
          {"Pieces/Ok.json", R"({ "name": "Ok" })"}},
         "Bad",
         {"Bad.json", "Root/Ok", "children"}},
        // The placed template's own "#id" references would stop resolving if its root's id changed.
        {"id beside a nested template",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "Pieces/Ok", "id": "mine" } ] })"},
          {"Pieces/Ok.json", R"({ "name": "Ok", "id": "own", "components": [ { "type": "TestMover",
              "target": "#own" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Ok", "\"id\""}},
        {"component override for a type the placed root lacks",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "Pieces/Ok",
              "components": [ { "type": "TestMover", "count": 2 } ] } ] })"},
          {"Pieces/Ok.json", R"({ "name": "Ok", "components": [ { "type": "TestPartner" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Ok", "TestMover", "no such component"}},
        {"component override for a type the placed root has twice",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "Pieces/Ok",
              "components": [ { "type": "TestPartner", "value": 2 } ] } ] })"},
          {"Pieces/Ok.json", R"({ "name": "Ok", "components": [ { "type": "TestPartner" }, { "type": "TestPartner" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Ok", "TestPartner", "more than one"}},
        {"bad field in a component override",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "Pieces/Ok",
              "components": [ { "type": "TestPartner", "value": "seven" } ] } ] })"},
          {"Pieces/Ok.json", R"({ "name": "Ok", "components": [ { "type": "TestPartner" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Ok", "TestPartner.value"}},
        // An overriding reference resolves inside the placed template, not from the placing file.
        {"overriding reference to an object outside the placed template",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "name": "Road" }, { "template": "Pieces/Arm",
              "components": [ { "type": "TestMover", "target": "Road" } ] } ] })"},
          {"Pieces/Arm.json", R"({ "name": "Arm", "components": [ { "type": "TestMover" } ] })"}},
         "Bad",
         {"Bad.json", "Root/Arm", "TestMover.target", "Road"}},
        {"path that leaves the content folder", {}, "../outside", {"../outside.json", "not a path inside"}},
        {"path that leaves the content folder half-way",
         {},
         "Levels/../../outside",
         {"../outside.json", "not a path inside"}},
        {"absolute path", {}, "/etc/passwd", {"/etc/passwd", "not a path inside"}},
        {"nested template outside the content folder",
         {{"Bad.json", R"({ "name": "Root", "children": [ { "template": "../outside" } ] })"}},
         "Bad",
         {"Bad.json", "Root", "../outside.json", "not a path inside"}},
        {"template field outside the content folder",
         {{"Bad.json", WithMover(R"("spawn": "../outside")")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.spawn", "not a path inside"}},
        {"number beyond the range of a double",
         {{"Bad.json", WithMover(R"("speed": 1e400)")}},
         "Bad",
         {"Bad.json", "1e400"}},
        {"number too large for a float field",
         {{"Bad.json", WithMover(R"("speed": 1e39)")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.speed", "outside the float range"}},
        {"number too large for a float inside a vector",
         {{"Bad.json", WithMover(R"("offset": [0, 1e39, 0])")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.offset", "element 1 is outside the float range"}},
        {"null inside a list of numbers",
         {{"Bad.json", WithMover(R"("steps": [1, null])")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.steps[1]", "null"}},
        {"null inside a list of references",
         {{"Bad.json", WithMover(R"("waypoints": [null])")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.waypoints[0]", "null"}},
        {"count above its limit",
         {{"Bad.json", WithMover(R"("copies": 2000000000)")}},
         "Bad",
         {"Bad.json", "Root/Child", "TestMover.copies", "2000000000", "0..100"}},
        {"count below its limit",
         {{"Bad.json", WithMover(R"("copies": -1)")}},
         "Bad",
         {"Bad.json", "TestMover.copies", "0..100"}},
        {"objects nested too deep",
         {{"Bad.json", Nested(200)}},
         "Bad",
         {"Bad.json", "nested deeper than"}},
        {"a long chain of nested templates",
         TemplateChain(40),
         "Chain0",
         {"Chain0.json", "nested more than"}},
        {"a folder where a template should be", {{"Dir.json/.keep", ""}}, "Dir", {"Dir.json", "not a regular file"}},
    };

    // The loader must know TestMover and TestPartner before the first load, or their rows would
    // fail as unknown types. Both tests call this, so it has to bear repeated calls within one
    // process.
    RegisterContentTestTypes();
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world and folder keep the rows apart. Many rows reuse the name Bad.json, so
        // sharing them could let one row's file answer for another, and a shared log would break
        // the count of one error.
        TestWorld tw;
        TempDir dir;
        // A valid template just outside the content root, which ".." paths must still not reach.
        dir.Write("outside.json", R"({ "name": "Outside" })");
        // The root sits one level below the temporary folder, so "../outside" names the valid file
        // just written. Without that file, a loader that wrongly followed the path would still
        // fail, merely because nothing was found.
        const std::string root = dir.path() + "/content";
        // Makes the content root and Levels exist even in rows with no files of their own. Levels
        // has to be real for "Levels/../../outside" to be a path the file system could follow out
        // of the root.
        dir.Write("content/Levels/.keep", "");
        for (const auto& [path, text] : c.files) dir.Write("content/" + path, text);
        tw.world().content().SetRoot(root);

        EXPECT_EQ(tw.world().content().Load(c.load), nullptr);
        // The count is taken before the second load below, which could log again. As an ASSERT it
        // also guards front() against an empty log; a failure leaves the whole test, so later rows
        // do not run.
        ASSERT_EQ(tw.log().Lines().size(), 1u) << tw.log().Dump();
        const LogLine& line = tw.log().Lines().front();
        EXPECT_EQ(line.level, LogLevel::Error);
        for (const std::string& text : c.mentions)
            EXPECT_THAT(line.message, HasSubstr(text)) << "wanted: " << text;
        // Nothing half-loaded stays behind: loading again fails the same way.
        EXPECT_FALSE(tw.world().content().LoadTemplate(c.load).ok());
    }
}

// The control for the table above: the template the field cases start from is itself valid, so each
// of them fails for the fault it adds.
TEST(ContentErrorsTest, TheTemplateTheFieldCasesStartFromIsValid) {
    RegisterContentTestTypes();
    TestWorld tw;
    TempDir dir;
    // Two fields go in as one text joined by a comma. The target path starts below the root and
    // leaves out its name, unlike the object paths in error messages, which begin with Root.
    dir.Write("Good.json", WithMover(R"("target": "Road/Lane", "count": 4)"));
    tw.world().content().SetRoot(dir.path());
    TemplateRef good = tw.world().content().Load("Good");
    // Stops the test before a null template is dereferenced.
    ASSERT_TRUE(good);
    GameObject& root = Instantiate(*good);
    auto* mover = root.transform().Find("Child")->gameObject().GetComponent<TestMover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->count, 4);
    // Compares addresses, so the reference must lead to the Lane made by this Instantiate call,
    // under this root, and not merely to some object of that name.
    EXPECT_EQ(mover->target.Get(), &root.transform().Find("Road/Lane")->gameObject());
    // Catches a fault that is logged while the load or the instantiation still goes through.
    EXPECT_EQ(tw.Errors(), 0) << tw.log().Dump();
}

}  // namespace
}  // namespace eng::test
