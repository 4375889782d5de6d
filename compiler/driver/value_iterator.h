// The value iterator of the programming interface: reads and writes a value block (see
// compiler/value_block/value_block.h) member by member through typed accessors, each of
// which checks the type of the current member before it touches a byte.
//
// A root iterator owns a private clone of the value it was made from and has one member, the
// value itself. get_child() gives a field view (one member per field of the current struct)
// and get_struct() a struct view (one member, the struct, named "<STRUCT>"); both borrow
// their bytes from the parent's block and hold a reference on the parent, so writes through
// them change the parent's value and the parent lives as long as they do.
//
// Every refusal is false or null with the value and the outputs untouched; nothing here logs.
#ifndef COMPILER_DRIVER_VALUE_ITERATOR_H
#define COMPILER_DRIVER_VALUE_ITERATOR_H

#include "compiler/vsdk/interface_impl.h"
#include "compiler/vsdk/itype.h"
#include "qv/value_iterator.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace VSDK {

// Whether the type, aliases followed, is a vector of exactly n components whose element is
// "half", "float" or "double"; false for null.
bool check_float_vector_type(const IType* type, int n);
// Whether the type, aliases followed, is a vector whose element is floating, whatever its
// component count.
bool is_vector3(const IType* type);

class Value_iterator_imp : public Interface_impl<IValue_iterator> {
public:
    // A root iterator over a private clone of `value`, a block laid out by `type` (a null
    // value gives a zero value). The graph node and node class are recorded, not referenced,
    // and passed on to child iterators.
    Value_iterator_imp(IType* type, const void* value);
    Value_iterator_imp(IType* type, const void* value, void* graph_node, void* node_class);
    // A child iterator over `block` inside `parent`'s block: a field view of the struct
    // `type` when `fields` is set, a struct view otherwise. Takes a reference on the parent.
    Value_iterator_imp(IType* type, char* block, Value_iterator_imp* parent, bool fields);

    Interface* get_interface(int id) override;
    Interface* get_interface_target() override { return this; }

    void to_first() override;
    void to_next(int n) override;
    void to_next(const char* name) override;
    bool at_end() const override { return m_member_index < 0; }
    IType* get_type() const override;
    const char* get_field_name() const override;
    int get_array_size() const override;
    bool set_array_size(int size) override;
    bool set_index(int index) override;
    IValue_iterator* get_child() override;
    IValue_iterator* get_struct() override;
    bool set_struct(IValue_iterator* source) override;
    bool get_half(float* value) const override;
    bool set_half(float value) override;
    bool get_scalar(float* value) const override;
    bool set_scalar(float value) override;
    bool get_double(double* value) const override;
    bool set_double(double value) override;
    bool get_integer(int* value) const override;
    bool set_integer(int value) override;
    bool get_boolean(bool* value) const override;
    bool set_boolean(bool value) override;
    bool get_vector2(float* x, float* y) const override;
    bool set_vector2(float x, float y) override;
    bool get_vector3(float* x, float* y, float* z) const override;
    bool set_vector3(float x, float y, float z) override;
    bool get_vector4(float* x, float* y, float* z, float* w) const override;
    bool set_vector4(float x, float y, float z, float w) override;
    const char* get_string() const override;
    bool set_string(const char* text) override;
    bool get_color(float* r, float* g, float* b, float* a) const override;
    bool set_color(float r, float g, float b, float a) override;
    bool get_vector2i(int* x, int* y) const override;
    bool set_vector2i(int x, int y) override;
    bool get_vector3i(int* x, int* y, int* z) const override;
    bool set_vector3i(int x, int y, int z) override;
    bool get_vector4i(int* x, int* y, int* z, int* w) const override;
    bool set_vector4i(int x, int y, int z, int w) override;
    bool get_vector2b(bool* x, bool* y) const override;
    bool set_vector2b(bool x, bool y) override;
    bool get_vector3b(bool* x, bool* y, bool* z) const override;
    bool set_vector3b(bool x, bool y, bool z) override;
    bool get_vector4b(bool* x, bool* y, bool* z, bool* w) const override;
    bool set_vector4b(bool x, bool y, bool z, bool w) override;
    const float* get_matrix() const override;
    bool set_matrix(const float* values, int count) override;
    const char* get_texture1d() const override;
    bool set_texture1d(const char* name) override;
    const char* get_texture2d() const override;
    bool set_texture2d(const char* name) override;
    const char* get_texture3d() const override;
    bool set_texture3d(const char* name) override;
    const char* get_texture_cube() const override;
    bool set_texture_cube(const char* name) override;
    const char* get_shader() const override;
    bool set_shader(const char* name) override;
    const char* get_bsdf() const override;
    bool set_bsdf(const char* name) override;
    bool get_spectrum(float* r, float* g, float* b) const override;
    bool set_spectrum(float r, float g, float b) override;
    bool get_ray(float* ox, float* oy, float* oz, float* dx, float* dy, float* dz) const override;
    bool set_ray(float ox, float oy, float oz, float dx, float dy, float dz) override;
    const char* get_particle_map() const override;
    bool set_particle_map(const char* name) override;
    const char* get_light_profile() const override;
    bool set_light_profile(const char* name) override;

    // The whole block (null for a type of size 0); the system's own code copies values in
    // and out through it.
    char* get_val_block() const { return m_block; }
    // The address of the current value; null at end.
    char* get_current_val() const;
    // The current member's type, or its element type when it is an array; null at end.
    IType* get_element_type() const;
    static int get_val_size(const IType* type);
    void* get_graph_node() const { return m_graph_node; }
    void* get_node_class() const { return m_node_class; }

protected:
    ~Value_iterator_imp() override;

private:
    struct Member {
        IType* type; // one reference
        const char* name;
        std::uint32_t offset;
    };

    void add_member(IType* type, const char* name, std::uint32_t offset);
    // The current value when the element type (aliases followed) passes `check`; else null.
    template <typename Check>
    char* checked(Check check) const;
    const char* get_text(bool (*check)(const IType*)) const;
    bool set_text(bool (*check)(const IType*), const char* text);
    template <typename T, int N>
    bool get_values(bool (*check)(const IType*), T* const (&out)[N]) const;
    template <typename T, int N>
    bool set_values(bool (*check)(const IType*), const T (&values)[N]);

    IType* m_root_type;
    char* m_block;
    Value_iterator_imp* m_parent;
    std::vector<Member> m_members;
    std::int32_t m_member_index;
    std::int32_t m_array_index;
    void* m_graph_node;
    void* m_node_class;
};

} // namespace VSDK
} // namespace QV

#endif
