#pragma once
// A chain of cubic Bezier curves in the local space of its transform: the road of one piece.
//
// Control point 3k is knot k; 3k + 1 is the outgoing handle of knot k, 3k + 2 the incoming handle of
// knot k + 1. The knot that owns control point i is (i + 1) / 3. One parameter t in [0, 1] runs over
// the whole spline, every curve taking an equal share 1/n of it whatever its length.
// Control points, rotations and normals are local; GetPoint, GetVelocity, GetDirection, GetNormal and
// GetOrientedPoint answer in world space; GetRotation is the blended control-point rotation, not
// transformed; the cached and calculated oriented points hold world positions.
#include <cstdint>
#include <vector>

#include "platform/content/FieldsFwd.h"
#include "platform/scene/World.h"
#include "splines/OrientedPoint.h"

class SplineMeshRenderer;

enum class BezierHandlesAlignment : int32_t { Aligned = 0, Mirrored = 1, Free = 2, Automatic = 3 };

template <>
struct eng::EnumNames<BezierHandlesAlignment> {
    static std::span<const std::pair<BezierHandlesAlignment, const char*>> Get() {
        static constexpr std::pair<BezierHandlesAlignment, const char*> names[] = {
            {BezierHandlesAlignment::Aligned, "Aligned"},
            {BezierHandlesAlignment::Mirrored, "Mirrored"},
            {BezierHandlesAlignment::Free, "Free"},
            {BezierHandlesAlignment::Automatic, "Automatic"},
        };
        return names;
    }
};

// Quadratic and cubic Bezier formulas. Points and the cubic forms clamp s to [0, 1]; the quadratic
// derivative does not.
struct Bezier {
    static eng::Vec3 GetPoint(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2, float t);
    static eng::Vec3 GetFirstDerivative(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2,
                                        float t);
    static eng::Vec3 GetPoint(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2,
                              const eng::Vec3& p3, float t);
    static eng::Vec3 GetFirstDerivative(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2,
                                        const eng::Vec3& p3, float t);
    // The four rotations as 4-vectors weighted with the cubic point weights; not renormalised.
    static eng::Quat GetPointRotation(const eng::Quat& r0, const eng::Quat& r1, const eng::Quat& r2,
                                      const eng::Quat& r3, float t);
};

struct Convert {
    static eng::Vec4 QuaternionToVector4(const eng::Quat& q) { return {q.x, q.y, q.z, q.w}; }
    static eng::Quat Vector4ToQuaternion(const eng::Vec4& v) { return eng::Quat(v.w, v.x, v.y, v.z); }
    static eng::Quat Vector3ToQuaternion(const eng::Vec3& euler) { return eng::Euler(euler); }
    static eng::Vec3 QuaternionToVector3(const eng::Quat& q) { return eng::EulerAngles(q); }
};

class Spline : public eng::Component {
public:
    float _newCurveLength = 15;
    float _newCurveAngle = 90;
    std::vector<eng::Vec3> _controlPointsPositions;
    std::vector<eng::Quat> _controlPointsRotations;
    std::vector<BezierHandlesAlignment> _modes;
    std::vector<eng::Vec3> _controlPointsNormals;
    bool _loop = false;
    bool _staticSpline = true;
    bool _followTerrain = false;
    float _terrainCheckDistance = 20;
    float _autoHandleSpacing = 0.33f;
    eng::Ref<eng::Transform> _transform;
    eng::Vec3 _lastTransformPosition{0.0f};
    eng::Quat _lastTransformRotation{1, 0, 0, 0};
    std::vector<OrientedPoint> _orientedPoints;

    // ---- properties ----
    int ControlPointCount() const;
    int CurveCount() const;
    // GetTotalDistance(false).
    float Length();
    bool Loop() const { return _loop; }
    void SetLoop(bool loop);
    float NewCurveLength() const { return _newCurveLength; }
    void SetNewCurveLength(float value);
    float NewCurveAngle() const { return _newCurveAngle; }
    void SetNewCurveAngle(float value);
    float AutoHandleSpacing() const { return _autoHandleSpacing; }
    void SetAutoHandleSpacing(float value);
    bool StaticSpline() const { return _staticSpline; }
    void SetStaticSpline(bool v) { _staticSpline = v; }
    bool FollowTerrain() const { return _followTerrain; }
    void SetFollowTerrain(bool v) { _followTerrain = v; }
    float TerrainCheckDistance() const { return _terrainCheckDistance; }
    void SetTerrainCheckDistance(float v) { _terrainCheckDistance = v; }
    const std::vector<eng::Vec3>& ControlPointsPositions() const { return _controlPointsPositions; }
    void SetControlPointsPositions(std::vector<eng::Vec3> v) { _controlPointsPositions = std::move(v); }
    const std::vector<eng::Quat>& ControlPointsRotations() const { return _controlPointsRotations; }
    void SetControlPointsRotations(std::vector<eng::Quat> v) { _controlPointsRotations = std::move(v); }
    const std::vector<BezierHandlesAlignment>& Modes() const { return _modes; }
    void SetModes(std::vector<BezierHandlesAlignment> v) { _modes = std::move(v); }
    // Runs ValidateNormals first.
    const std::vector<eng::Vec3>& ControlPointsNormals();
    void SetControlPointsNormals(std::vector<eng::Vec3> v) { _controlPointsNormals = std::move(v); }
    const std::vector<OrientedPoint>& OrientedPoints() const { return _orientedPoints; }
    void SetOrientedPoints(std::vector<OrientedPoint> v) { _orientedPoints = std::move(v); }

