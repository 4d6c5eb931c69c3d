#pragma once

// Registers the level components (manager, level, piece pool, platform, theme changer) with the content registry, and the level count, current level and theme loop with the world's resets. Safe to call more than once.
void RegisterLevelComponents();
