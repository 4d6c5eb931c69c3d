/*
 * Lists the colour record's fields by name so that content can fill them in.
 */
#include "flow/EggColor.h"

#include "platform/content/Fields.h"

void EggColor::Describe(eng::FieldList<EggColor>& f) {
    f.Add("propName", &EggColor::propName)
        .Add("nonCollectedColor", &EggColor::nonCollectedColor)
        .Add("collectedColor", &EggColor::collectedColor)
        .Add("deadColor", &EggColor::deadColor);
}
