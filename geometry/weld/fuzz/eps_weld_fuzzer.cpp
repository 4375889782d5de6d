// Meshes built from untrusted bytes (any coordinate bit pattern, indexes beyond the vectors)
// go through the tolerance welder, alone and as two inputs with a transform, with a tolerance
// and a representative type the bytes choose, and on to the welded mesh with its attributes
// and materials, aligned or not. Every corner that names a vector is listed in the cluster of
// that vector, with a finite input every cluster's position is finite, and the welded mesh
// names only its own vectors.
#include "base/log/log.h"
#include "geometry/geolib/testing/byte_mesh.h"
#include "geometry/weld/weld.h"
#include "geometry/weld/weld_eps_weld.h"

#include <memory>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace QV;

namespace {

bool finite_vectors(const SCENE::Object_tri& mesh)
{
    for (const SCENE::Vector3& v : mesh.get_vectors())
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || std::fabs(v.x) > 1e30f ||
            std::fabs(v.y) > 1e30f || std::fabs(v.z) > 1e30f)
            return false;
    return true;
}

void run(WELD::Tolerance_welder& welder, WELD::Representative_type type, bool finite)
{
    std::vector<WELD::Merged_points> clusters = welder.number_clusters();
    SCENE::Bbox box = SCENE::Bbox::empty();
    welder.compute_cluster_representatives(clusters, box, type);
    for (const WELD::Merged_points& cluster : clusters) {
        for (const WELD::Orig_vertex& corner : cluster.corners) {
            uint32_t v;
            if (!welder.corner_vector(corner, &v) || &clusters[welder.cluster_of(corner.input, v)] != &cluster)
                std::abort();
        }
        if (finite && !(std::isfinite(cluster.position.x) && std::isfinite(cluster.position.y) &&
                        std::isfinite(cluster.position.z)))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        return true;
    }();
    (void)quiet;
    GEOLIB_TESTING::Byte_reader in{data, size};
    const float tolerance = in.next<float>();
    const WELD::Representative_type type = in.next<uint8_t>() % 2;
    SCENE::Object_tri first, second;
    GEOLIB_TESTING::build_mesh(in, first);
    GEOLIB_TESTING::build_mesh(in, second);
    const WELD::Attribute_weld_options options(0.2f);
    const bool sane = std::isfinite(tolerance) && tolerance >= 0 && tolerance < 1e30f;
    {
        WELD::Tolerance_welder welder(SCENE::Access_object<SCENE::Object_tri>(&first, nullptr), tolerance, options);
        run(welder, type, sane && finite_vectors(first));
    }
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    inputs.emplace_back(SCENE::Access_object<SCENE::Object_tri>(&first, nullptr));
    inputs.emplace_back(SCENE::Access_object<SCENE::Object_tri>(&second, nullptr));
    for (double& m : inputs[1].m_transform)
        m = in.next<int8_t>() / 16.0;
    {
        WELD::Tolerance_welder welder(inputs, tolerance, options);
        run(welder, type, false);
    }
    const bool align = in.next<uint8_t>() % 2;
    std::unique_ptr<SCENE::Object_tri> one(
        WELD::weld_mesh(SCENE::Access_object<SCENE::Object_tri>(&first, nullptr), align, tolerance, options, type));
    std::unique_ptr<SCENE::Object_tri> both(WELD::weld_mesh(inputs, align, tolerance, options, true, type));
    if (!GEOLIB_TESTING::names_own_vectors(*one) || !GEOLIB_TESTING::names_own_vectors(*both))
        std::abort();
    return 0;
}
