/*
 * Ties each spline component type to its name string on the first call, and gives the world three
 * functions that clear static state; later calls return at once.
 */
#include "splines/Register.h"

#include "platform/content/Content.h"
#include "splines/Spline.h"
#include "splines/SplineDetail.h"
#include "splines/SplineFollower.h"
#include "splines/SplineMeshRenderer.h"

void RegisterSplineComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    eng::ComponentRegistry& r = eng::ComponentRegistry::Get();
    r.Add<Spline>("Spline");
    r.Add<SplineFollower>("SplineFollower");
    r.Add<SplineMeshRenderer>("SplineMeshRenderer");
    r.Add<SMR_GeneratedMesh>("SMR_GeneratedMesh");
    r.Add<SMR_GeneratedCollider>("SMR_GeneratedCollider");
    r.Add<SMR_MeshCapTag>("SMR_MeshCapTag");
    r.Add<SMR_IgnoredObject>("SMR_IgnoredObject");
    // Statics outlive a world, so without these hooks one world's entries would carry over into
    // the next.
    eng::World::AddStaticReset(&spline_detail::ForgetReportedContentErrors);
    eng::World::AddStaticReset(&Spline::ForgetKeptShapes);
    eng::World::AddStaticReset(&SplineMeshRenderer::ClearExtrusionCache);
}
