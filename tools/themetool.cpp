// Authoring command for the colour themes (assets/Themes/*.json): runs the theme asset's authoring
// operations on a file and writes it back, so a palette is built as its author would build it.
//
//   themetool new <theme.json>                       a new asset with the default values
//   themetool stage <theme.json> <Group> <#RRGGBB>   appends a colour to the staging list
//   themetool add-from-list <theme.json>             moves the staged colours into the theme's colours
//   themetool gradient <theme.json> <#zero> <#one>   sets the sky gradient's end colours, and from it
//                                                    the fog, height fog and sky colours
//   themetool fog <theme.json> <percent>             fog colour from the gradient at percent
//   themetool height-fog <theme.json> <percent>      height fog colour from the gradient at percent
//   themetool show <theme.json>                      prints the theme's colours
//
// Groups are the GroupType names (Ground, Decor, Obstacles, VehicleBody, SkyBoxLow, SkyBoxHigh,
// S_RendererFog, GroundHeightFog, Road, RoadSide). Every failure is one line naming the file and what is wrong.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "levels/ThemeScriptable.h"
#include "platform/content/Fields.h"
#include "platform/storage/DurableFile.h"

namespace {

int Usage() {
    std::fputs(
        "usage: themetool new|add-from-list|show <theme.json>\n"
        "       themetool stage <theme.json> <Group> <colour>\n"
        "       themetool gradient <theme.json> <zero colour> <one colour>\n"
        "       themetool fog|height-fog <theme.json> <percent 0..100>\n",
        stderr);
    return 2;
}

int Fail(const std::string& file, const std::string& message) {
    std::fprintf(stderr, "themetool: %s: %s\n", file.c_str(), message.c_str());
    return 1;
}

bool Load(const std::string& file, ThemeScriptable& theme, std::string& error) {
    eng::storage::FileRead read = eng::storage::ReadWholeFile(file, 1 << 20);
    if (!read.ok) {
        error = read.missing ? "no such file" : read.error;
        return false;
    }
    const eng::Json j = eng::Json::parse(read.text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "not a JSON object";
        return false;
    }
    eng::ReadContext ctx(nullptr, nullptr, nullptr);
    if (!eng::ReadFields(eng::FieldsOf<ThemeScriptable>(), &theme, j, ctx, eng::FieldMode::All)) {
        error = ctx.FieldPath() + ": " + ctx.error();
        return false;
    }
    return true;
}

// Written beside the file and renamed over it, so an interrupted run leaves the old theme whole.
bool Save(const std::string& file, const ThemeScriptable& theme, std::string& error) {
    return eng::storage::ReplaceFileDurably(file, theme.ToJson().dump(2) + "\n", error);
}

bool ParseColor(const std::string& text, eng::Color& out, std::string& error) {
    eng::Result<eng::Color> c = eng::ReadColor(eng::Json(text));
    if (!c.ok()) {
        error = "colour '" + text + "': " + c.error();
        return false;
    }
    out = c.value();
    return true;
}

bool ParsePercent(const std::string& text, float& out, std::string& error) {
    try {
        size_t used = 0;
        out = std::stof(text, &used);
        if (used == text.size() && out >= 0 && out <= 100) return true;
    } catch (const std::exception&) {
    }
    error = "percent '" + text + "': expected a number 0..100";
    return false;
}

bool ParseGroup(const std::string& text, GroupType& out) {
    for (const auto& [value, name] : eng::EnumNames<GroupType>::Get())
        if (text == name) {
            out = value;
            return true;
        }
    return false;
}

void Show(const ThemeScriptable& theme) {
    for (const auto& [group, c] : theme.newGroupColors) {
        std::string name;
        for (const auto& [value, text] : eng::EnumNames<GroupType>::Get())
            if (value == group) name = text;
        std::printf("%-16s %.3f %.3f %.3f %.3f\n", name.c_str(), c.x, c.y, c.z, c.w);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string command = argv[1], file = argv[2];
    const std::vector<std::string> args(argv + 3, argv + argc);
    auto wants = [&](size_t n) { return args.size() == n; };

    ThemeScriptable theme;
    std::string error;
    if (command == "new") {
        if (!wants(0)) return Usage();
    } else if (!Load(file, theme, error)) {
        return Fail(file, error);
    }

    if (command == "new") {
    } else if (command == "show" && wants(0)) {
        Show(theme);
        return 0;
    } else if (command == "add-from-list" && wants(0)) {
        theme.AddFromList();
    } else if (command == "stage" && wants(2)) {
        ColorWithPalette entry;
        if (!ParseGroup(args[0], entry.groupType))
            return Fail(file, "'" + args[0] + "' is not a colour group");
        if (!ParseColor(args[1], entry.color, error)) return Fail(file, error);
        theme.colorsToAddGroupColors.push_back(entry);
    } else if (command == "gradient" && wants(2)) {
        if (!ParseColor(args[0], theme.gradientZeroColor, error) ||
            !ParseColor(args[1], theme.gradientOneColor, error))
            return Fail(file, error);
        theme.OnGradientColorsChanged();
    } else if (command == "fog" && wants(1)) {
        if (!ParsePercent(args[0], theme.fogColorPercentageOnGradient, error)) return Fail(file, error);
        theme.OnFogPercentageChanged();
    } else if (command == "height-fog" && wants(1)) {
        if (!ParsePercent(args[0], theme.groundHeightFogColorPercentageOnGradient, error))
            return Fail(file, error);
        theme.OnHeightFogPercentageChanged();
    } else {
        return Usage();
    }
    if (!Save(file, theme, error)) return Fail(file, error);
    return 0;
}
