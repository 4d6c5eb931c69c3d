#pragma once
// Registers every component type of the game with the content registry and every piece of the
// game's static state with the world, once per process. Call before loading any content.
void RegisterGameTypes();
