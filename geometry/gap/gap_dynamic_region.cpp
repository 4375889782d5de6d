/*
 * Implements what dynamic regions have in common and the list that owns them. A region stores four
 * shared fields and offers a default tessellation, which measures its box on screen and turns that
 * size into a subdivision level for the region's own tessellate(). The list writes its regions
 * with their class ids and rebuilds them through the deserialization manager. A set of region
 * classes, shared by the process and guarded by a mutex, decides which ids may be read, so classes
 * must be registered before a list containing them is read.
 */
#include "geometry/gap/gap_dynamic_region.h"

#include "base/log/log.h"
#include "geometry/gaplib/gaplib_view.h"

#include <cmath>
#include <mutex>
#include <set>

namespace QV {
namespace GAP {

// deserialize() reads the same four fields in the same order. STORED_SIZE has to follow any
// change, since the list uses it as the least size of a region.
const SERIAL::Serializable* Dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(object_tag);
    serializer->write(has_motion);
    serializer->write(linear_motion);
    serializer->write(undisplaced_only);
    return this + 1;
}

SERIAL::Serializable* Dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&object_tag);
    deserializer->read(&has_motion);
    deserializer->read(&linear_motion);
    deserializer->read(&undisplaced_only);
    return this + 1;
}

void Dynamic_region::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_GAP, LOG::ILogger::DB, "dynamic region with %s and %slinear motion.",
                           undisplaced_only ? "only undisplaced polygons" : "geometric detail",
                           linear_motion ? "" : "non-");
}

// Compares the squared diagonal of the projected box with the square of the wanted edge length and
// returns one level more for each factor of four. A ratio of 3 gives 1, 4 gives 2 and 16 gives 3.
// Level 0 means that the box is out of view or no larger than one edge.
uint32_t rasterizer_level(const Bbox3f& camera_box, const CAMERA::Camera& camera,
                          float pixel_length)
{
    const float a = camera.get_aperture();
    const float w = float(camera.get_resolution_x());
    const float h = float(camera.get_resolution_y());
    const float r = camera.get_aspect();
    const float f = camera.get_focal();
    // The diagonal of one pixel on the film, times the wanted length in pixels, divided by the
    // focal length to match points projected to distance 1.
    const float L = pixel_length * std::sqrt(a * a / (w * w) + a * a / (r * r * h * h)) / f;
    const float L2 = L * L;
    const float clip_min = camera.get_clip_min();
    Bbox3f box = camera_box;
    // The camera looks along negative z, so min.z is the far end. If even that is not beyond the
    // clipping distance, nothing is visible: with clip_min 0.1 and min.z -0.05 the result is 0.
    // The negated test also returns 0 for a NaN.
    if (!(box.min.z + clip_min < 0))
        return 0;
    // Cutting the near end at the clipping distance keeps the division by z below from reaching
    // points behind the camera. The test above ensures that the far end stays behind this one.
    box.max.z = std::min(box.max.z, -clip_min);
    auto project = [&camera](const qv::math::Vector<float, 3>& p) {
        if (camera.get_orthographic() || p.z == 0)
            return qv::math::Vector<float, 2>(p.x, p.y);
        return qv::math::Vector<float, 2>(-p.x / p.z, -p.y / p.z);
    };
    const qv::math::Vector<float, 2> lo = project(box.min);
    const qv::math::Vector<float, 2> hi = project(box.max);
    // The view serves only for its frustum limits, so it needs no transaction.
    GAPLIB::View view(static_cast<DB::Transaction*>(nullptr));
    view.init_frustum(camera);
    auto inside = [&view](const qv::math::Vector<float, 2>& p) {
        return view.m_frustum[0][0] <= p.x && p.x <= view.m_frustum[0][1] &&
               view.m_frustum[1][0] <= p.y && p.y <= view.m_frustum[1][1];
    };
    if (!inside(lo) && !inside(hi))
        return 0;
    const float dx = hi.x - lo.x, dy = hi.y - lo.y;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 > L2))
        return 0;
    const double ratio = std::floor(double(d2) / double(L2));
    // A level beyond what 32 bits of faces hold is as fine as anything can get.
    if (!(ratio < 4294967296.0))
        return 16;
    // The limit above keeps this conversion within 32 bits.
    const uint32_t n = uint32_t(ratio);
    if (n == 0)
        return 0;
    uint32_t log2 = 0;
    for (uint32_t v = n; v > 1; v >>= 1)
        ++log2;
    // The largest 32-bit ratio has a logarithm of 31 and gives (2 + 31) / 2 = 16, the same level
    // as the early return for larger ratios.
    return (2 + log2) / 2;
}

