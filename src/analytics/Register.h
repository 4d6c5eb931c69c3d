#pragma once

// Registers AnalyticsManager with the content registry, and the statistics client's static state
// with the world's resets. Safe to call more than once.
void RegisterAnalyticsComponents();
