#pragma once

// Registers AnalyticsManager with the content registry. Safe to call more than once.
void RegisterAnalyticsComponents();
