#pragma once
// Picks one of several alternative objects at random on its first frame and deactivates the
// others, so that one template yields several variants.
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/Object.h"

class RandomActivator : public eng::Component {
public:
    // The alternatives; exactly one of them is active after the first frame (none listed: the
    // template stays as authored).
    std::vector<eng::Ref<eng::GameObject>> randomizedChildObjects;

    static void Describe(eng::FieldList<RandomActivator>& f);

protected:
    void Start() override;
};
