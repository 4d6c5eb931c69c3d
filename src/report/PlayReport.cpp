/*
 * Follows the bot's play level by level and turns it into a level-design report in JSON or HTML.
 * PlayRecorder fills one LevelRecord per level: game events bring eggs and results, and OnFrameEnd
 * starts records and adds playing time. BeginLevel has to run before anything can be recorded,
 * because it builds splinePiece_, the shared map from spline index to a slot in the record's
 * pieces, through which HeadPiece and PieceAt decide where time and losses belong. PlayReport
 * joins such reports, and both ToJson and ToHtml start from Sum, which folds the ended levels into
 * totals, so the two formats agree on the figures.
 */
#include "report/PlayReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "flow/GameEvents.h"
#include "flow/GameManager.h"
#include "levels/LevelManager.h"
#include "levels/LevelScript.h"
#include "levels/ProceduralPool.h"
#include "levels/ThemeChanger.h"
#include "obstacles/LinearObstacle.h"
#include "obstacles/RotatingObject.h"
#include "platform/core/HtmlEscape.h"
#include "platform/core/Log.h"
#include "platform/storage/DurableFile.h"
#include "splines/Spline.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"
#include "train/FollowedController.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// ---- sums ----

struct Tally {
    int played = 0;
    int won = 0;
    // A fraction from 0 to 1, for example 3 won of 4 gives 0.75. With nothing played it is 0
    // instead of a division by zero.
    double Rate() const { return played > 0 ? double(won) / played : 0.0; }
};

// Totals of one piece name over the ended levels. Two units are mixed here: placed and reached
// count placements, while levels and levelsLost count levels. A road that holds the piece twice
// adds 2 to placed but 1 to levels.
struct PieceSums {
    std::string name;
    // Points into the report's pieces map and is null when the report knows nothing of the name,
    // so the report must outlive these sums.
    const PieceInfo* info = nullptr;
    int placed = 0;
    // Levels whose road held the piece at least once.
    int levels = 0;
    // Placements on which the train's head spent at least one counted frame; a level lost early
    // leaves its later pieces unreached.
    int reached = 0;
    int eggsLost = 0;
    int levelsLost = 0;
    double seconds = 0;
    // Mean seconds of play per placement the train reached.
    double MeanSeconds() const { return reached > 0 ? seconds / reached : 0.0; }
    // Share of the levels it was in that were lost on it.
    double LossRate() const { return levels > 0 ? double(levelsLost) / levels : 0.0; }
    // A piece without info counts as not fixed, so it can still be named slowest or hardest.
    bool Fixed() const { return info && info->fixed; }
};

// The result of one pass over a report. The slowest and hardest pointers refer to elements of this
// object's own pieces vector, so pieces must not grow once they are set, and a copied Sums would
// still point into the original.
struct Sums {
    Tally total;
    int eggsCollected = 0;
    int eggsLost = 0;
    double seconds = 0;
    std::map<int, Tally> byNumber;
    // Per bot profile (in order of first appearance), its win rate by level number and whether the
    // level number was a bonus level.
    std::vector<std::pair<std::string, std::map<int, Tally>>> byProfileNumber;
    // Holds an entry just for bonus numbers, so readers test for presence with count and not for
    // the value.
    std::map<int, bool> bonus;
    // In order of first appearance, so that the tables follow the progression.
    std::vector<std::pair<std::string, Tally>> byPool, byTheme, byPalette;
    std::vector<PieceSums> pieces;
    // Stays null when no piece that can be chosen was reached, which the reports show as null or
    // "none".
    const PieceSums* slowest = nullptr;
    const PieceSums* hardest = nullptr;
};

// Finds the tally by a linear search, which keeps the list in order of first appearance where a
// map would sort it. The reference lasts until the next new key is added to the same list, as that
// may move the elements.
Tally& Entry(std::vector<std::pair<std::string, Tally>>& list, const std::string& key) {
    for (auto& [name, tally] : list)
        if (name == key) return tally;
    return list.emplace_back(key, Tally{}).second;
}

// Goes through the levels once, adding each ended one to every table, then picks the slowest and
// hardest pieces when the vector they point into has stopped growing.
Sums Sum(const PlayReport& report) {
    Sums s;
    std::map<std::string, size_t> pieceIndex;
    // Looks a piece up by index and not by pointer, because s.pieces moves its elements as it
    // grows. The returned reference is therefore good until the next call with a new name; the
    // loop below finishes with one before asking for another.
    auto piece = [&](const std::string& name) -> PieceSums& {
        auto [it, added] = pieceIndex.emplace(name, s.pieces.size());
        if (added) {
            PieceSums p;
            p.name = name;
            if (auto info = report.pieces.find(name); info != report.pieces.end()) p.info = &info->second;
            s.pieces.push_back(p);
        }
        return s.pieces[it->second];
    };
    for (const LevelRecord& level : report.levels) {
        // A level without a result would count as played and not won, which is to say as lost.
        if (!level.ended) continue;
        // One level goes into five tallies. Their addresses can be held together because each
        // lives in a different container, so adding an entry to one does not move the others.
        for (Tally* t : {&s.total, &s.byNumber[level.number], &Entry(s.byPool, level.pool),
                         &Entry(s.byTheme, level.theme), &Entry(s.byPalette, level.palette)}) {
            ++t->played;
            if (level.won) ++t->won;
        }
        {
            auto it = std::find_if(s.byProfileNumber.begin(), s.byProfileNumber.end(),
                                   [&](const auto& e) { return e.first == level.profile; });
            if (it == s.byProfileNumber.end()) it = s.byProfileNumber.insert(it, {level.profile, {}});
            Tally& t = it->second[level.number];
            ++t.played;
            if (level.won) ++t.won;
            // The mark belongs to the level number, not to the profile: one bonus level under a
            // number marks that number for each profile.
            if (level.pool == "Bonus") s.bonus[level.number] = true;
        }
        s.eggsCollected += level.eggsCollected;
        s.eggsLost += level.eggsLost;
        s.seconds += level.seconds;
        std::set<std::string> seen;
        for (size_t i = 0; i < level.pieces.size(); ++i) {
            const PieceVisit& visit = level.pieces[i];
            PieceSums& p = piece(visit.piece);
            ++p.placed;
            // The insert succeeds at the first sight of a name in this level. Pieces A, B, A give
            // A two placements and one level.
            if (seen.insert(visit.piece).second) ++p.levels;
            if (visit.reached) ++p.reached;
            p.eggsLost += visit.eggsLost;
            p.seconds += visit.seconds;
        }
        // A lost level is charged to one piece of its own road, so levelsLost cannot exceed levels
        // and LossRate stays within 0 to 1. A lostOn outside the list charges no piece.
        if (!level.won && level.lostOn >= 0 && level.lostOn < static_cast<int>(level.pieces.size()))
            ++piece(level.pieces[static_cast<size_t>(level.lostOn)].piece).levelsLost;
    }
    // The start and level-end pieces are on every road: naming them would say nothing about design.
    for (const PieceSums& p : s.pieces) {
        if (p.Fixed()) continue;
        // The strict comparison leaves a tie with the piece that appeared first.
        if (p.reached > 0 && (!s.slowest || p.MeanSeconds() > s.slowest->MeanSeconds())) s.slowest = &p;
        const auto lossPerPlacement = [](const PieceSums* q) {
            return q->placed > 0 ? double(q->eggsLost) / q->placed : 0.0;
        };
        // Equal loss rates, such as all zero in a run without a lost level, are settled by eggs
        // lost per placement. At the same rate, 4 eggs over 5 placements (0.8) beat 3 over 6
        // (0.5); a full tie stays with the earlier piece.
        if (p.levels > 0 && (!s.hardest || p.LossRate() > s.hardest->LossRate() ||
                             (p.LossRate() == s.hardest->LossRate() &&
                              lossPerPlacement(&p) > lossPerPlacement(s.hardest))))
            s.hardest = &p;
    }
    // Returning the local object moves or elides it, and a moved vector keeps its elements in
    // place, so slowest and hardest still point at the right pieces.
    return s;
}

