#include "platform/core/HtmlEscape.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlEscapeTest, TheFiveMarkupCharactersBecomeEntitiesAndEverythingElseStays) {
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"", ""},
        {"Meadow 12", "Meadow 12"},
        {"a & b", "a &amp; b"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"\"quoted\" and 'single'", "&quot;quoted&quot; and &#39;single&#39;"},
        // Already escaped text is escaped again: the page shows it as it was given.
        {"&amp;", "&amp;amp;"},
        {"Çöl ışığı", "Çöl ışığı"},
        {"x=\"1\" onmouseover='y'", "x=&quot;1&quot; onmouseover=&#39;y&#39;"},
    };
    for (const auto& c : cases) EXPECT_EQ(eng::EscapeHtml(c.text), c.html) << c.text;
}

}  // namespace