    // ---- queries (indices outside the arrays raise eng::IndexOutOfRangeError) ----
    // Runs Reset first when there are no points.
    eng::Vec3 GetControlPointPosition(int i);
    eng::Quat GetControlPointRotation(int i) const;
    BezierHandlesAlignment GetHandlesAlignment(int i) const;
    eng::Vec3 GetControlPointNormal(int i);
    int GetCurveStartingPointIndex(float t) const;
    // For t = orientedPointIndex / (cached sample count - 1).
    int GetCurveStartingPointIndex(int orientedPointIndex) const;
    int GetClosestOrientedPointIndex(float t, bool alwaysRoundToLowerIndex);

    // ---- evaluation ----
    eng::Vec3 GetPoint(float t) const;
    eng::Quat GetRotation(float t) const;
    eng::Vec3 GetNormal(float t) const;
    eng::Vec3 GetNormal(const eng::Vec3& n0, const eng::Vec3& n1, float s) const;
    eng::Vec3 GetVelocity(float t) const;
    eng::Vec3 GetVelocity(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2, const eng::Vec3& p3,
                          float s) const;
    eng::Vec3 GetDirection(float t) const;
    eng::Vec3 GetDirection(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2, const eng::Vec3& p3,
                           float s) const;
    OrientedPoint GetOrientedPoint(float t) const;
    // On one curve; the position is the cubic point in local space.
    OrientedPoint GetOrientedPoint(const eng::Vec3& p0, const eng::Vec3& p1, const eng::Vec3& p2,
                                   const eng::Vec3& p3, const eng::Quat& r0, const eng::Quat& r1,
                                   const eng::Quat& r2, const eng::Quat& r3, const eng::Vec3& n0,
                                   const eng::Vec3& n1, float s) const;
    std::vector<OrientedPoint> GetOrientedPoints(int steps) const;
    // GetPoint, GetDirection and GetNormal at t = k / steps for k = 0 .. steps, appended to the three
    // lists: the same values, with the transform read once for all of them and the curve's own shape
    // kept (per world) for every spline with the same control points and normals.
    void GetPointsDirectionsNormals(int steps, std::vector<eng::Vec3>& points, std::vector<eng::Vec3>& directions,
                                    std::vector<eng::Vec3>& normals) const;
    // Forgets the kept shapes (a new world does so itself).
    static void ForgetKeptShapes();
    // Evenly spaced samples (world positions), spacing in scene units, resolution in evaluations per
    // unit of estimated curve length.
    std::vector<OrientedPoint> CalculateOrientedPoints(float spacing, bool overrideSplineOrientedPoints,
                                                       float resolution);
    // The same samples with the transform's world scale but without its placement: the spline as
    // it would lie at the origin, unrotated. They never follow the terrain and are not stored; what is
    // built from them is the same for every placement of the piece.
    std::vector<OrientedPoint> CalculateUnplacedOrientedPoints(float spacing, float resolution);

    // Where the evenly spaced samples lie along the spline, before they are placed: positions in the
    // spline's own space and, for each, the curve and parameter its frame comes from. Spacing and
    // distances are measured in that space, so the plan holds for every placement of the spline (and
    // for every spline with the same control points and normals). None, with an error logged, for a
    // spacing or resolution that is not positive.
    struct SamplePlan {
        struct Point {
            eng::Vec3 position;
            // The curve's first control point, and the parameter on it.
            int curve;
            float param;
        };
        std::vector<Point> points;
    };
    SamplePlan PlanEvenSamples(float spacing, float resolution);
    // The plan's samples where the spline stands (as CalculateOrientedPoints gives them, not stored),
    // or as CalculateUnplacedOrientedPoints gives them.
    std::vector<OrientedPoint> PlaceSamples(const SamplePlan& plan);
    std::vector<OrientedPoint> PlaceUnplacedSamples(const SamplePlan& plan);
    float GetTotalDistance(bool realDistance);

    // ---- joining ----
    // Places target's origin on this spline's end, turned along the end direction, and applies the
    // cap rule between the two pieces' mesh renderers.
    void ConnectTarget(eng::GameObject& target);
    static void ValidateMeshRendererCaps(SplineMeshRenderer* previous, SplineMeshRenderer* next);
    // The transform moved or turned since the last check; records the current pose.
    bool CheckChanges();

    // ---- editing rules ----
    void SetControlPointPosition(int i, const eng::Vec3& point);
    void SetControlPointRotation(int i, const eng::Quat& rotation);
    void SetHandlesAlignment(int i, BezierHandlesAlignment mode, bool enforceMode);
    void SetControlPointNormal(int i, const eng::Vec3& normal);
    void EnforceHandleAlignment(int i);
    void UpdateAllHandlesAligment();
    void AddCurve();
    void EnforceLoop();

    // ---- defaults and repair ----
    void Reset();
    void ResetNormals();
    void ResetNormals(const eng::Vec3& normal);
    void ResetRotations();
    void ResetRotations(const eng::Quat& rotation);
    void ValidateNormals();

    static void Describe(eng::FieldList<Spline>& f);

protected:
    void OnEnable() override;

private:
    // The plan's samples in the space of matrix (rotation: its rotation part); placed samples may
    // follow the terrain.
    std::vector<OrientedPoint> PlaceSamples(const SamplePlan& plan, const eng::Mat4& matrix,
                                            const eng::Quat& rotation, bool placed);
};