// Scales, rounds to a whole number and scales back: 0.66667 to 4 decimals becomes 6667 / 10000 =
// 0.6667. Halves round away from zero.
double Round(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The caller names the key, so levels, pools, themes and palettes share one layout. Json is the
// ordered kind, which keeps the keys as inserted, with the name first.
Json TallyJson(const std::string& keyName, const Json& key, const Tally& t) {
    Json j;
    j[keyName] = key;
    j["played"] = t.played;
    j["won"] = t.won;
    j["winRate"] = Round(t.Rate(), 4);
    return j;
}

// A piece without info still gets an empty path and an empty pools array, so that each piece
// object has the same keys.
Json PieceJson(const PieceSums& p) {
    Json j;
    j["piece"] = p.name;
    j["path"] = p.info ? p.info->path : "";
    j["pools"] = p.info ? p.info->pools : std::vector<std::string>{};
    j["fixed"] = p.Fixed();
    j["placed"] = p.placed;
    j["levels"] = p.levels;
    j["reached"] = p.reached;
    j["eggsLost"] = p.eggsLost;
    j["levelsLost"] = p.levelsLost;
    j["lossRate"] = Round(p.LossRate(), 4);
    j["meanSeconds"] = Round(p.MeanSeconds(), 3);
    return j;
}

// ---- HTML ----

std::string Num(double value, int decimals) {
    // snprintf stops at the size of the buffer, so a number too long for it is cut and not written
    // past its end.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Takes a fraction, not a percentage: 0.375 gives "37.5 %".
std::string Percent(double rate) {
    return Num(rate * 100.0, 1) + " %";
}

// Horizontal bars, one per row, scaled to max (or to the largest value).
std::string BarChart(const std::vector<std::pair<std::string, double>>& bars, double max,
                     const std::function<std::string(double)>& label) {
    // The given max is a lower bound that larger values raise. Passing 1.0 makes a full bar mean
    // 100 % for rates, and passing 0 stretches the largest value over the full width.
    for (const auto& [name, value] : bars) max = std::max(max, value);
    // With no bars, or all of them zero, this avoids dividing by zero and leaves bars of no
    // length.
    if (max <= 0) max = 1;
    // Pixels. The 90 added to the width below leave room for the value written to the right of a
    // full bar.
    const int rowHeight = 18, labelWidth = 220, barWidth = 360;
    const int height = rowHeight * static_cast<int>(bars.size()) + 4;
    std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(labelWidth + barWidth + 90) +
                      "\" height=\"" + std::to_string(height) + "\" role=\"img\">";
    int y = 2;
    for (const auto& [name, value] : bars) {
        // A value of 0.25 against a max of 1.0 gives 360 * 0.25 = 90 pixels. The clamp keeps a
        // negative value from giving a negative width, which SVG does not allow.
        const int w = static_cast<int>(std::lround(barWidth * std::clamp(value / max, 0.0, 1.0)));
        svg += "<text x=\"" + std::to_string(labelWidth - 6) + "\" y=\"" + std::to_string(y + 13) +
               "\" text-anchor=\"end\">" + eng::EscapeHtml(name) + "</text>";
        svg += "<rect x=\"" + std::to_string(labelWidth) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
               std::to_string(w) + "\" height=\"" + std::to_string(rowHeight - 4) + "\"/>";
        svg += "<text x=\"" + std::to_string(labelWidth + w + 6) + "\" y=\"" + std::to_string(y + 13) + "\">" +
               eng::EscapeHtml(label(value)) + "</text>";
        y += rowHeight;
    }
    return svg + "</svg>\n";
}

// Vertical columns in play order (eggs collected per level), coloured by the level's result.
std::string ColumnChart(const std::vector<const LevelRecord*>& levels) {
    // Starting at 1 and not 0 keeps the height calculation from dividing by zero when no eggs were
    // collected at all.
    int max = 1;
    for (const LevelRecord* l : levels) max = std::max(max, l->eggsCollected);
    const int height = 120;
    // Columns take up to 14 pixels each and narrow once they would pass 760 in total: 54 levels
    // still get 14, while 100 levels get 7.6.
    const double step = levels.empty() ? 1.0 : std::min(14.0, 760.0 / double(levels.size()));
    // The extra 40 are the 30 pixels to the left that hold the axis labels and 10 to spare on the
    // right.
    const int width = static_cast<int>(std::ceil(step * double(levels.size()))) + 40;
    std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(height + 20) + "\" role=\"img\">";
    svg += "<text x=\"0\" y=\"10\">" + std::to_string(max) + "</text>";
    svg += "<text x=\"0\" y=\"" + std::to_string(height) + "\">0</text>";
    for (size_t i = 0; i < levels.size(); ++i) {
        // The tallest column is 110 pixels, just below the label of the maximum. With a maximum of
        // 20, a level with 5 eggs gets 27.5; as SVG counts y downwards, its top lies at 120 - 27.5
        // = 92.5.
        const double h = double(height - 10) * levels[i]->eggsCollected / max;
        // A column is a pixel narrower than its step to leave a gap, but at least one pixel wide
        // so that it still shows in a long run.
        svg += "<rect class=\"" + std::string(levels[i]->won ? "won" : "lost") + "\" x=\"" +
               Num(30 + step * double(i), 2) + "\" y=\"" + Num(height - h, 2) + "\" width=\"" +
               Num(std::max(1.0, step - 1.0), 2) + "\" height=\"" + Num(h, 2) + "\"><title>level " +
               std::to_string(levels[i]->number) + ": " + std::to_string(levels[i]->eggsCollected) +
               " eggs</title></rect>";
    }
    return svg + "</svg>\n";
}

// A piece's road from above, forward pointing up, fitted into a small square.
std::string Sketch(const PieceShape& shape) {
    // A line needs two points, so a piece whose road was never sampled gets an empty cell.
    if (shape.road.size() < 2) return "";
    // Start from the opposite extremes, so that the first point replaces both.
    eng::Vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const eng::Vec2& p : shape.road) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // About the road's width in scene units around it; the stroke is drawn at that width.
    const float margin = 4.0f;
    // The box comes from the road alone; obstacles farther out than the margin do not widen it.
    lo -= eng::Vec2(margin);
    hi += eng::Vec2(margin);
    // The longer side sets both sides of the square, which keeps the road's proportions. The
    // margin makes it at least 8, so the view box is never empty.
    const float size = std::max(hi.x - lo.x, hi.y - lo.y);
    const eng::Vec2 centre = (lo + hi) * 0.5f;
    // The y axis is flipped for SVG, so the top edge is the largest y negated. A straight road
    // from (0,0) to (0,20) spans -4 to 24 with the margin: size 28, centre (0,10), and a corner at
    // (-14,-24).
    const float x0 = centre.x - size * 0.5f, y0 = -(centre.y + size * 0.5f);
    auto point = [](const eng::Vec2& p) { return Num(p.x, 2) + "," + Num(-p.y, 2); };
    std::string svg = "<svg class=\"sketch\" width=\"72\" height=\"72\" viewBox=\"" + Num(x0, 2) + " " +
                      Num(y0, 2) + " " + Num(size, 2) + " " + Num(size, 2) + "\">";
    std::string points;
    for (const eng::Vec2& p : shape.road) points += point(p) + " ";
    svg += "<polyline class=\"road\" stroke-width=\"4.5\" points=\"" + points + "\"/>";
    // The box is shown 72 pixels wide, so a sixtieth of its size draws a line of about 1.2 pixels
    // whether the piece is short or long.
    svg += "<polyline class=\"line\" stroke-width=\"" + Num(size / 60.0f, 2) + "\" points=\"" + points + "\"/>";
    // The first sampled point is the start of the piece's first spline, taken as the entry.
    svg += "<circle class=\"entry\" cx=\"" + Num(shape.road.front().x, 2) + "\" cy=\"" +
           Num(-shape.road.front().y, 2) + "\" r=\"2\"/>";
    for (const eng::Vec2& o : shape.obstacles)
        svg += "<circle class=\"obstacle\" cx=\"" + Num(o.x, 2) + "\" cy=\"" + Num(-o.y, 2) + "\" r=\"2.2\"/>";
    return svg + "</svg>";
}

// Names pass through EscapeHtml because they come from content files and object names, and may
// hold characters that would break the markup.
std::string TallyTable(const std::string& heading, const std::vector<std::pair<std::string, Tally>>& rows) {
    std::string html = "<table><tr><th>" + eng::EscapeHtml(heading) + "</th><th>played</th><th>won</th><th>win rate</th></tr>\n";
    for (const auto& [name, t] : rows)
        html += "<tr><td>" + eng::EscapeHtml(name) + "</td><td>" + std::to_string(t.played) + "</td><td>" +
                std::to_string(t.won) + "</td><td>" + Percent(t.Rate()) + "</td></tr>\n";
    return html + "</table>\n";
}

// The bars use a fixed scale of 1.0, so equal lengths mean equal win rates in each section that is
// built here.
std::string TallySection(const std::string& title, const std::string& heading,
                         const std::vector<std::pair<std::string, Tally>>& rows) {
    std::vector<std::pair<std::string, double>> bars;
    for (const auto& [name, t] : rows) bars.emplace_back(name, t.Rate());
    return "<h2>" + eng::EscapeHtml(title) + "</h2>\n" + BarChart(bars, 1.0, Percent) + TallyTable(heading, rows);
}

// The text must be longer than the ending, so a file called just ".html" is refused, and the
// subtraction cannot wrap below zero. Case matters: ".HTML" does not match.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keeps the extension: "a/b/c.json" becomes "c.json", and a path without a slash comes back
// unchanged.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first array under key anywhere in a JSON document.
const nlohmann::json* FindArray(const nlohmann::json& j, const std::string& key) {
    // An object's own key wins over deeper ones. If the key is there but does not hold an array,
    // the search goes on into the values, depth first. The result points into j and is valid no
    // longer than j is.
    if (j.is_object()) {
        if (auto it = j.find(key); it != j.end() && it->is_array()) return &*it;
        for (const auto& [k, v] : j.items())
            if (const nlohmann::json* found = FindArray(v, key)) return found;
    } else if (j.is_array()) {
        for (const auto& v : j)
            if (const nlohmann::json* found = FindArray(v, key)) return found;
    }
    return nullptr;
}

// The piece (a direct child of the road container) that holds t.
eng::Transform* PieceRoot(eng::Transform* t, const eng::Transform* road) {
    while (t && t->parent() != road) t = t->parent();
    // Null when the walk ran past the top of the hierarchy without meeting road, which means that
    // the object does not lie under it.
    return t;
}

}  // namespace

