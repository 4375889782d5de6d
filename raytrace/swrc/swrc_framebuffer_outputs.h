// The values a frame computes per sample, one per accepted canvas of the render target: a
// shading-state variable, a renderer variable or a named output of the surface shader. Colour
// outputs come first and the shader's result first of all, so that the sample code filters
// the first get_num_color_outputs() outputs and writes the others from the frontmost sample.
//
// Canvas names: "State::<name>[<index>]" or "Renderer::<name>" (searched anywhere in the
// name) ask for a variable; any other name is a shader output, the empty name the result.
#pragma once

#include "base/attr/type.h"
#include "base/serial/serial.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace RENDER {
class IRender_target;
}
namespace SWRC {

// Software-shader value-type indices an output can have.
enum Output_type : int32_t {
    OUTPUT_BOOL = 0,
    OUTPUT_INT = 1,
    OUTPUT_SCALAR = 2,
    OUTPUT_COLOR = 16,
    OUTPUT_TYPE_COUNT = 37
};

// The attribute type code and the bytes per value of each value-type index.
ATTR::Type_code output_attr_type(int32_t index);
uint32_t output_type_size(int32_t index);

// What one output receives: kind 0 a state variable (id, already offset by its array index),
// kind 1 a named shader output (name, the shared constant for a standard output name).
struct Output_variable {
    enum Kind : int32_t { STATE = 0, NAMED = 1 };
    int32_t kind = STATE;
    int32_t id = 0;
    const char* name = nullptr;
};

class Framebuffer_outputs {
public:
    Framebuffer_outputs() = default;
    explicit Framebuffer_outputs(const RENDER::IRender_target* target);

    size_t size() const { return m_variables.size(); }
    uint64_t get_num_color_outputs() const { return m_num_color_outputs; }
    uint64_t get_output_size() const { return m_output_size; }
    bool contains_result_output() const;
    static bool is_color_type(ATTR::Type_code code);

    const Output_variable& get_variable(size_t i) const { return m_variables[i]; }
    int32_t get_type_id(size_t i) const { return m_type_ids[i]; }
    uint32_t get_output_size(size_t i) const { return m_sizes[i]; }
    ATTR::Type_code get_attr_type(size_t i) const { return m_attr_types[i]; }
    uint32_t get_canvas_index(size_t i) const { return m_canvas_index[i]; }
    // The canvas names of the named outputs, in output order.
    std::vector<std::string> get_names() const;

    void swap(size_t i, size_t j);
    void reorder();

    // Travels inside the job that holds it: no class id of its own.
    uint32_t get_class_id() const { return 0; }
    void serialize(SERIAL::Serializer* serializer) const;
    // A stream whose outputs do not hold together (counts, types, sizes, colour outputs
    // first) fails the reader and leaves no outputs.
    void deserialize(SERIAL::Deserializer* deserializer);

private:
    void clear();
    // Points a named output at its shared constant or its own stored name.
    static const char* name_ref(const std::string& own);

    std::vector<Output_variable> m_variables;
    std::vector<int32_t> m_type_ids;
    std::vector<uint32_t> m_sizes;
    std::vector<ATTR::Type_code> m_attr_types;
    std::vector<uint32_t> m_canvas_index;
    // Per output: the canvas name of a named output, null for a variable. Shared, so that a
    // name keeps its address when the lists move and copies of the outputs share it.
    std::vector<std::shared_ptr<const std::string>> m_names;
    uint64_t m_num_color_outputs = 0;
    uint64_t m_output_size = 0;
};

} // namespace SWRC
} // namespace QV
