/*
 * Runs a small HTTP service that hands out user ids for device ids, records game events posted as
 * URL-encoded forms, and shows the stored totals on an HTML page. A posted body passes through
 * strict decoding and field checks into a StatEvent, is stamped with the server's clock, and then
 * goes to the shared StatsStore. Bad input gets a 400 with the reason and a store failure a plain
 * 500, and both are logged. The constructor only registers the routes, so a caller runs Bind
 * before Listen and calls Stop to end serving.
 */
#include "StatsServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

namespace stats {
namespace {

// Compared with std::string::size on decoded text, so it counts bytes: a letter that takes two
// bytes in UTF-8 uses up two of the 200.
constexpr size_t kMaxTextField = 200;

// Returns -1 for a character that is not a hex digit, which lets Decode check both halves of an
// escape before combining them.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// application/x-www-form-urlencoded decoding; false on a broken escape.
bool Decode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%') {
            // Both digits must exist: "%4" at the end fails because 0 + 2 >= 2, while "%41" passes
            // and becomes 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= in.size()) return false;
            const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            // Skips the two digits; the loop's own increment then steps past the percent sign.
            i += 2;
        } else {
            out += in[i];
        }
    }
    return true;
}

// Accepts an optional minus and decimal digits only, so a plus sign, spaces or trailing text fail.
// The result is written to out only once the range check has passed.
bool ParseInt(const std::string& text, long long min, long long max, int& out) {
    // Twelve characters at most keep the value below 10^12, so the multiplication by ten cannot
    // overflow long long and an oversized number reaches the range check intact.
    if (text.empty() || text.size() > 12) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone minus has no digits and would otherwise be read as 0.
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    if (text[0] == '-') value = -value;
    if (value < min || value > max) return false;
    // The narrowing is lossless as long as min and max themselves fit in an int, as they do in the
    // calls here.
    out = static_cast<int>(value);
    return true;
}

