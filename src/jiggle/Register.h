#pragma once

// Registers Jiggle and ProceduralAnimation with the content registry, and the scheduler's static state with the world's resets. Safe to call more than once.
void RegisterJiggleComponents();
