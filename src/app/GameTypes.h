#pragma once
// Registers every component type of the engine and the game with the content registry, and every
// area's static state with the world's resets: one call per area, each area's types listed once
// beside its code (<area>/Register.cpp). Call before loading any content; safe to call again.
void RegisterGameTypes();
