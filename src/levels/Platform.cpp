#include "levels/Platform.h"

#include "platform/content/Fields.h"

void Platform::Describe(eng::FieldList<Platform>& f) {
    f.Add("playerAngles", &Platform::playerAngles);
}
