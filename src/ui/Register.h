#pragma once

// Registers the screen managers (UIManager, ProgressBarManager, OpenThemeManager) with the content registry. Safe to call more than once.
void RegisterUiComponents();
