/*
 * Tracks which medium a ray is in by keeping crossings on a stack and keeping their parity and
 * topmost flags consistent as entries come and go. push pairs a crossing with the newest counted
 * one of equal value, pop and ignore undo that pairing, and get_current_iors reads the two media
 * off the flags. For a start position inside the scene, cast_ior_stack fires one ray through
 * intersect_all, whose policy pushes a value for each surface that yields one.
 */
#include "raytrace/swrclib/swrclib_ior.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace QV {
namespace SWRCLIB {

void Ior::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(ior);
    serializer->write(ignored);
}

void Ior::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&ior);
    deserializer->read(&ignored);
}

// The base fields go first, then the two flags; deserialize must read in this same order, and
// STORED_ELEMENT_SIZE must follow if a field is added.
void Ior_stack::Ior_stack_element::serialize(SERIAL::Serializer* serializer) const
{
    Ior::serialize(serializer);
    serializer->write(odd_parity);
    serializer->write(topmost);
}

void Ior_stack::Ior_stack_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Ior::deserialize(deserializer);
    deserializer->read(&odd_parity);
    deserializer->read(&topmost);
}

void Ior_stack::push(const Ior& value)
{
    Ior_stack_element entry;
    entry.ior = value.ior;
    entry.ignored = value.ignored;
    entry.odd_parity = true;
    entry.topmost = true;
    // Only the nearest counted entry of equal value matters, as its parity already sums up the
    // older ones. Pushing 1.5, 1.33, 1.5 gives odd, odd, even, and the first 1.5 loses topmost to
    // the third.
    for (std::size_t i = m_elements.size(); i-- > 0;) {
        Ior_stack_element& previous = m_elements[i];
        if (!previous.ignored && previous.ior == value.ior) {
            entry.odd_parity = !previous.odd_parity;
            previous.topmost = false;
            break;
        }
    }
    m_elements.push_back(entry);
}

void Ior_stack::get_current_iors(float& incident, float& refracted, int& inside) const
{
    if (m_elements.empty()) {
        incident = refracted = 1.0f;
        inside = 0;
        return;
    }
    const Ior_stack_element& top = m_elements.back();
    float enclosing = 1.0f;
    // The search starts just below the top and wants a medium entered and not yet left. With 1.5,
    // 1.33, 1.5 the top is even and 1.33 is the nearest open medium, so incident is 1.5, refracted
    // 1.33 and inside 1. With none found, vacuum encloses.
    for (std::size_t i = m_elements.size() - 1; i-- > 0;) {
        const Ior_stack_element& e = m_elements[i];
        // A NaN on either side compares unequal, so it counts as a different medium.
        if (e.odd_parity && e.topmost && !e.ignored && !(e.ior == top.ior)) {
            enclosing = e.ior;
            break;
        }
    }
    if (top.odd_parity) {
        incident = enclosing;
        refracted = top.ior;
        inside = 0;
    } else {
        incident = top.ior;
        refracted = enclosing;
        inside = 1;
    }
}

void Ior_stack::pop()
{
    if (m_elements.empty())
        return;
    const Ior_stack_element top = m_elements.back();
    // An entry set aside by ignore(true) has already given topmost back and lost its own, so it
    // must not hand it over a second time.
    if (!top.ignored && top.topmost && m_elements.size() > 1) {
        for (std::size_t i = m_elements.size() - 1; i-- > 0;) {
            Ior_stack_element& e = m_elements[i];
            if (!e.ignored && e.ior == top.ior) {
                e.topmost = true;
                break;
            }
        }
    }
    m_elements.pop_back();
}

// With flag true the top stops counting and the earlier crossing of its value becomes topmost
// again, as if the ray had never crossed; false reverses both. Repeating a call with the same flag
// changes nothing.
void Ior_stack::ignore(bool flag)
{
    if (m_elements.size() <= m_initial_size || m_elements.empty())
        return;
    Ior_stack_element& top = m_elements.back();
    top.ignored = flag;
    top.topmost = !flag;
    for (std::size_t i = m_elements.size() - 1; i-- > 0;) {
        Ior_stack_element& e = m_elements[i];
        if (!e.ignored && e.ior == top.ior) {
            e.topmost = flag;
            break;
        }
    }
}

void Ior_stack::reset()
{
    // Going through pop rather than shrinking the vector restores the topmost flags of the entries
    // that stay. Entries below the mark that were popped earlier do not come back.
    while (m_elements.size() > m_mark)
        pop();
}

void Ior_stack::clear()
{
    m_elements.clear();
    m_initial_size = 0;
    m_mark = 0;
}

// The mark is not stored. A loaded stack has mark 0, so reset empties it unless mark is called
// first.
void Ior_stack::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u64(m_initial_size));
    serializer->write(SERIAL::u64(m_elements.size()));
    for (const Ior_stack_element& e : m_elements)
        e.serialize(serializer);
}

void Ior_stack::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u64 initial = 0, count = 0;
    deserializer->read(&initial);
    deserializer->read(&count);
    m_elements.clear();
    m_mark = 0;
    // Checked before the resize, so that a corrupt count cannot trigger a huge allocation.
    if (!deserializer->check_count(count, STORED_ELEMENT_SIZE, "IOR stack entries")) {
        m_initial_size = 0;
        return;
    }
    m_elements.resize(std::size_t(count));
    for (Ior_stack_element& e : m_elements)
        e.deserialize(deserializer);
    // A read that failed midway would leave default entries mixed with real ones, so the whole
    // stack is dropped.
    if (!deserializer->is_valid()) {
        m_elements.clear();
        m_initial_size = 0;
        return;
    }
    m_initial_size = std::size_t(initial);
}

