// The studio's page and its JSON twin: players and sessions by day, retention by install cohort and
// the level funnel for a range of UTC days.
#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "StatsServer.h"
#include "platform/core/HtmlEscape.h"

namespace stats {
namespace {

// "25.0%", or a dash when there is nothing to divide by.
std::string Share(long long part, long long whole) {
    // The dash is an HTML entity, so this result fits the page and not the JSON, where ReportJson
    // writes null for the same case. The casts keep the fraction that integer division would drop:
    // 1 of 3 gives "33.3%".
    if (whole <= 0) return "&mdash;";
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f%%",
                  100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// Bars of one or two series over labelled slots, scaled to the largest value.
struct Series {
    // Picks the fill colour from the style block in RenderPage and doubles as the series name in a
    // bar's tooltip.
    const char* cssClass;
    std::vector<long long> values;
};
// Needs at least one series, because the bar width divides by their number, and in each series one
// value per slot, because values are indexed by slot. The label and the CSS classes go into the
// markup as they are and must hold no markup characters; slot texts are escaped. Having no slots
// is fine and draws just the axis.
void Chart(std::ostringstream& html, const char* label, const std::vector<std::string>& slots,
           const std::vector<Series>& series) {
    // Starting at 1 keeps the height calculation from dividing by zero when all the values are
    // zero.
    long long peak = 1;
    for (const auto& s : series)
        for (const long long v : s.values) peak = std::max(peak, v);
    const int height = 160, top = 16, left = 44;
    // The chart aims at 720 pixels: 30 slots get 24 each, 10 slots would get 72 and are held to
    // 40, and 1,000 slots would get 0 and are raised to 3, which makes the chart wider instead.
    // The inner max covers an empty slot list.
    const int slotWidth = std::clamp(720 / std::max<int>(1, static_cast<int>(slots.size())), 3, 40);
    // Two pixels of the slot stay free as a gap, so a slot of 24 with two series gives bars of 11.
    // The narrowest slot, 3, would give (3 - 2) / 2 = 0, hence the lower bound.
    const int barWidth = std::max(1, (slotWidth - 2) / static_cast<int>(series.size()));
    const int width = left + static_cast<int>(slots.size()) * slotWidth + 10;
    html << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\""
         << height + top + 24 << "\" role=\"img\" aria-label=\"" << label << "\">\n<line x1=\"" << left
         << "\" y1=\"" << top + height << "\" x2=\"" << width << "\" y2=\"" << top + height
         << "\" stroke=\"#223\"/>\n<text x=\"0\" y=\"" << top + 4 << "\" font-size=\"11\">" << peak
         << "</text>\n";
    // Labels on at most about 12 slots, so they never overlap.
    const size_t every = std::max<size_t>(1, slots.size() / 12);
    for (size_t i = 0; i < slots.size(); ++i) {
        const int x = left + static_cast<int>(i) * slotWidth;
        for (size_t k = 0; k < series.size(); ++k) {
            const long long v = series[k].values[i];
            // Multiplying first keeps the precision in integers: 5 of a peak of 20 gives 40
            // pixels. A value below 1/160 of the peak rounds down to no height. SVG's y axis
            // points down, so a bar of 40 starts at 16 + 160 - 40 = 136.
            const int h = static_cast<int>(v * height / peak);
            html << "<rect class=\"" << series[k].cssClass << "\" x=\"" << x + static_cast<int>(k) * barWidth
                 << "\" y=\"" << top + height - h << "\" width=\"" << std::max(1, barWidth - 1)
                 << "\" height=\"" << h << "\"><title>" << eng::EscapeHtml(slots[i]) << " " << series[k].cssClass
                 << ": " << v << "</title></rect>\n";
        }
        if (i % every == 0)
            html << "<text x=\"" << x << "\" y=\"" << top + height + 14 << "\" font-size=\"10\">"
                 << eng::EscapeHtml(slots[i]) << "</text>\n";
    }
    html << "</svg>\n";
}

// The first of each pair must be a class that the Chart above it used, so that the colours agree.
// Both strings are written unescaped.
void Legend(std::ostringstream& html, std::initializer_list<std::pair<const char*, const char*>> items) {
    html << "<p class=\"legend\">";
    for (const auto& [cls, text] : items)
        html << "<svg width=\"12\" height=\"12\"><rect class=\"" << cls
             << "\" width=\"12\" height=\"12\"/></svg> " << text << " ";
    html << "</p>\n";
}

}  // namespace

// The result counts whole days from 1970-01-01, the unit of the report's day fields, and FormatDay
// turns it back into text. Years before 1970 are turned away, so the result is never negative.
std::optional<long long> ParseDay(const std::string& text) {
    int y, m, d;
    char tail;
    // The %c would pick up a character after the date, so exactly three conversions mean that
    // nothing follows it. The length and the dash positions rule out short forms such as 2024-3-1.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return std::nullopt;
    if (y < 1970 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2000 and 2024 are leap years and 2100 is not. The bool counts as 1 in the check below, which
    // gives February its 29th day.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] + (m == 2 && leap)) return std::nullopt;
    // Days from the civil date (proleptic Gregorian), counted from 1970-01-01.
    y -= m <= 2;
    // Years are counted from March here, so January and February belong to the year before and a
    // leap day comes last. An era is 400 years, or 146097 days. For 2024-03-01: era 5, yoe 24, doy
    // 0, doe 8766, and 5 * 146097 + 8766 - 719468 = 19783.
    const long long era = y / 400;
    const long long yoe = y - era * 400;
    // (153 * month + 2) / 5 gives the days before a month counted from March as 0: April gives 31
    // and May 61, with no table of lengths.
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of ParseDay, by the same March-based years. Day 19783 gives z 739251, era 5, doe
// 8766, yoe 24, doy 0 and so 2024-03-01.
std::string FormatDay(long long day) {
    const long long z = day + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters for the final day of
    // an era: doe 146096 gives 145999 / 365 = 399, where 146000 would give a year 400 that the era
    // does not have.
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp + (mp < 10 ? 3 : -9);
    const long long y = yoe + era * 400 + (m <= 2);
    char text[64];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld", y, m, d);
    return text;
}

// What goes into the markup from the report is numbers and FormatDay output, so nothing is escaped
// here; a text field added to the report would need eng::EscapeHtml. todayDay affects the quick
// links and the retention dashes, not the range shown.
std::string RenderPage(const StatsReport& r, long long todayDay) {
    std::ostringstream html;
    const std::string from = FormatDay(r.fromDay), to = FormatDay(r.toDay);
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Eggtrain statistics</title>\n"
            "<style>body{font-family:sans-serif;margin:2em;color:#223}table{border-collapse:collapse;margin:."
            "5em 0}"
            "td,th{border:1px solid #99a;padding:3px 9px;text-align:right}th{background:#eef}"
            ".players{fill:#5b8def}.sessions{fill:#3bb273}.starts{fill:#5b8def}.dropoff{fill:#e15554}"
            "form{margin:1em 0}.note{color:#667;font-size:90%}</style>"
            "</head><body>\n<h1>Eggtrain statistics</h1>\n";
    html << "<form method=\"get\" action=\"/\">From <input type=\"date\" name=\"from\" value=\"" << from
         << "\"> to <input type=\"date\" name=\"to\" value=\"" << to
         << "\"> <button type=\"submit\">Show</button>";
    // Both ends of a range count, hence the + 1: with today as day 19783, the last 7 days run from
    // 19777 to 19783.
    for (const int days : {7, 30, 90})
        html << " &middot; <a href=\"/?from=" << FormatDay(todayDay - days + 1)
             << "&amp;to=" << FormatDay(todayDay) << "\">last " << days << " days</a>";
    html << "</form>\n";
    long long installs = 0;
    for (const auto& c : r.cohorts) installs += c.installs;
    html << "<p id=\"range\" data-from=\"" << from << "\" data-to=\"" << to << "\">UTC days " << from
         << " to " << to << ": players <b id=\"players\">" << r.players
         << "</b> &middot; new players <b id=\"installs\">" << installs
         << "</b> &middot; sessions <b id=\"sessions\">" << r.sessions
         << "</b> &middot; events <b id=\"events\">" << r.events << "</b></p>\n";

    // Every day of the range, days without events as zeros.
    std::map<long long, DayRow> byDay;
    for (const auto& d : r.days) byDay[d.day] = d;
    std::vector<std::string> slots;
    Series players{"players", {}}, sessions{"sessions", {}};
    // The table rows are collected aside because the chart comes first on the page while one loop
    // fills both.
    std::ostringstream rows;
    for (long long day = r.fromDay; day <= r.toDay; ++day) {
        const DayRow d = byDay.count(day) ? byDay[day] : DayRow{day, 0, 0};
        // Drops the year to keep the labels short: 2024-03-01 becomes 03-01.
        slots.push_back(FormatDay(day).substr(5));
        players.values.push_back(d.players);
        sessions.values.push_back(d.sessions);
        rows << "<tr data-day=\"" << FormatDay(day) << "\"><td>" << FormatDay(day)
             << "</td><td class=\"players\">" << d.players << "</td><td class=\"sessions\">" << d.sessions
             << "</td></tr>\n";
    }
    html << "<h2>Players and sessions by day</h2>\n";
    Chart(html, "players and sessions by day", slots, {players, sessions});
    Legend(html, {{"players", "players"}, {"sessions", "sessions"}});
    html << "<table id=\"days\">\n<tr><th>Day</th><th>Players</th><th>Sessions</th></tr>\n"
         << rows.str() << "</table>\n";

    html
        << "<h2>Retention by install cohort</h2>\n<p class=\"note\">A player's install day is the day of "
           "their "
           "first event; day 1 and day 7 count those of them who came back one and seven days later. A dash: "
           "that day has not come yet.</p>\n<table id=\"retention\">\n<tr><th>Install day</th><th>New "
           "players</th>"
           "<th>Day 1</th><th>Day-1 retention</th><th>Day 7</th><th>Day-7 retention</th></tr>\n";
    for (const auto& c : r.cohorts) {
        html << "<tr data-day=\"" << FormatDay(c.day) << "\"><td>" << FormatDay(c.day)
             << "</td><td class=\"installs\">" << c.installs << "</td>";
        // A cohort of today gets dashes for both offsets. For yesterday's cohort day 1 is today,
        // so its count is shown although the day is still running and the figure may grow until
        // midnight UTC.
        for (const auto& [offset, count] : {std::pair<int, long long>{1, c.day1}, {7, c.day7}}) {
            const char* cls = offset == 1 ? "day1" : "day7";
            if (c.day + offset > todayDay)
                html << "<td class=\"" << cls << "\">&mdash;</td><td class=\"" << cls
                     << "share\">&mdash;</td>";
            else
                html << "<td class=\"" << cls << "\">" << count << "</td><td class=\"" << cls << "share\">"
                     << Share(count, c.installs) << "</td>";
        }
        html << "</tr>\n";
    }
    html << "</table>\n";

    html << "<h2>Level funnel</h2>\n<p class=\"note\">Players who started each level, and the share of them "
            "who "
            "started no later level in these days.</p>\n";
    std::vector<std::string> levels;
    Series starters{"starts", {}}, stopped{"dropoff", {}};
    for (const auto& f : r.funnel) {
        levels.push_back(std::to_string(f.level));
        starters.values.push_back(f.players);
        stopped.values.push_back(f.stoppedHere);
    }
    Chart(html, "level funnel", levels, {starters, stopped});
    Legend(html, {{"starts", "players who started the level"}, {"dropoff", "players who stopped there"}});
    html << "<table "
            "id=\"funnel\">\n<tr><th>Level</th><th>Players</th><th>Starts</th><th>Wins</th><th>Losses</th>"
            "<th>Stopped here</th><th>Drop-off</th></tr>\n";
    // The drop-off is a share of players, not of starts, which are a separate column: 10 of 40
    // players stopping gives 25.0%.
    for (const auto& f : r.funnel)
        html << "<tr data-level=\"" << f.level << "\"><td>" << f.level << "</td><td class=\"players\">"
             << f.players << "</td><td class=\"starts\">" << f.starts << "</td><td class=\"wins\">" << f.wins
             << "</td><td class=\"losses\">" << f.losses << "</td><td class=\"stopped\">" << f.stoppedHere
             << "</td><td class=\"dropoff\">" << Share(f.stoppedHere, f.players) << "</td></tr>\n";
    html << "</table>\n<p class=\"note\">Made on request from one snapshot of the store; reload for fresh "
            "figures.</p>\n</body></html>\n";
    return html.str();
}

// Differs from the page in three ways: days are listed as the report holds them, without filling
// gaps with zeros; a retention day still to come is null; and the drop-off is a fraction such as
// 0.25 instead of a percentage.
std::string ReportJson(const StatsReport& r, long long todayDay) {
    using nlohmann::json;
    // Made as arrays from the start so that an empty report gives [] and not null.
    json days = json::array(), cohorts = json::array(), funnel = json::array();
    for (const auto& d : r.days)
        days.push_back({{"day", FormatDay(d.day)}, {"players", d.players}, {"sessions", d.sessions}});
    // Both branches of the conditionals are wrapped in json because the operator needs one common
    // type for null and a number.
    for (const auto& c : r.cohorts)
        cohorts.push_back({{"day", FormatDay(c.day)},
                           {"installs", c.installs},
                           {"day1", c.day + 1 > todayDay ? json(nullptr) : json(c.day1)},
                           {"day7", c.day + 7 > todayDay ? json(nullptr) : json(c.day7)}});
    for (const auto& f : r.funnel)
        funnel.push_back({{"level", f.level},
                          {"players", f.players},
                          {"starts", f.starts},
                          {"wins", f.wins},
                          {"losses", f.losses},
                          {"stopped_here", f.stoppedHere},
                          {"drop_off", f.players > 0 ? json(static_cast<double>(f.stoppedHere) /
                                                            static_cast<double>(f.players))
                                                     : json(nullptr)}});
    // nlohmann builds an object from such a list because each element is a pair that starts with a
    // string.
    return json{{"from", FormatDay(r.fromDay)}, {"to", FormatDay(r.toDay)}, {"players", r.players},
                {"sessions", r.sessions},       {"events", r.events},       {"days", days},
                {"cohorts", cohorts},           {"funnel", funnel}}
        .dump();
}

}  // namespace stats
