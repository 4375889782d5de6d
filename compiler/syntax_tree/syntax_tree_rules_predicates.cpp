// Type predicates and name classifiers of the checking rules; they only read.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "compiler/vsdk/types.h"

#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

// Answers yes-or-no questions about types, string literals and names for the checking rules,
// without changing or reporting anything. Most type questions go through one template, which
// resolves the type with base_of and then calls a single IType test; the vector and color
// questions ask the given type directly. The literal questions share one comparison against a
// fixed word list. Null types and nodes give false, whereas is_swizzle takes null text as
// acceptable.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

// The IType test is a template argument, so each public predicate is one instantiation of this
// body. The null test comes after base_of because its result is what gets dereferenced.
template <bool (IType::*Test)() const>
bool follows(const IType* type)
{
    type = base_of(type);
    return type && (type->*Test)();
}

// Only a STRING_LITERAL node can match, and the comparison is exact and case-sensitive: "Box" does
// not match "box". A variable holding the right string gives false.
bool literal_in(const St_node* node, std::initializer_list<const char*> words)
{
    if (!node || node->get_node_type() != Ist::STRING_LITERAL)
        return false;
    const char* text = node_text(node);
    if (!text)
        return false;
    for (const char* word : words)
        if (std::strcmp(text, word) == 0)
            return true;
    return false;
}

const VSDK::IType_vector* vector_form(const IType* type)
{
    return type ? type->as_vector() : nullptr;
}

// A size of 0 stands for any length, which is how is_scalar_vector accepts what the 2, 3 and 4
// variants tell apart. The element type is tested for null before it is asked anything.
bool floating_vector(const IType* type, int size)
{
    const VSDK::IType_vector* vector = vector_form(type);
    return vector && vector->get_element_type() && vector->get_element_type()->is_floating() &&
           (size == 0 || vector->get_size() == size);
}

} // namespace

// Scalar means floating here: an integer type gives false, and check_condition_declaration relies
// on that to tell a widening from a narrowing initialiser.
bool is_scalar(const IType* type) { return follows<&IType::is_floating>(type); }
bool is_string(const IType* type) { return follows<&IType::is_string>(type); }
bool is_vector(const IType* type) { return follows<&IType::is_vector>(type); }
bool is_matrix(const IType* type) { return follows<&IType::is_matrix>(type); }
bool is_array(const IType* type) { return follows<&IType::is_array>(type); }
bool is_shader(const IType* type) { return follows<&IType::is_shader>(type); }
bool is_texture(const IType* type) { return follows<&IType::is_texture>(type); }
bool is_texture_sampler(const IType* type) { return follows<&IType::is_texture_sampler>(type); }
bool is_light_profile(const IType* type) { return follows<&IType::is_light_profile>(type); }
bool is_particle_map(const IType* type) { return follows<&IType::is_particle_map>(type); }
bool is_particle_map_options(const IType* type)
{
    return follows<&IType::is_particle_map_options>(type);
}
bool is_ray(const IType* type) { return follows<&IType::is_ray>(type); }
bool is_trace_options(const IType* type) { return follows<&IType::is_trace_options>(type); }
bool is_occlusion_options(const IType* type)
{
    return follows<&IType::is_occlusion_options>(type);
}
bool is_irradiance_options(const IType* type)
{
    return follows<&IType::is_irradiance_options>(type);
}
bool is_light_iterator(const IType* type) { return follows<&IType::is_light_iterator>(type); }
bool is_light_iterator_options(const IType* type)
{
    return follows<&IType::is_light_iterator_options>(type);
}
bool is_sample_iterator(const IType* type) { return follows<&IType::is_sample_iterator>(type); }

// There is no IType test for the state, so it is recognised as a struct named exactly "State" once
// base_of has resolved the type.
bool is_state(const IType* type)
{
    type = base_of(type);
    return type && type->is_struct() && type->get_name() &&
           std::strcmp(type->get_name(), "State") == 0;
}

bool is_bool_vector(const IType* type)
{
    const VSDK::IType_vector* vector = vector_form(type);
    return vector && vector->get_element_type() && vector->get_element_type()->is_boolean();
}

bool is_int_vector(const IType* type)
{
    const VSDK::IType_vector* vector = vector_form(type);
    return vector && vector->get_element_type() && vector->get_element_type()->is_integer();
}

bool is_scalar_vector(const IType* type) { return floating_vector(type, 0); }
bool is_scalar_vector2(const IType* type) { return floating_vector(type, 2); }
bool is_scalar_vector3(const IType* type) { return floating_vector(type, 3); }
bool is_scalar_vector4(const IType* type) { return floating_vector(type, 4); }

bool is_color(const IType* type)
{
    return type && type->is_color();
}

bool type_declares_unsized_array(const IType* type)
{
    // Struct nesting is walked with a list of its own: a struct type may be built by a
    // caller with fields nested arbitrarily deep.
    std::vector<const IType*> pending;
    // Only a struct starts the walk; any other type, even an array without a size, leaves the list
    // empty and gives false.
    if (type && type->is_struct())
        pending.push_back(type);
    size_t seen = 0;
    while (!pending.empty()) {
        const IType* current = pending.back();
        pending.pop_back();
        const VSDK::IType_struct* structure = current->as_struct();
        // The counter bounds the work on huge or self-containing types. Once 100000 structs have
        // been expanded, the rest are popped without being opened, so the loop still ends.
        if (!structure || ++seen > 100000)
            continue;
        for (int k = 0; k < structure->get_field_count(); ++k) {
            IType* field = nullptr;
            structure->get_field(k, &field, nullptr, nullptr);
            if (!field)
                continue;
            if (field->is_array()) {
                const VSDK::IType_array* array = field->as_array();
                if (array && !array->is_sized())
                    return true;
            } else if (field->is_struct()) {
                pending.push_back(field);
            }
        }
    }
    return false;
}

bool is_filter(const St_node* node)
{
    return literal_in(node, {"box", "triangle", "gauss", "cmitchell", "clanczos", "none"});
}

bool is_ray_history_group(const St_node* node)
{
    return literal_in(node,
                      {"lightmap", "final gather", "final_gather", "probe", "hull", "volume"});
}

bool is_shader_group(const St_node* node)
{
    return literal_in(node, {"regular", "photon", "light", "displace"});
}

bool is_ray_dispersal_group(const St_node* node)
{
    return literal_in(node, {"specular", "glossy", "diffuse"});
}

bool is_ray_type(const St_node* node)
{
    return literal_in(node, {"eye", "transparent", "refract", "reflect", "shadow", "occlusion",
                             "environment", "continue"});
}

bool is_space(const St_node* node)
{
    return literal_in(node, {"internal", "object", "world", "camera", "light", "raster"});
}

// Accepts up to four characters, all taken from `letters`; with "xyzw", "xxy" passes, while
// "xyzwx" fails on its length and "xa" on its letter. Null or empty text passes, and null letters
// reject any non-empty text. Repeated letters are left to name_has_repeats.
bool is_swizzle(const char* text, const char* letters)
{
    if (!text)
        return true;
    size_t count = 0;
    for (const char* c = text; *c; ++c, ++count)
        if (!letters || !std::strchr(letters, *c))
            return false;
    return count <= 4;
}

bool name_has_repeats(const char* text)
{
    if (!text)
        return false;
    bool marks[256] = {};
    // Bytes are read as unsigned because plain char may be negative and would index before the
    // table. There are only 255 non-zero byte values, so the loop ends by the 256th character at
    // the latest.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (marks[*c])
            return true;
        marks[*c] = true;
    }
    return false;
}

} // namespace SYNTAX_TREE
} // namespace QV
