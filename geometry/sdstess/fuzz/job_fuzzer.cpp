// The job '*SSt' from untrusted bytes: its stream form read into a job (leaf part, level and
// region with its four counted arrays), then, when the stream was whole, its region applied
// to a small subdivision-surface object whose faces, crease records and texture space also
// come from the bytes: the control mesh of the region, the refinement at the job's level (at
// most 3 here), the triangle object, and the ring of the region's own faces gathered anew. No
// crash, no unbounded work, and every output triangle names a vertex of its object.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/sdstess/sdstess_job.h"
#include "scene/element/scene_object_attr.h"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace QV;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
};

const float s_crease[4] = {0.0f, 0.5f, 1.0f, 3.0f};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LOG::TESTING::start_quiet_logger(LOG::TESTING::Quiet::FATAL_ONLY);
    if (size < 2 || size > 4096)
        return 0;
    // First byte: how much of the input is the object; the rest is the job's stream.
    const size_t object_bytes = std::min<size_t>(data[0], size - 1);
    Reader obj{data + 1, object_bytes};
    const uint8_t* stream = data + 1 + object_bytes;
    const size_t stream_size = size - 1 - object_bytes;

    SCENE::Object_sds object;
    const unsigned nv = 3 + obj.byte() % 30;
    for (unsigned v = 0; v < nv; ++v)
        object.add_vector(SCENE::make_vector3(float(obj.byte()) / 16.0f, float(obj.byte()) / 16.0f,
                                              float(obj.byte()) / 16.0f));
    const unsigned ntri = obj.byte() % 24, nquad = obj.byte() % 16;
    for (unsigned t = 0; t < 3 * ntri; ++t)
        object.edit_corners().push_back(obj.byte() % (nv + 2));
    for (unsigned q = 0; q < 4 * nquad; ++q)
        object.edit_quad_corners().push_back(obj.byte() % (nv + 2));
    const unsigned ncrease = obj.byte() % 16;
    for (unsigned c = 0; c < ncrease; ++c) {
        const float value = s_crease[obj.byte() % 4];
        object.add_crease(&value, 1);
    }
    object.edit_base_tris().resize(obj.byte() % (ntri + 1));
    for (auto& f : object.edit_base_tris())
        f.crease = obj.byte() % 4 == 0 ? SCENE::UNASSIGNED : obj.byte() % (ncrease + 2);
    object.edit_base_quads().resize(obj.byte() % (nquad + 1));
    for (auto& f : object.edit_base_quads())
        f.crease = obj.byte() % 4 == 0 ? SCENE::UNASSIGNED : obj.byte() % (ncrease + 2);
    object.edit_corner_flags().resize(obj.byte() % (nv + 1), 1);
    // A texture space half the time: 1 to 4 floats per texture vertex (5 is refused), corner
    // indices that may name vertices the space lacks, index lists that may be short.
    const uint8_t texture = obj.byte();
    if (texture & 1) {
        const unsigned dim = 1 + (texture >> 1) % 5, count = 1 + obj.byte() % 20;
        auto* t = new SCENE::Attribute_object_triquad(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, dim, count, 0);
        ATTR::Attribute_ptr owner(t);
        float* values = reinterpret_cast<float*>(t->set_values(0));
        for (unsigned i = 0; i < dim * count; ++i)
            values[i] = float(obj.byte()) / 8.0f;
        const bool short_list = (texture & 0x80) != 0;
        for (unsigned i = 0; i + (short_list ? 1 : 0) < 3 * ntri; ++i)
            t->get_indices().push_back(obj.byte() % (count + 1));
        for (unsigned i = 0; i < 4 * nquad; ++i)
            t->get_quad_indices().push_back(obj.byte() % (count + 1));
        object.get_attributes().attach(owner);
    }

    SDSTESS::Sds_tess_job job;
    SERIAL::Buffer_deserializer reader(nullptr);
    if (!reader.deserialize(&job, stream, stream_size))
        return 0;
    if (job.m_region.tri_faces.size() + job.m_region.quad_faces.size() > 64)
        return 0;
    std::vector<std::string> warnings;
    SDSTESS::Subdiv_surface surface(SDSTESS::control_mesh_of(object, object.get_vectors(), &job.m_region, &warnings));
    surface.refine(job.m_level % 4);
    std::unique_ptr<SCENE::Object_tri> mesh(SDSTESS::make_object_tri(surface.triangle_mesh()));
    for (uint32_t c : mesh->get_corners())
        if (c >= mesh->get_vector_count())
            std::abort();
    if (const ATTR::Attribute* t = mesh->get_attributes().lookup(SCENE::ATTR_TEXTURE_0))
        if (t->get_listsize() != mesh->get_vector_count())
            std::abort();
    const SDSTESS::Base_region ring =
        SDSTESS::build_region(object, job.m_region.tri_faces, job.m_region.quad_faces);
    if (ring.tri_ring_flags.size() > ring.tri_faces.size() || ring.quad_ring_flags.size() > ring.quad_faces.size())
        std::abort();
    return 0;
}
