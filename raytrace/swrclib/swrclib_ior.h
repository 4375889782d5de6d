// The index-of-refraction stack of a shading path: one entry per surface crossing, bottom
// first. Media are told apart by their IOR value alone (exact float equality, so a NaN never
// matches), entering and leaving by the parity of the crossings of one value.
#ifndef RAYTRACE_SWRCLIB_SWRCLIB_IOR_H
#define RAYTRACE_SWRCLIB_SWRCLIB_IOR_H

#include "base/serial/serial.h"
#include "raytrace/swrclib/swrclib_intersector.h"

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace SWRCLIB {

struct Ior {
    float ior = 1.0f;
    // Not a medium boundary: a surface the ray reflected off.
    bool ignored = false;

    Ior() = default;
    Ior(float value, bool is_ignored) : ior(value), ignored(is_ignored) {}

    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

class Ior_stack {
public:
    struct Ior_stack_element : Ior {
        // This crossing enters its medium.
        bool odd_parity = true;
        // The most recent counted crossing of its value.
        bool topmost = true;

        void serialize(SERIAL::Serializer* serializer) const;
        void deserialize(SERIAL::Deserializer* deserializer);
    };

    // The bytes one stored entry takes.
    static const std::size_t STORED_ELEMENT_SIZE = 7;

    void push(const Ior& value);
    // The media on both sides of the top entry. An empty stack reads as vacuum on both sides.
    void get_current_iors(float& incident, float& refracted, int& inside) const;
    // Removes the top entry, handing its topmost flag back to the previous crossing of its
    // value. Nothing happens on an empty stack.
    void pop();
    // Marks the top entry ignored (or counted again); entries of the start position stay.
    void ignore(bool flag);
    void mark() { m_mark = m_elements.size(); }
    // Pops back to the marked size.
    void reset();

    std::size_t size() const { return m_elements.size(); }
    bool empty() const { return m_elements.empty(); }
    const std::vector<Ior_stack_element>& get_elements() const { return m_elements; }
    std::size_t get_initial_size() const { return m_initial_size; }
    void set_initial_size(std::size_t size) { m_initial_size = size; }
    std::size_t get_mark() const { return m_mark; }
    void clear();

    void serialize(SERIAL::Serializer* serializer) const;
    // A count beyond the input fails the reader and leaves the stack empty.
    void deserialize(SERIAL::Deserializer* deserializer);

    // The lines the debug dump writes to the log.
    std::string dump_text() const;
    void dbg_dump_stack() const;

private:
    std::size_t m_initial_size = 0;
    std::vector<Ior_stack_element> m_elements;
    std::size_t m_mark = 0;
};

// What building a stack by ray casting asks of the surfaces it crosses: the shading state's
// set-up around each intersect and the two material shaders that decide a surface's medium.
class Surface_ior_source {
public:
    virtual ~Surface_ior_source() = default;
    // Around each intersect of the walk: the state begins its set-up before, and ends it for
    // the hit found.
    virtual void begin_setup() {}
    virtual void end_setup(Intersection_state& hit) { (void)hit; }
    // The value of the hit material's IOR function: one that is no BSDF, has a software shader
    // and a scalar, colour or spectrum output "result" (reduced by ior_of_output). False when
    // there is none.
    virtual bool evaluate_ior_function(Intersection_state& hit, float* value) = 0;
    // The hit material's surface function: its simplified "ior" and whether it lets light
    // through (transmission components, or a transparency above 0). False without one.
    virtual bool surface_medium(Intersection_state& hit, float* ior, bool* transmits) = 0;
};

// The output type codes an IOR function may answer in.
enum Ior_output_type { IOR_OUTPUT_SCALAR = 6, IOR_OUTPUT_COLOR = 19, IOR_OUTPUT_SPECTRUM = 53 };
// The IOR an output of that type holds; false for any other type.
bool ior_of_output(int type, const float* values, float* ior);

// One surface of the walk: an IOR function pushes its value (at least 1), else a transmitting
// surface pushes its surface function's IOR as it is; anything else leaves the stack alone.
class Create_ior_stack_policy {
public:
    Create_ior_stack_policy(Surface_ior_source& source, Ior_stack& stack)
        : m_source(source), m_stack(stack)
    {
    }
    void prepare() { m_source.begin_setup(); }
    float time() const { return 0.0f; }
    bool process_intersection(Intersection_state& hit);

private:
    Surface_ior_source& m_source;
    Ior_stack& m_stack;
};

// The ray visibility of IOR-stack construction and visibility tests.
const std::uint32_t VISIBLE_RAY_MASK = 0x600002u;

// The stack of the media that enclose position: one ray from outside the scene's box (through
// its nearest face) to the position, every crossed surface pushed. Its initial size is its
// size. An empty box, a position outside it, or one without usable coordinates (with a
// warning) give an empty stack.
Ior_stack cast_ior_stack(Intersector& intersector, Surface_ior_source& source,
                         const qv::math::Bbox<float, 3>& scene_box, const Vector3f& position);

} // namespace SWRCLIB
} // namespace QV

#endif
