#pragma once

// Registers the egg train's components (controller, rows, eggs and their effects, the egg pool) with the content registry, and the pool's shared queues with the world's resets. Safe to call more than once.
void RegisterTrainComponents();