std::string Ior_stack::dump_text() const
{
    std::string text;
    char line[256];
    std::snprintf(line, sizeof(line), "IOR stack size: %lu (initially: %lu)",
                  static_cast<unsigned long>(m_elements.size()),
                  static_cast<unsigned long>(m_initial_size));
    text += line;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        const Ior_stack_element& e = m_elements[i];
        std::snprintf(line, sizeof(line),
                      "\n  stack entry %lu:\n    IOR: %f\n    ignored: %d\n    odd parity: %d\n"
                      "    topmost: %d\n",
                      static_cast<unsigned long>(i), static_cast<double>(e.ior), int(e.ignored),
                      int(e.odd_parity), int(e.topmost));
        text += line;
    }
    return text;
}

void Ior_stack::dbg_dump_stack() const
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SWLB, LOG::ILogger::RENDER, "%s", dump_text().c_str());
}

// Colour and spectrum need three readable floats in values, scalar just one; an unknown type
// leaves *ior untouched.
bool ior_of_output(int type, const float* values, float* ior)
{
    switch (type) {
    case IOR_OUTPUT_SCALAR:
        *ior = values[0];
        return true;
    case IOR_OUTPUT_COLOR:
        *ior = (values[0] + values[1] + values[2]) * 0.33333334f;
        return true;
    case IOR_OUTPUT_SPECTRUM:
        *ior = (0.0f + values[0] + values[1] + values[2]) / 3.0f;
        return true;
    default:
        return false;
    }
}

// The IOR function takes precedence, even on a surface that does not transmit. Both crossings of a
// closed object must yield exactly the same value, or the second is taken as entering another
// medium. The walk is never stopped from here.
bool Create_ior_stack_policy::process_intersection(Intersection_state& hit)
{
    m_source.end_setup(hit);
    hit.finalize();
    float value = 0.0f;
    if (m_source.evaluate_ior_function(hit, &value)) {
        // Below vacuum, or not a number at all, counts as vacuum.
        m_stack.push(Ior(value >= 1.0f ? value : 1.0f, false));
        return true;
    }
    float ior = 1.0f;
    bool transmits = false;
    if (m_source.surface_medium(hit, &ior, &transmits) && transmits)
        m_stack.push(Ior(ior, false));
    return true;
}

Ior_stack cast_ior_stack(Intersector& intersector, Surface_ior_source& source,
                         const qv::math::Bbox<float, 3>& box, const Vector3f& position)
{
    Ior_stack result;
    bool empty = true;
    // A box nothing was added to still holds the largest float as minimum and its negative as
    // maximum on each axis.
    for (int a = 0; a < 3; ++a)
        if (box.min[a] != 3.4028235e38f || box.max[a] != -3.4028235e38f)
            empty = false;
    if (empty)
        return result;
    for (int a = 0; a < 3; ++a)
        if (position[a] < box.min[a] || position[a] > box.max[a])
            return result;
    const double big = std::numeric_limits<double>::max();
    double best_min = big, best_max = big;
    int min_axis = -1, max_axis = -1;
    // NaN coordinates slip through the box test above, since comparisons with NaN are false. They
    // also never win here, so with no usable axis both indices stay -1.
    for (int a = 0; a < 3; ++a) {
        const double to_min = double(position[a] - box.min[a]);
        const double to_max = double(box.max[a] - position[a]);
        if (to_min < best_min) {
            best_min = to_min;
            min_axis = a;
        }
        if (to_max < best_max) {
            best_max = to_max;
            max_axis = a;
        }
    }
    if (min_axis < 0 || max_axis < 0) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_SWLB, LOG::ILogger::RENDER, 77,
                                  "position passed to create_ior_stack seems to be invalid.");
        return result;
    }
    RDIFF::Ray_diff ray;
    ray.origin = position;
    double length;
    // Starting one unit outside the face lets the ray cross a surface lying on the box itself. For
    // a box from 0 to 10 and position (2, 5, 5), best_min is 2 and best_max 5, so the ray starts
    // at x = -1 and runs 3 units to x = 2. A tie goes to the maximum face.
    if (best_min < best_max) {
        ray.origin[min_axis] = box.min[min_axis] - 1.0f;
        ray.direction[min_axis] = 1.0f;
        length = best_min + 1.0;
    } else {
        ray.origin[max_axis] = box.max[max_axis] + 1.0f;
        ray.direction[max_axis] = -1.0f;
        length = best_max + 1.0;
    }
    Ior_stack built;
    Create_ior_stack_policy policy(source, built);
    Intersection_state state;
    // Objects passed right through leave two entries, yet neither counts as enclosing: the first
    // is no longer topmost and the second has even parity.
    intersect_all(intersector, policy, state, ray, VISIBLE_RAY_MASK, 0.0, length, nullptr);
    result = built;
    // Makes ignore leave these entries alone, since it acts only above the initial size.
    result.set_initial_size(result.size());
    return result;
}

} // namespace SWRCLIB
} // namespace QV