SCENE::Object_tri* Dynamic_region::tessellate(const DB::Access<SCENE::Object>& object,
                                              const Region_data* data, const Matrix4x4d& obj2cam,
                                              const DB::Access<CAMERA::Camera>& camera,
                                              float pixel_length) const
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_GAP, LOG::ILogger::GEO,
                             "Dynamic region class does not provide rasterizer tessellation. A default implementation is used.");
    Bbox3f box = empty_bbox();
    // Passing the matrix gives the box in camera space, which rasterizer_level() expects. Without
    // a camera the level is 0.
    get_bbox(object, data, &obj2cam, &box, nullptr);
    const uint32_t level =
        camera.get_ptr() ? rasterizer_level(box, *camera.get_ptr(), pixel_length) : 0;
    return tessellate(object, data, level);
}

namespace {
std::mutex s_classes_mutex;
// Callers must hold s_classes_mutex. The set is made on first use, so classes can be registered
// during static initialisation too.
std::set<uint32_t>& region_classes()
{
    static std::set<uint32_t> classes;
    return classes;
}
} // namespace

// Registering a class twice has no further effect. The class must also be known to the
// deserialization manager, which does the constructing.
void Dynamic_region_list::register_region_class(uint32_t class_id)
{
    std::lock_guard<std::mutex> lock(s_classes_mutex);
    region_classes().insert(class_id);
}

bool Dynamic_region_list::is_region_class(uint32_t class_id)
{
    std::lock_guard<std::mutex> lock(s_classes_mutex);
    return region_classes().count(class_id) != 0;
}

// A deep copy: each region is cloned, so the two lists share none and can be changed or destroyed
// independently.
Dynamic_region_list::Dynamic_region_list(const Dynamic_region_list& other)
    : DB::Element<Dynamic_region_list, SCENE::make_class_id('_', 'G', 'D', 'l')>(other)
{
    m_regions.reserve(other.m_regions.size());
    for (const auto& region : other.m_regions)
        m_regions.emplace_back(region->clone());
}

const SERIAL::Serializable* Dynamic_region_list::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<SERIAL::u32>(m_regions.size()));
    for (const auto& region : m_regions)
        serializer->serialize(region.get(), false);
    return this + 1;
}

SERIAL::Serializable* Dynamic_region_list::deserialize(SERIAL::Deserializer* deserializer)
{
    m_regions.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // Each region takes at least its identity, class id and base part.
    if (!deserializer->check_count(count, 8 + 4 + Dynamic_region::STORED_SIZE, "dynamic regions"))
        return this + 1;
    // Reserving comes after the count has been checked against the bytes left, so a count of
    // 4294967295 in a short buffer is refused before memory is asked for.
    m_regions.reserve(count);
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        SERIAL::u64 identity = 0;
        deserializer->read(&identity);
        SERIAL::u32 class_id = 0;
        deserializer->read(&class_id);
        if (!deserializer->is_valid())
            break;
        // The class id is checked before anything is constructed, because the manager also knows
        // classes that are not regions, such as this list. An identity of 0 is refused, as clone()
        // and serialize() are called on the entries without a null test.
        if (identity == 0 || !is_region_class(class_id) || !deserializer->get_manager()) {
            deserializer->fail("dynamic region %u of class 0x%08x is not a registered region",
                               unsigned(i), unsigned(class_id));
            break;
        }
        std::unique_ptr<SERIAL::Serializable> object(
            deserializer->get_manager()->construct(class_id));
        // Covers a manager that returns null or an object of another type for a registered id; the
        // unique_ptr then frees whatever was made.
        auto* region = dynamic_cast<Dynamic_region*>(object.get());
        if (!region) {
            deserializer->fail("dynamic region %u of class 0x%08x cannot be made", unsigned(i),
                               unsigned(class_id));
            break;
        }
        // Ownership passes to the list before the body is read, so a region whose body fails is
        // still freed. The space reserved above means that emplace_back() does not have to
        // allocate between the two steps.
        object.release();
        m_regions.emplace_back(region);
        deserializer->read_body(region);
    }
    // A failure at any region empties the whole list, so a partly read list is not left behind.
    if (!deserializer->is_valid())
        m_regions.clear();
    return this + 1;
}

void Dynamic_region_list::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_GAP, LOG::ILogger::DB, "dynamic region list class with %d regions.",
                           int(m_regions.size()));
}

} // namespace GAP
} // namespace QV
