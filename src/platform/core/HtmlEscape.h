#pragma once
// Text for HTML pages the game and its tools write (the play report, the statistics page). Header-only
// so that tools which do not link the engine (the statistics server) use the same function.
#include <string>
#include <string_view>

namespace eng {

// Text made safe for an element's content and for attribute values in either kind of quotes: the
// five characters HTML gives meaning to become entities; every other byte, UTF-8 included, is kept.
inline std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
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
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace eng
