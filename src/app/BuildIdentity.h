#pragma once
// Which build this program is: run recordings carry it, and a replay refuses a recording made by
// another build (its frames would play out differently). The source of these is generated at build
// time (cmake/BuildIdentity.cmake).

// A digest of the sources, the content, the compiler and the build type: the same for every program
// of one build, different once any of them changes. 16 hex digits.
const char* BuildIdentity();
// The identity with the commit the build was configured at and the compiler, for messages.
const char* BuildDescription();