// ---- bot profiles and the audit ----

// The win rate by level number, one column per bot profile: difficulty through each theme.
std::string ProfileSection(const Sums& s) {
    // Makes one row per level number and one column per profile, both taken from byProfileNumber;
    // without an ended level there is no section at all.
    if (s.byProfileNumber.empty()) return "";
    std::string html = "<h2>Win rate per level number and bot profile</h2>\n<p>";
    for (const auto& [profile, numbers] : s.byProfileNumber) {
        Tally all;
        for (const auto& [number, t] : numbers) {
            all.played += t.played;
            all.won += t.won;
        }
        html += eng::EscapeHtml(profile) + ": " + std::to_string(all.played) + " levels, " + Percent(all.Rate()) + " won. ";
    }
    html += "Bonus levels are marked.</p>\n<table><tr><th>level</th>";
    // The union of the numbers played by all profiles, so a profile that got less far still lines
    // up with the others.
    std::set<int> numbers;
    for (const auto& [profile, byNumber] : s.byProfileNumber) {
        html += "<th>" + eng::EscapeHtml(profile) + "</th>";
        for (const auto& entry : byNumber) numbers.insert(entry.first);
    }
    html += "</tr>\n";
    for (int number : numbers) {
        html += "<tr><td>level " + std::to_string(number) + (s.bonus.count(number) ? " (bonus)" : "") + "</td>";
        for (const auto& [profile, byNumber] : s.byProfileNumber) {
            // A number the profile never played gives an empty cell, to tell it apart from one
            // played and lost, which reads "0.0 %".
            auto it = byNumber.find(number);
            html += "<td>" + (it == byNumber.end() ? std::string("") : Percent(it->second.Rate()) + " of " +
                                                                           std::to_string(it->second.played)) +
                    "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

int CountKind(const std::vector<AuditFault>& faults, FaultKind kind) {
    return static_cast<int>(std::count_if(faults.begin(), faults.end(), [&](const AuditFault& f) { return f.kind == kind; }));
}

// Gives the count per kind and then each fault in full; the HTML section shortens its list, this
// one does not.
Json AuditJson(const PlayReport& report) {
    Json j;
    j["levelsAudited"] = report.levelsAudited;
    j["faults"] = report.faults.size();
    j["byKind"] = Json::object();
    // Running through the kinds and not the faults lists a kind without faults as 0. The cast
    // relies on the enumerators counting up from 0 without gaps, so a new kind needs kFaultKinds
    // raised too, or it is left out of the counts.
    for (int k = 0; k < kFaultKinds; ++k)
        j["byKind"][ToString(static_cast<FaultKind>(k))] = CountKind(report.faults, static_cast<FaultKind>(k));
    j["list"] = Json::array();
    for (const AuditFault& f : report.faults) {
        Json one;
        one["kind"] = ToString(f.kind);
        one["level"] = f.level;
        one["piece"] = f.piece;
        one["frame"] = f.frame;
        one["measured"] = f.measured;
        j["list"].push_back(one);
    }
    return j;
}

// Counts per kind come first, zeros included, so a reader sees which checks were made; the list of
// single faults follows just when there are some.
std::string AuditSection(const PlayReport& report) {
    std::string html = "<h2>Play audit</h2>\n<p>" + std::to_string(report.faults.size()) + " faults in " +
                       std::to_string(report.levelsAudited) + " levels audited.</p>\n<table><tr><th>fault</th><th>count</th></tr>\n";
    for (int k = 0; k < kFaultKinds; ++k)
        html += "<tr><td>" + std::string(ToString(static_cast<FaultKind>(k))) + "</td><td>" +
                std::to_string(CountKind(report.faults, static_cast<FaultKind>(k))) + "</td></tr>\n";
    html += "</table>\n";
    if (report.faults.empty()) return html;
    // The first faults in full; the rest are in the JSON report.
    constexpr size_t kListed = 200;
    html += "<table><tr><th>level</th><th>piece</th><th>frame</th><th>fault</th><th>measured</th></tr>\n";
    for (size_t i = 0; i < report.faults.size() && i < kListed; ++i) {
        const AuditFault& f = report.faults[i];
        html += "<tr><td>" + std::to_string(f.level) + "</td><td>" + eng::EscapeHtml(f.piece) + "</td><td>" +
                std::to_string(f.frame) + "</td><td>" + ToString(f.kind) + "</td><td>" + eng::EscapeHtml(f.measured) +
                "</td></tr>\n";
    }
    return html + "</table>\n";
}

// ---- PlayReport ----

bool PlayReport::IsHtml(const std::string& file) {
    return EndsWith(file, ".html");
}

// The ending alone picks the format, here and in Write, so a file name has to satisfy exactly one
// of these two tests.
bool PlayReport::IsJson(const std::string& file) {
    return EndsWith(file, ".json");
}

// Appends the other report's levels after this one's. Tables kept in order of first appearance
// therefore depend on the order in which reports are added.
void PlayReport::Add(const PlayReport& other) {
    // AddAudit marks the report as audited even with no faults, so a report that was never audited
    // must not go through it.
    if (other.audited) AddAudit(other.faults, other.levelsAudited);
    levels.insert(levels.end(), other.levels.begin(), other.levels.end());
    for (const auto& [name, info] : other.pieces) {
        // For a piece known to both, the path and the fixed mark already here are kept, the pools
        // are united without duplicates, and the shape is taken over if there is none yet.
        auto [it, added] = pieces.emplace(name, info);
        if (added) continue;
        for (const std::string& pool : info.pools)
            if (std::find(it->second.pools.begin(), it->second.pools.end(), pool) == it->second.pools.end())
                it->second.pools.push_back(pool);
        if (it->second.shape.road.empty()) it->second.shape = info.shape;
    }
}

// The audited flag is separate from the fault list so that an audit that found nothing still
// appears, as 0 faults, while a run without an audit shows no audit part.
void PlayReport::AddAudit(const std::vector<AuditFault>& found, int levelsChecked) {
    audited = true;
    levelsAudited += levelsChecked;
    faults.insert(faults.end(), found.begin(), found.end());
}

// Works from the same Sum as the HTML page, then adds the single levels, which the page shows just
// as columns.
std::string PlayReport::ToJson() const {
    const Sums s = Sum(*this);
    Json j;
    j["levelsPlayed"] = s.total.played;
    j["won"] = s.total.won;
    // Sum counts ended levels alone, so whatever was not won was lost.
    j["lost"] = s.total.played - s.total.won;
    j["winRate"] = Round(s.total.Rate(), 4);
    j["eggsCollected"] = s.eggsCollected;
    j["eggsLost"] = s.eggsLost;
    j["playSeconds"] = Round(s.seconds, 2);
    j["byLevelNumber"] = Json::array();
    for (const auto& [number, t] : s.byNumber) j["byLevelNumber"].push_back(TallyJson("level", number, t));
    j["byProfile"] = Json::array();
    for (const auto& [profile, numbers] : s.byProfileNumber) {
        Json p;
        Tally all;
        p["profile"] = profile;
        p["byLevelNumber"] = Json::array();
        for (const auto& [number, t] : numbers) {
            all.played += t.played;
            all.won += t.won;
            Json n = TallyJson("level", number, t);
            n["bonus"] = s.bonus.count(number) > 0;
            p["byLevelNumber"].push_back(n);
        }
        p["played"] = all.played;
        p["won"] = all.won;
        p["winRate"] = Round(all.Rate(), 4);
        j["byProfile"].push_back(p);
    }
    // Without an audit the key is absent, which differs from an audit with 0 faults.
    if (audited) j["audit"] = AuditJson(*this);
    j["byPool"] = Json::array();
    for (const auto& [name, t] : s.byPool) j["byPool"].push_back(TallyJson("pool", name, t));
    j["byTheme"] = Json::array();
    for (const auto& [name, t] : s.byTheme) j["byTheme"].push_back(TallyJson("theme", name, t));
    j["byPalette"] = Json::array();
    for (const auto& [name, t] : s.byPalette) j["byPalette"].push_back(TallyJson("palette", name, t));
    j["pieces"] = Json::array();
    for (const PieceSums& p : s.pieces) j["pieces"].push_back(PieceJson(p));
    // A default Json is null, so the key is there even when no piece could be named.
    j["slowestPiece"] = s.slowest ? Json(s.slowest->name) : Json();
    j["hardestPiece"] = s.hardest ? Json(s.hardest->name) : Json();
    j["levels"] = Json::array();
    for (const LevelRecord& level : levels) {
        // The same filter as in Sum, so this array has as many entries as levelsPlayed says.
        if (!level.ended) continue;
        Json l;
        l["level"] = level.number;
        l["pool"] = level.pool;
        l["theme"] = level.theme;
        l["palette"] = level.palette;
        l["won"] = level.won;
        l["eggsCollected"] = level.eggsCollected;
        l["eggsLost"] = level.eggsLost;
        l["seconds"] = Round(level.seconds, 2);
        l["pieces"] = Json::array();
        for (const PieceVisit& v : level.pieces) l["pieces"].push_back(v.piece);
        // A negative lostOn means no piece and becomes null. Any other value is used directly as
        // an index, so it has to be a slot of this level's own pieces, as OnLevelEnded stores it.
        l["lostOn"] = level.lostOn >= 0 ? Json(level.pieces[static_cast<size_t>(level.lostOn)].piece) : Json();
        j["levels"].push_back(l);
    }
    return j.dump(2) + "\n";
}

// Builds one page with its styles and SVG charts inline, so the file can be read or passed on
// without others beside it.
std::string PlayReport::ToHtml() const {
    const Sums s = Sum(*this);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>Eggtrain level-design report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:24px;color:#222;background:#fafaf7}\n"
        "table{border-collapse:collapse;margin:8px 0 24px}\n"
        "td,th{border:1px solid #ccc;padding:3px 8px;text-align:right;vertical-align:middle}\n"
        "td:first-child,th:first-child{text-align:left}\n"
        ".chart text{font-size:12px;fill:#333}.chart rect{fill:#4a8fd8}\n"
        ".chart rect.won{fill:#5bb55b}.chart rect.lost{fill:#d65b4a}\n"
        ".sketch{background:#e8efe0;border-radius:4px}\n"
        ".sketch .road{fill:none;stroke:#8a8a8a;stroke-linecap:round;stroke-linejoin:round}\n"
        ".sketch .line{fill:none;stroke:#fff}.sketch .entry{fill:#3a9a3a}.sketch .obstacle{fill:#d03a2a}\n"
        "tr.bad td{background:#fbe3df}\n"
        "</style></head><body>\n<h1>Level-design report</h1>\n";
    html += "<p>" + std::to_string(s.total.played) + " levels played, " + std::to_string(s.total.won) +
            " won (" + Percent(s.total.Rate()) + "), " + std::to_string(s.eggsCollected) + " eggs collected, " +
            std::to_string(s.eggsLost) + " eggs lost, " + Num(s.seconds, 1) + " s of play.</p>\n";
    // Each branch closes the bold tag itself, because the figures after a piece's name are not
    // bold while "none" has no figures.
    html += "<p>Slowest piece: <b>" +
            (s.slowest ? eng::EscapeHtml(s.slowest->name) + "</b> (" + Num(s.slowest->MeanSeconds(), 2) + " s a visit)"
                       : std::string("none</b>")) +
            ". Hardest piece: <b>" +
            (s.hardest ? eng::EscapeHtml(s.hardest->name) + "</b> (" + Percent(s.hardest->LossRate()) +
                             " of its levels lost on it)"
                       : std::string("none</b>")) +
            ".</p>\n";

    // The map is keyed by number and so already sorted; the names are made here because
    // TallySection takes text keys. Sorting the text instead would put "level 10" before "level
    // 2".
    std::vector<std::pair<std::string, Tally>> byNumber;
    for (const auto& [number, t] : s.byNumber) byNumber.emplace_back("level " + std::to_string(number), t);
    html += TallySection("Win rate per level number", "level", byNumber);
    html += ProfileSection(s);
    if (audited) html += AuditSection(*this);
    html += TallySection("Win rate per pool", "pool", s.byPool);
    html += TallySection("Win rate per theme", "theme", s.byTheme);
    html += TallySection("Win rate per palette", "palette", s.byPalette);

    html += "<h2>Pieces</h2>\n<p>Rows in red lose more than a quarter of the levels they are in. "
            "Grey road from above, entry in green, obstacles in red.</p>\n";
    // Sorts pointers and leaves s.pieces alone, since the chart of mean seconds below keeps the
    // order of first appearance. The stable sort keeps that order among equal loss rates as well.
    std::vector<const PieceSums*> order;
    for (const PieceSums& p : s.pieces) order.push_back(&p);
    std::stable_sort(order.begin(), order.end(),
                     [](const PieceSums* a, const PieceSums* b) { return a->LossRate() > b->LossRate(); });
    html += "<table><tr><th>piece</th><th>road</th><th>pools</th><th>placed</th><th>levels</th>"
            "<th>eggs lost</th><th>levels lost</th><th>loss rate</th><th>mean s</th></tr>\n";
    for (const PieceSums* p : order) {
        std::string pools;
        if (p->info)
            for (const std::string& pool : p->info->pools) pools += (pools.empty() ? "" : ", ") + pool;
        // Replaces whatever pools were listed, because a fixed piece is placed regardless of the
        // level's pool.
        if (p->Fixed()) pools = "every level";
        // Strictly more than a quarter: a piece that lost 1 of its 4 levels is not marked, 2 of 5
        // is.
        html += std::string(p->LossRate() > 0.25 ? "<tr class=\"bad\">" : "<tr>") + "<td>" + eng::EscapeHtml(p->name) +
                "</td><td>" + (p->info ? Sketch(p->info->shape) : "") + "</td><td>" + eng::EscapeHtml(pools) +
                "</td><td>" + std::to_string(p->placed) + "</td><td>" + std::to_string(p->levels) +
                "</td><td>" + std::to_string(p->eggsLost) + "</td><td>" + std::to_string(p->levelsLost) +
                "</td><td>" + Percent(p->LossRate()) + "</td><td>" + Num(p->MeanSeconds(), 2) + "</td></tr>\n";
    }
    html += "</table>\n";

    std::vector<std::pair<std::string, double>> lossBars, timeBars;
    for (const PieceSums* p : order) lossBars.emplace_back(p->name, p->LossRate());
    // A max of 0 scales the bars to the worst piece, so small loss rates can still be told apart.
    // A full bar here does not mean 100 %.
    html += "<h2>Levels lost on each piece</h2>\n" + BarChart(lossBars, 0.0, Percent);
    for (const PieceSums& p : s.pieces) timeBars.emplace_back(p.name, p.MeanSeconds());
    html += "<h2>Mean seconds on each piece</h2>\n" +
            BarChart(timeBars, 0.0, [](double v) { return Num(v, 2) + " s"; });

    std::vector<const LevelRecord*> played;
    for (const LevelRecord& level : levels)
        if (level.ended) played.push_back(&level);
    html += "<h2>Eggs collected per level</h2>\n<p>In play order; green won, red lost.</p>\n" + ColumnChart(played);
    return html + "</body></html>\n";
}

// Finds out before a run whether the report could be written after it: the ending, the folder, the
// target itself and then a real write beside it.
eng::Result<void> PlayReport::CheckTarget(const std::string& file) {
    using R = eng::Result<void>;
    if (!IsHtml(file) && !IsJson(file))
        return R::Fail("--report needs a file name ending in .html or .json, not '" + file + "'");
    // A bare file name has no parent path and means the current folder; "out/a.html" gives "out".
    const fs::path folder = fs::path(file).has_parent_path() ? fs::path(file).parent_path() : fs::path(".");
    // With an error code these calls report failure by returning false instead of throwing, so a
    // folder that cannot be examined is treated as missing.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return R::Fail("--report " + file + ": no folder " + folder.string());
    if (fs::is_directory(file, ec)) return R::Fail("--report " + file + ": is a folder");
    // A trial of the temporary file now, rather than after a long run.
    const std::string temporary = file + ".tmp";
    std::string error;
    // Writes an empty file beside the target, so a report already there keeps its content. A
    // failed removal afterwards is ignored, as the write was what had to be tested.
    if (!eng::storage::WriteFileSynced(temporary, "", error)) return R::Fail("--report " + error);
    fs::remove(temporary, ec);
    return {};
}

eng::Result<void> PlayReport::Write(const std::string& file) const {
    using R = eng::Result<void>;
    // Checked again because Write can be called without CheckTarget, and any name that is not HTML
    // would otherwise be written as JSON.
    if (!IsHtml(file) && !IsJson(file))
        return R::Fail("--report needs a file name ending in .html or .json, not '" + file + "'");
    // The whole text is built before the target is touched.
    const std::string text = IsHtml(file) ? ToHtml() : ToJson();
    std::string error;
    if (!eng::storage::ReplaceFileDurably(file, text, error)) return R::Fail(error);
    return {};
}

// ---- PlayRecorder ----

PlayRecorder::PlayRecorder(std::string profile) : profile_(std::move(profile)) {
    // The handler captures this, so the recorder has to stay at the same address for as long as
    // events_ holds the subscription.
    events_ = GameEvents::Of(eng::World::Current()).Subscribe([this](const GameEvent& event) {
        if (const auto* cracked = std::get_if<events::EggCracked>(&event)) {
            OnEggCracked(cracked->position);
        } else if (std::holds_alternative<events::EggCollected>(event)) {
            // There is no record before the first level has begun; eggs collected until then are
            // not counted.
            if (LevelRecord* level = Current()) ++level->eggsCollected;
        } else if (std::holds_alternative<events::LevelWon>(event)) {
            OnLevelEnded(true);
        } else if (std::holds_alternative<events::LevelLost>(event)) {
            OnLevelEnded(false);
        } else if (std::holds_alternative<events::LevelReady>(event)) {
            // Read at the frame's end, once the rest of the frame has placed the new level's objects.
            levelReady_ = true;
        }
    });
}

PlayRecorder::~PlayRecorder() = default;

// The record that events and time go to, or null before the first BeginLevel and whenever train_
// is empty. It may already have ended: egg events still add to it then, while OnLevelEnded and
// OnFrameEnd test for that themselves.
LevelRecord* PlayRecorder::Current() {
    return report_.levels.empty() || !train_ ? nullptr : &report_.levels.back();
}

// Collects what the report says about pieces and themes beyond what play shows. The flag is set
// first, so this runs once even when the pool or the level manager is absent.
void PlayRecorder::ReadContent() {
    contentRead_ = true;
    if (ProceduralPool* pool = ProceduralPool::Instance().Get()) {
        for (const Pool& p : pool->Pools)
            for (const eng::TemplateRef& t : p.typeFreeObjects) {
                if (!t) continue;
                // Keyed by the name of the template's root object. BeginLevel looks pieces up by
                // the name of the placed object, so the two names must be equal for a piece to get
                // its path and pools.
                PieceInfo& info = report_.pieces[t->root().name];
                info.path = t->path();
                const std::string name = ToString(p.type);
                // A template can be in several pools, or several times in one; each pool name is
                // listed once.
                if (std::find(info.pools.begin(), info.pools.end(), name) == info.pools.end())
                    info.pools.push_back(name);
            }
        for (const eng::TemplateRef& t : {pool->Start, pool->LevelEnd}) {
            if (!t) continue;
            PieceInfo& info = report_.pieces[t->root().name];
            info.path = t->path();
            info.fixed = true;
        }
    }
    // Themes are records inside the scene and their palettes are assets known only by pointer: their
    // names come from the paths the scene file (or the scene part that holds the pool) lists for them.
    LevelManager* levels = LevelManager::Instance().Get();
    // Without a manager themeNames_ stays empty, and BeginLevel falls back to a bare "theme N".
    if (!levels) return;
    eng::ContentLibrary& content = eng::World::Current().content();
    std::vector<std::string> files;
    for (const char* folder : {"scenes", "scenes/parts"})
        for (const std::string& name : content.ListTemplates(folder)) files.push_back(folder + ("/" + name) + ".json");
    std::vector<std::vector<std::string>> listed;
    for (const std::string& file : files) {
        auto json = content.ReadJson(file);
        if (!json.ok()) continue;
        const nlohmann::json* pool = FindArray(json.value(), "levelThemePool");
        // Themes are matched to the file's entries by position, so a list of another length must
        // belong to something else and is passed over.
        if (!pool || pool->size() != levels->levelThemePool.size()) continue;
        for (const auto& entry : *pool) {
            // Each entry gets a list, even an empty one when it has no themeList; skipping it
            // would shift the later themes onto the wrong paths.
            std::vector<std::string>& paths = listed.emplace_back();
            if (entry.is_object() && entry.contains("themeList") && entry["themeList"].is_array())
                for (const auto& path : entry["themeList"])
                    if (path.is_string()) paths.push_back(path.get<std::string>());
        }
        // The first file that fits is used, so further matches cannot append a second set of
        // entries.
        break;
    }
    for (size_t i = 0; i < levels->levelThemePool.size(); ++i) {
        std::string name = "theme " + std::to_string(i + 1);
        const auto& theme = levels->levelThemePool[i];
        if (i < listed.size() && theme) {
            std::string palettes;
            for (const std::string& path : listed[i]) {
                // The name is stored under the asset's address. BeginLevel finds it again if the
                // theme changer holds that same object, and writes "unnamed" otherwise.
                auto asset = content.LoadAsset<ThemeScriptable>(path);
                if (asset.ok()) paletteNames_[asset.value().get()] = BaseName(path);
                palettes += (palettes.empty() ? "" : ", ") + BaseName(path);
            }
            if (!palettes.empty()) name += " (" + palettes + ")";
        }
        // Pushed for each theme, with or without palettes, so that an index into levelThemePool is
        // also an index into themeNames_. The second theme with palettes a.json and b.json reads
        // "theme 2 (a.json, b.json)".
        themeNames_.push_back(name);
    }
}

// Opens the record of a level just assembled and maps its splines to pieces. It also sketches each
// piece name not seen before, while the objects are there to be measured.
void PlayRecorder::BeginLevel(LevelScript& level, FollowedController& train) {
    if (!contentRead_) ReadContent();
    train_ = eng::Ref<FollowedController>(&train);
    // Old slots index the previous record's pieces. Left in place, they would charge this level's
    // time and losses to the wrong pieces.
    splinePiece_.clear();
    lastCrackPiece_ = -1;
    // A level still running when the next one replaced it was never finished; it is not counted.
    if (!report_.levels.empty() && !report_.levels.back().ended) report_.levels.pop_back();
    LevelRecord& record = report_.levels.emplace_back();
    // LevelCount starts at 0, so the first level is recorded as 1.
    record.number = LevelManager::LevelCount + 1;
    record.profile = profile_;
    record.pool = ToString(level.levelData.poolType);
    const int themeIndex = LevelManager::Instance() ? LevelManager::Instance()->bonusLevelIndex : -1;
    // An index outside the known names, such as -1 without a manager, still gives a numbered name,
    // here "theme 0".
    record.theme = themeIndex >= 0 && themeIndex < static_cast<int>(themeNames_.size())
                       ? themeNames_[static_cast<size_t>(themeIndex)]
                       : "theme " + std::to_string(themeIndex + 1);
    record.palette = "none";
    if (ThemeChanger* changer = ThemeChanger::I().Get(); changer && changer->currentTheme) {
        auto it = paletteNames_.find(changer->currentTheme.get());
        // "unnamed" means that a theme is active but its asset was not among those listed; "none"
        // means that no theme is active.
        record.palette = it != paletteNames_.end() ? it->second : "unnamed";
    }
    const eng::Transform* road = level._levelRoadParent.Get();
    eng::Transform* previous = nullptr;
    const eng::Transform* previousSketched = nullptr;
    std::set<std::string> sketching;
    for (const auto& ref : level._splineMeshRenderers) {
        SplineMeshRenderer* renderer = ref.Get();
        eng::Transform* root = renderer ? PieceRoot(&renderer->transform(), road) : nullptr;
        if (!root) {
            // Each renderer adds exactly one entry, -1 where there is no piece. HeadPiece indexes
            // this list by the follower's spline index, so a skipped entry would shift all later
            // ones.
            splinePiece_.push_back(-1);
            continue;
        }
        // Neighbouring splines of one object form one visit. Objects are compared, not names, so
        // two copies of a piece in a row stay two visits: roots A, A, B, A' give the slots 0, 0,
        // 1, 2.
        if (root != previous) {
            record.pieces.push_back(PieceVisit{root->gameObject().name});
            previous = root;
        }
        const int slot = static_cast<int>(record.pieces.size()) - 1;
        splinePiece_.push_back(slot);
        // The first time a piece is seen, its road (every spline of it) and obstacles in its own frame.
        const std::string& name = root->gameObject().name;
        // Adds an entry for a piece that no pool listed; its path and pools stay empty, but it
        // still gets a sketch.
        PieceInfo& info = report_.pieces[name];
        // The first spline fills the road, so from the second one on the emptiness test alone
        // would stop the sketch. The set remembers that this name is being drawn during this
        // level.
        if (info.shape.road.empty()) sketching.insert(name);
        if (!sketching.count(name)) continue;
        if (const Spline* spline = renderer->GetComponent<Spline>()) {
            constexpr int kSamples = 32;
            // Runs up to and including kSamples, 33 points in all, so both ends of the spline (0
            // and 1) are in the sketch.
            for (int i = 0; i <= kSamples; ++i) {
                const eng::Vec3 p = root->InverseTransformPoint(spline->GetPoint(float(i) / kSamples));
                // Dropping the height gives the view from above, and z, the piece's forward,
                // becomes the sketch's upward axis.
                info.shape.road.emplace_back(p.x, p.z);
            }
        }
        // The searches below cover the whole piece, so they run once per object; a piece with
        // three splines would otherwise list each obstacle three times.
        if (root == previousSketched) continue;
        previousSketched = root;
        auto place = [&](const eng::Transform& t) {
            const eng::Vec3 p = root->InverseTransformPoint(t.position());
            info.shape.obstacles.emplace_back(p.x, p.z);
        };
        for (const RotatingObject* o : root->gameObject().GetComponentsInChildren<RotatingObject>(true))
            place(o->transform());
        for (const LinearObstacle* o : root->gameObject().GetComponentsInChildren<LinearObstacle>(true))
            place(o->transform());
    }
}

// Maps the spline the train's head is on to a slot in the current record. Gives -1 without a train
// or follower, for an index outside the map, or for a spline that belongs to no piece.
int PlayRecorder::HeadPiece() const {
    const FollowedController* train = train_.Get();
    const SplineFollower* head = train ? train->splineFollower.Get() : nullptr;
    if (!head) return -1;
    const int spline = head->CurrentSplineIndex();
    return spline >= 0 && spline < static_cast<int>(splinePiece_.size()) ? splinePiece_[static_cast<size_t>(spline)]
                                                                          : -1;
}

// Compares the position with each sampled point of the road and takes the piece of the nearest.
// That suits an event such as a cracked egg, which may lie well behind the head, where HeadPiece
// would name the wrong piece.
int PlayRecorder::PieceAt(const eng::Vec3& position) const {
    const FollowedController* train = train_.Get();
    const SplineFollower* head = train ? train->splineFollower.Get() : nullptr;
    if (!head) return -1;
    float best = std::numeric_limits<float>::max();
    int found = -1;
    const auto& samples = head->_normalizedOrientedPoints;
    // The outer index of the samples is taken as the spline index, the same one splinePiece_ uses;
    // the second bound guards against the two differing in length.
    for (size_t s = 0; s < samples.size() && s < splinePiece_.size(); ++s)
        for (const OrientedPoint& p : samples[s]) {
            const float d = eng::Magnitude(p.Position() - position);
            if (d < best) {
                best = d;
                found = splinePiece_[s];
            }
        }
    // The nearest spline may belong to no piece, or there may be no samples; the piece under the
    // head is the next best answer.
    return found >= 0 ? found : HeadPiece();
}

void PlayRecorder::OnEggCracked(const eng::Vec3& position) {
    LevelRecord* level = Current();
    if (!level) return;
    // Counted before a piece is looked for, so the level's total holds even when no piece can be
    // charged and may exceed the sum over its pieces.
    ++level->eggsLost;
    int slot = PieceAt(position);
    if (slot < 0) slot = HeadPiece();
    // As a last resort the loss goes to the first piece of the road; without pieces it stays with
    // the level alone.
    if (slot < 0 && !level->pieces.empty()) slot = 0;
    if (slot < 0) return;
    ++level->pieces[static_cast<size_t>(slot)].eggsLost;
    // Remembered because OnLevelEnded blames a lost level on the last piece where an egg cracked.
    // The crack therefore has to be reported before the loss.
    lastCrackPiece_ = slot;
}

void PlayRecorder::OnLevelEnded(bool won) {
    LevelRecord* level = Current();
    // The first result stands; a second win or loss event for the same level changes nothing.
    if (!level || level->ended) return;
    level->ended = true;
    level->won = won;
    if (!won) {
        // Blames the place of the last cracked egg before that of the head, as the head may
        // already have moved on to another piece. The first piece is the last resort.
        level->lostOn = lastCrackPiece_ >= 0 ? lastCrackPiece_ : HeadPiece();
        if (level->lostOn < 0 && !level->pieces.empty()) level->lostOn = 0;
    }
}

// Begins a new record before adding time, so the frame in which a level becomes ready already
// counts towards that level if play is allowed.
void PlayRecorder::OnFrameEnd() {
    LevelScript* level = LevelManager::_currentLevel.Get();
    FollowedController* train = level ? level->currentFollowController.Get() : nullptr;
    if (levelReady_ && level && train) BeginLevel(*level, *train);
    // Cleared even when the level or its train was not there, so a ready event is used in its own
    // frame or not at all.
    levelReady_ = false;
    LevelRecord* record = Current();
    // Time runs just while the level has no result and the game allows play, so waiting before the
    // start or after the end does not lengthen the figures.
    if (!record || record->ended || !GameManager::CanPlay) return;
    const double dt = eng::Time::deltaTime();
    record->seconds += dt;
    // The level's clock has already advanced; a head on a spline without a piece adds to no visit,
    // so the visits can sum to less than the level's seconds.
    if (const int slot = HeadPiece(); slot >= 0) {
        PieceVisit& visit = record->pieces[static_cast<size_t>(slot)];
        visit.reached = true;
        visit.seconds += dt;
    }
}