// True when no byte is a control character. The cast matters where char is signed: bytes from 0x80
// up would be negative, compare below 0x20 and make accented text fail.
bool PrintableUtf8Free(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Works in one pass over the input, so the ampersand of an entity just added is not escaped again.
// Double quotes are covered too, which lets the result stand inside a double-quoted attribute.
std::string Escape(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

// Returns nothing on the first problem and puts the reason in why, which the POST handler sends
// back to the client and logs.
std::optional<StatEvent> ParseEvent(const std::string& formBody, std::string& why) {
    static const char* names[] = {"event_name", "user_id",      "level_index",
                                  "utc_offset", "game_version", "game_id"};
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // An empty body skips the loop and is reported as a missing event_name. A trailing '&' leaves
    // start equal to the size, so one more, empty pair is read and rejected for having no '='.
    while (start <= formBody.size() && !formBody.empty()) {
        size_t end = formBody.find('&', start);
        if (end == std::string::npos) end = formBody.size();
        const std::string pair = formBody.substr(start, end - start);
        // Only the first '=' splits the pair, so a value may itself contain that character.
        const size_t eq = pair.find('=');
        std::string name, value;
        if (eq == std::string::npos || !Decode(pair.substr(0, eq), name) ||
            !Decode(pair.substr(eq + 1), value)) {
            why = "the form is not URL-encoded name=value pairs";
            return std::nullopt;
        }
        // Unknown names are ignored, even when repeated, but their pairs must still decode. The
        // comparison uses the decoded name, so an escaped spelling of a known field counts as that
        // field.
        if (std::find(std::begin(names), std::end(names), name) != std::end(names)) {
            // emplace keeps the first value and reports the clash, so a repeated field is refused
            // rather than silently resolved.
            if (!fields.emplace(name, value).second) {
                why = "the field " + name + " is given twice";
                return std::nullopt;
            }
        }
        start = end + 1;
    }
    // After this loop the lookups with fields[...] below find existing entries and cannot add
    // empty ones.
    for (const char* name : names) {
        if (!fields.count(name)) {
            why = std::string("the field ") + name + " is missing";
            return std::nullopt;
        }
    }
    StatEvent e;
    e.eventName = fields["event_name"];
    static const std::set<std::string> kinds = {"SESSION_START", "START", "WIN", "LOSE"};
    if (!kinds.count(e.eventName)) {
        why = "event_name must be SESSION_START, START, WIN or LOSE";
        return std::nullopt;
    }
    if (!ParseInt(fields["user_id"], 0, INT_MAX, e.userId)) {
        why = "user_id must be a whole number >= 0";
        return std::nullopt;
    }
    if (!ParseInt(fields["level_index"], 1, INT_MAX, e.levelIndex)) {
        why = "level_index must be a whole number >= 1";
        return std::nullopt;
    }
    if (!ParseInt(fields["utc_offset"], -14, 14, e.utcOffset)) {
        why = "utc_offset must be a whole number of hours from -14 to 14";
        return std::nullopt;
    }
    e.gameVersion = fields["game_version"];
    e.gameId = fields["game_id"];
    for (const auto* text : {&e.gameVersion, &e.gameId}) {
        if (text->size() > kMaxTextField || !PrintableUtf8Free(*text)) {
            why = "game_version and game_id must be at most 200 characters without control characters";
            return std::nullopt;
        }
    }
    return e;
}

// Builds the page in one string. The table loop also finds the peak, so it has to run before the
// chart that scales by it.
std::string RenderPage(const StatsSummary& s) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Eggtrain statistics</title>\n"
            "<style>body{font-family:sans-serif;margin:2em;color:#223}table{border-collapse:collapse}"
            "td,th{border:1px solid #99a;padding:4px 10px;text-align:right}th{background:#eef}"
            ".start{fill:#5b8def}.win{fill:#3bb273}.lose{fill:#e15554}.stop{fill:#f0a202}</style>"
            "</head><body>\n<h1>Eggtrain statistics</h1>\n";
    html << "<p>Players: <b id=\"players\">" << s.players << "</b> &middot; Sessions: <b id=\"sessions\">"
         << s.sessions << "</b> &middot; Events: <b id=\"events\">" << s.events << "</b></p>\n";
    html << "<h2>Level funnel</h2>\n<table id=\"funnel\">\n<tr><th>Level</th><th>Starts</th><th>Wins</th>"
            "<th>Losses</th><th>Players who stop here</th></tr>\n";
    // Starting at 1 keeps the bar height division valid when there are no levels or the counts are
    // zero.
    long long peak = 1;
    for (const FunnelRow& r : s.funnel) {
        html << "<tr><td>" << r.level << "</td><td>" << r.starts << "</td><td>" << r.wins << "</td><td>"
             << r.losses << "</td><td>" << r.stoppedHere << "</td></tr>\n";
        peak = std::max({peak, r.starts, r.wins, r.losses, r.stoppedHere});
    }
    html << "</table>\n";
    // Four bars a level, scaled to the largest count.
    const int barWidth = 8, groupWidth = 4 * barWidth + 12, height = 200, top = 20;
    // Each level takes 4 * 8 + 12 = 44 pixels: ten levels give 440 + 60 = 500, while three give
    // 192 and are raised to 200.
    const int width = std::max(200, static_cast<int>(s.funnel.size()) * groupWidth + 60);
    html << "<h2>Chart</h2>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\""
         << height + top + 30 << "\" role=\"img\" aria-label=\"level funnel\">\n";
    html << "<line x1=\"40\" y1=\"" << top + height << "\" x2=\"" << width << "\" y2=\"" << top + height
         << "\" stroke=\"#223\"/>\n<text x=\"0\" y=\"" << top + 4 << "\" font-size=\"11\">" << peak
         << "</text>\n";
    int x = 48;
    for (const FunnelRow& r : s.funnel) {
        const long long values[] = {r.starts, r.wins, r.losses, r.stoppedHere};
        const char* classes[] = {"start", "win", "lose", "stop"};
        for (int k = 0; k < 4; ++k) {
            // Multiplying before dividing keeps the fraction in integer arithmetic: a count of 5
            // with a peak of 20 gives 5 * 200 / 20 = 50.
            const int h = static_cast<int>(values[k] * height / peak);
            // SVG y grows downwards, so a bar starts at the base line minus its height: 20 + 200 -
            // 50 = 170 for a height of 50. Drawing it one pixel narrower than its slot leaves a
            // gap between neighbours.
            html << "<rect class=\"" << classes[k] << "\" x=\"" << x + k * barWidth << "\" y=\""
                 << top + height - h << "\" width=\"" << barWidth - 1 << "\" height=\"" << h
                 << "\"><title>level " << r.level << " " << classes[k] << ": " << values[k]
                 << "</title></rect>\n";
        }
        html << "<text x=\"" << x + barWidth << "\" y=\"" << top + height + 14 << "\" font-size=\"11\">"
             << r.level << "</text>\n";
        x += groupWidth;
    }
    html << "</svg>\n<p><svg width=\"12\" height=\"12\"><rect class=\"start\" width=\"12\" "
            "height=\"12\"/></svg> "
            "starts <svg width=\"12\" height=\"12\"><rect class=\"win\" width=\"12\" height=\"12\"/></svg> "
            "wins "
            "<svg width=\"12\" height=\"12\"><rect class=\"lose\" width=\"12\" height=\"12\"/></svg> losses "
            "<svg width=\"12\" height=\"12\"><rect class=\"stop\" width=\"12\" height=\"12\"/></svg> players "
            "who stop here</p>\n";
    html << "<p>" << Escape("Page made on request; reload for fresh figures.") << "</p>\n</body></html>\n";
    return html.str();
}

// The store is held by reference and must outlive the server. httplib runs handlers on worker
// threads, so the store and the log callback can be entered by several requests at once. The
// server is declared last and therefore destroyed first, while the log callback its handlers use
// still exists.
struct StatsServer::Impl {
    StatsStore& store;
    std::function<void(const std::string&)> log;
    httplib::Server server;

    void Log(const std::string& line) {
        // Calling an empty std::function throws, so a server created without a log callback stays
        // silent.
        if (log) log(line);
    }
};

StatsServer::StatsServer(StatsStore& store, std::function<void(const std::string&)> log)
    : impl_(new Impl{store, std::move(log), {}}) {
    // The handlers capture this reference, not the StatsServer, so they depend on the Impl staying
    // at its heap address for as long as the server can run them.
    Impl& s = *impl_;
    // httplib refuses larger bodies itself, before the handler runs.
    s.server.set_payload_max_length(64 * 1024);
    s.server.set_read_timeout(10, 0);
    s.server.Get(
        "/vesk-analytic/api/v1/get-user-id", [&s](const httplib::Request& req, httplib::Response& res) {
            // A missing parameter becomes an empty string, so it gets the same 400 as an empty
            // one.
            const std::string device = req.has_param("device-id") ? req.get_param_value("device-id") : "";
            if (device.empty() || device.size() > kMaxTextField || !PrintableUtf8Free(device)) {
                res.status = 400;
                res.set_content("device-id must be 1 to 200 characters without control characters\n",
                                "text/plain");
                s.Log("400 get-user-id: bad device-id");
                return;
            }
            std::string error;
            const std::optional<int> id = s.store.UserIdFor(device, error);
            // Tests whether an id is present, not its value, so a user id of 0 would still be
            // returned.
            if (!id) {
                res.status = 500;
                // The client gets a fixed text; the store's own error goes only to the log.
                res.set_content("storage failed\n", "text/plain");
                s.Log("500 get-user-id: " + error);
                return;
            }
            res.set_content(nlohmann::json{{"user_id", *id}}.dump(), "application/json");
        });
    s.server.Post("/vesk-analytic/api/v1/game-statistic",
                  [&s](const httplib::Request& req, httplib::Response& res) {
                      const std::string type = req.get_header_value("Content-Type");
                      std::string why;
                      std::optional<StatEvent> event;
                      // Searching backwards from position 0 makes this a prefix test, so a header
                      // with "; charset=utf-8" after the type is accepted. On a mismatch event
                      // stays empty and shares the rejection path below.
                      if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
                          why = "the body must be application/x-www-form-urlencoded";
                      else
                          event = ParseEvent(req.body, why);
                      if (!event) {
                          res.status = 400;
                          res.set_content(why + "\n", "text/plain");
                          s.Log("400 game-statistic: " + why);
                          return;
                      }
                      // The time comes from the server's clock in seconds, not from the form, and
                      // is set before the event is stored.
                      event->receivedUtc = static_cast<long long>(std::time(nullptr));
                      std::string error;
                      if (!s.store.AddEvent(*event, error)) {
                          res.status = 500;
                          res.set_content("storage failed\n", "text/plain");
                          s.Log("500 game-statistic: " + error);
                          return;
                      }
                      res.set_content("ok", "text/plain");
                  });
    // The summary is fetched again for each request, so a reload shows events added since.
    s.server.Get("/", [&s](const httplib::Request&, httplib::Response& res) {
        res.set_content(RenderPage(s.store.Summary()), "text/html; charset=utf-8");
    });
}

// Stops serving before the Impl that the handlers refer to goes away.
StatsServer::~StatsServer() {
    Stop();
}

// Port 0 lets the system choose a free port. The result is the port actually bound, or -1 on
// failure, so callers should use it rather than the argument.
int StatsServer::Bind(const std::string& host, int port) {
    if (port == 0) return impl_->server.bind_to_any_port(host.c_str());
    return impl_->server.bind_to_port(host.c_str(), port) ? port : -1;
}

// Blocks while serving and needs a successful Bind first; it returns after Stop is called from
// another thread.
bool StatsServer::Listen() {
    return impl_->server.listen_after_bind();
}

// Does not join the thread that is inside Listen; its owner must do that before destroying this
// object.
void StatsServer::Stop() {
    impl_->server.stop();
}

}  // namespace stats
