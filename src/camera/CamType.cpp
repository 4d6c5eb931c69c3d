/*
 * Ties content field names to the members of a camera-angle preset.
 */
#include "camera/CamType.h"

#include "platform/content/Fields.h"

// startOffset gets no name here, so it starts at zero.
void PlayerAngle::Describe(eng::FieldList<PlayerAngle>& f) {
    f.Add("type", &PlayerAngle::type)
        .Add("transform", &PlayerAngle::transform)
        .Add("posLerpSpeed", &PlayerAngle::posLerpSpeed)
        .Add("rotLerpSpeed", &PlayerAngle::rotLerpSpeed);
}
