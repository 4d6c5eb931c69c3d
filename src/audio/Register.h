#pragma once
// Registers the audio area's components with the content registry. Safe to call more than once.
void RegisterAudioGameComponents();
