#pragma once

// Registers the game manager, the tuning record and the frame-rate limiter with the content registry, and the level cycle's static flags with the world's resets. Safe to call more than once.
void RegisterFlowComponents();
