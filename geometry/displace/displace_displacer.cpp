/*
 * Moves the vertices of a tessellated object by what each material's displacement shader returns,
 * clamped to the object's limit. A vertex enters through displace, which calls set_material when
 * the material changes; displace_at then loads the shading state, has eval_shader run the shader
 * and turns its result into an offset. The shader writes named outputs into a block that exists
 * only for that run. Selection, cached offsets, block pointer and largest length are mutable
 * members shared by const methods, so two threads must not use one displacer together.
 * Mesh_displacer does this for whole meshes and takes normal deviations before any vertex moves.
 */
#include "geometry/displace/displace_displacer.h"

#include "base/attr/type.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/geolib/geolib.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "softshader/runtime/shader_eval.h"
#include "softshader/runtime/state_symbols.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace QV {
namespace DISPLACE {

using SOFTSHAD::State_sym;

namespace {

// Bytes of the built-in layout: the "result" and "light_shadow" colours.
const size_t BUILTIN_OUTPUT_BYTES = 32;

// The squares may overflow to infinity for huge components, so displace_at tests the result with
// isfinite before dividing by it.
float length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// The materials of one object leaf of a traversed scene and their displacement functions. A
// leaf inside a sub-assembly takes the sub-assembly leaf's materials, whose functions are the
// top level's, when that leaf propagates its materials or the object has none; otherwise its
// own, whose functions are its sub-assembly's.
class Scene_source : public Displace_source {
public:
    // With no object in the context the maximum stays 0, and displace_at then clips every
    // displacement to nothing.
    Scene_source(const GAPLIB::Gap_context& context, DB::Transaction* transaction, const Shader_context& shaders)
        : m_transaction(transaction), m_scene(context.m_scene.get_scene_tag(), transaction), m_shaders(shaders),
          m_leaf(m_scene)
    {
        if (context.get_leaf_record())
            m_leaf.set(context.get_leaf_object().get_id());
        if (const SCENE::Object* object = context.m_object.get_ptr())
            m_max_displace = object->get_max_displace();
        if (const char* name = context.get_object_name())
            m_name = name;
    }

    // Finds the function word of the material, then serves the shaders from m_known. Materials
    // whose words are equal share one entry. A failed lookup is not remembered, so it is tried
    // again at the next call.
    bool get_function(unsigned int material, Function* function) override
    {
        // The traversal's rule picks the list and the scene its entries name; the record is
        // read again, since other reads of object leaves may have moved its page out.
        if (!m_leaf.set(m_leaf.get_id()))
            return false;
        const uint64_t entry = m_leaf.get_function_i(SHADER_DISPLACEMENT, material);
        // A word with all bits set means that the material has no displacement function.
        if (entry == ~uint64_t(0))
            return false;
        // The displacer asks again whenever the material changes from one vertex to the next.
        auto cached = m_known.find(entry);
        if (cached == m_known.end()) {
            const TRAVERSE::Leaf_func* found = m_scene.function_ptr(TRAVERSE::from_word(entry));
            if (!found)
                return false;
            // The shaders are made on the scene's own leaf, so that every job of the object
            // shares them; the copy kept here holds them while the page of the leaf may go.
            TRAVERSE::Leaf_func* leaf = const_cast<TRAVERSE::Leaf_func*>(found);
            Known known;
            known.compiled = use_compiled_shaders() ? leaf->get_sw_shader(m_transaction) : nullptr;
            // The built-in shader is made only when there is no compiled one and the leaf has a
            // simplified description, so at most one of the two pointers is set.
            known.builtin =
                !known.compiled && leaf->m_simplified ? leaf->get_displace_builtin_shader(m_transaction) : nullptr;
            // The copy is taken after both shader calls, so that it includes what they stored in
            // the leaf.
            known.leaf.reset(new TRAVERSE::Leaf_func(*leaf));
            cached = m_known.emplace(entry, std::move(known)).first;
        }
        // The pointer stays good while further functions are added, because the copy sits on the
        // heap and entries are not erased; it ends with this source.
        function->leaf = cached->second.leaf.get();
        function->compiled = cached->second.compiled;
        function->builtin = cached->second.builtin;
        return true;
    }
    bool use_compiled_shaders() const override { return m_shaders.use_sw_shaders(); }
    bool get_out_parameter(const Function& function, const char* name, Output* output) override
    {
        SWSHADER::Shader_eval eval;
        eval.function = static_cast<const TRAVERSE::Leaf_func*>(function.leaf);
        eval.builtin = false;
        std::int32_t offset = -1;
        ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
        // The lookup with the flag true runs only if the first finds nothing, so a name known to
        // both resolves to the first.
        if (!eval.get_output_info(name, false, &offset, &type) && !eval.get_output_info(name, true, &offset, &type))
            return false;
        output->offset = offset;
        output->type = type;
        return true;
    }
    size_t get_output_size(const Function& function) override
    {
        const TRAVERSE::Leaf_func* leaf = static_cast<const TRAVERSE::Leaf_func*>(function.leaf);
        // A size of 0 makes eval_shader refuse to run the shader.
        return leaf ? leaf->m_output_size : 0;
    }
    float get_max_displace() const override { return m_max_displace; }
    std::string get_object_name() const override { return m_name; }

private:
    // Shader type 0 of the per-material function lists.
    static const unsigned int SHADER_DISPLACEMENT = 0;

    DB::Transaction* m_transaction;
    TRAVERSE::Access_scene m_scene;
    const Shader_context& m_shaders;
    // The context's object leaf, on this source's own scene access.
    TRAVERSE::Access_leaf_object m_leaf;
    // Owns the leaf copy only; the shader pointers are plain and rely on that copy to keep the
    // shaders alive.
    struct Known {
        std::unique_ptr<TRAVERSE::Leaf_func> leaf;
        SOFTSHAD::Shader* compiled = nullptr;
        SOFTSHAD::Shader* builtin = nullptr;
    };
    // By function leaf id as one word.
    std::map<uint64_t, Known> m_known;
    float m_max_displace = 0.0f;
    std::string m_name;
};

// Takes the reference that the destructor of Displacer gives back.
Displace_shader_state* take_state(Shader_context& context)
{
    Displace_shader_state* state = context.alloc_displace_state();
    state->add_ref();
    return state;
}

} // namespace

// The view of the outputs handed to a shader for one run. It holds no storage: each name is
// resolved by Displacer::field, so it works only while m_block is set, and a name that does not
// resolve yields null.
class Displacer::Output_block : public SOFTSHAD::Data_block {
public:
    explicit Output_block(const Displacer& displacer) : m_displacer(displacer) {}
    ~Output_block() override {}
    void* get_field(const char* name) override { return m_displacer.field(name); }
    void set_result(const char* name) override { m_result = m_displacer.field(name) ? name : nullptr; }

private:
    const Displacer& m_displacer;
    const char* m_result = nullptr;
};

// The source is borrowed and must outlive the displacer; the context is made without a transaction
// or scene tag.
Displacer::Displacer(Displace_source& source)
    : m_context(shader_context_factory(nullptr, DB::Tag())), m_source(source), m_state(take_state(*m_context)),
      m_max_displace(source.get_max_displace())
{
}

// The initialisers depend on the declaration order of the members: the scene source keeps a
// reference to the context, and m_source refers to the object m_own_source holds. Reordering those
// members would bind references to things not yet built.
Displacer::Displacer(const GAPLIB::Gap_context& context, DB::Transaction* transaction)
    : m_context(shader_context_factory(transaction, context.m_scene.get_scene_tag())),
      m_own_source(new Scene_source(context, transaction, *m_context)), m_source(*m_own_source),
      m_state(take_state(*m_context)), m_max_displace(m_source.get_max_displace())
{
}

Displacer::~Displacer()
{
    // Released in the body, while the context that the state came from still exists.
    m_state->release();
}

// Address of a named output in the current block, or null outside a run, for an unknown name or
// for an output that does not fit.
void* Displacer::field(const char* name) const
{
    if (!name || !m_block)
        return nullptr;
    char* block = static_cast<char*>(m_block->data);
    const size_t size = m_output_bytes;
    if (m_builtin) {
        // The built-in layout, not extended.
        const std::int32_t offset = SWSHADER::Shader_eval().get_output_offset(name, false);
        // Each built-in field takes 16 bytes: "light_shadow" at 16 ends at 32, exactly the block
        // size, and still fits.
        return offset < 0 || size_t(offset) + 16 > size ? nullptr : block + offset;
    }
    Displace_source::Output output;
    if (!m_source.get_out_parameter(m_function, name, &output) || output.offset < 0)
        return nullptr;
    // An output that would reach past the block is not handed out: the shader writes all of it.
    const size_t bytes = std::max(sizeof(float), ATTR::Type::sizeof_one(ATTR::Type_code(output.type)));
    // Subtracting from the size avoids an overflowing sum. In a 32-byte block, a 12-byte output at
    // offset 24 has 8 bytes left and is refused.
    if (size_t(output.offset) > size || bytes > size - size_t(output.offset))
        return nullptr;
    return block + output.offset;
}

// Clears everything cached for the previous material before looking up the new one. If no shader
// is found, m_shader stays null and displace returns positions unchanged.
void Displacer::set_material(unsigned int material) const
{
    // Recorded before the lookup can fail, so a run of vertices with a material that has no
    // function asks the source only once.
    m_material = material;
    m_function = Displace_source::Function();
    m_shader = nullptr;
    m_builtin = false;
    m_result_asked = false;
    m_result_type = 0;
    m_result_offset = -1;
    m_has_normal = false;
    m_ask_normal = true;
    m_normal_offset = -1;
    m_output_bytes = 0;
    Displace_source::Function function;
    if (!m_source.get_function(material, &function))
        return;
    m_function = function;
    // The offset and type of a compiled shader's result stay unknown here; eval_shader asks for
    // them on its first run.
    if (m_source.use_compiled_shaders() && function.compiled) {
        m_shader = function.compiled;
        m_output_bytes = m_source.get_output_size(function);
        return;
    }
    if (function.builtin) {
        m_shader = function.builtin;
        m_builtin = true;
        // The built-in layout is fixed, so nothing needs asking: the result is a scalar at offset
        // 0. No normal comes from the shader, and displace_at uses the vertex's own.
        m_result_asked = true;
        m_result_type = ATTR::TYPE_SCALAR;
        m_result_offset = 0;
        m_ask_normal = false;
        m_output_bytes = BUILTIN_OUTPUT_BYTES;
    }
}

// Runs the shader into a fresh block, then copies the result out, since the block is gone on
// return. The normal is written only if the shader has a displacement normal.
bool Displacer::eval_shader(float result[3], float normal[3]) const
{
    if (!m_shader || m_output_bytes == 0)
        return false;
    // The block goes back to the context however the evaluation ends.
    struct Hold {
        Shader_context& context;
        // A reference to the member pointer, so that the destructor can also null it and field
        // hands out nothing after the run.
        SWSHADER::Shader_block*& block;
        ~Hold()
        {
            context.release_shader_block(block);
            block = nullptr;
        }
    };
    m_block = m_context->alloc_shader_block(m_output_bytes);
    if (!m_block)
        return false;
    const Hold hold{*m_context, m_block};
    // An output the shader leaves unwritten reads as zero, which means no displacement.
    std::memset(m_block->data, 0, m_output_bytes);
    Output_block block(*this);
    m_shader->main(m_state, &block);
    const char* bytes = static_cast<const char*>(m_block->data);
    const size_t size = m_output_bytes;
    // Asked once per selected material. If there is no result output, the offset stays -1 and each
    // later run fails at the test below.
    if (!m_result_asked) {
        m_result_asked = true;
        Displace_source::Output output;
        if (m_source.get_out_parameter(m_function, "result", &output)) {
            m_result_offset = output.offset;
            m_result_type = output.type;
        }
    }
    if (m_result_offset < 0)
        return false;
    size_t needed = 0;
    switch (m_result_type) {
    case ATTR::TYPE_SCALAR:
        needed = 1;
        break;
    case ATTR::TYPE_VECTOR3:
    case ATTR::TYPE_COLOR:
        needed = 3;
        break;
    default:
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_DISPLACE, LOG::ILogger::GEO, 2,
                                  "Object %s: displacement shader returned result of unknown type",
                                  m_source.get_object_name().c_str());
        return false;
    }
    // In a 32-byte block a scalar at 28 just fits, while a vector at 24 would need 36 bytes and is
    // rejected.
    if (size_t(m_result_offset) + needed * sizeof(float) > size)
        return false;
    float value[3] = {0.0f, 0.0f, 0.0f};
    std::memcpy(value, bytes + m_result_offset, needed * sizeof(float));
    // A colour becomes one scalar, the mean of its channels: (0.3, 0.6, 0.9) gives 0.6.
    if (m_result_type == ATTR::TYPE_COLOR)
        result[0] = (value[0] + value[1] + value[2]) / 3.0f;
    else
        std::memcpy(result, value, needed * sizeof(float));
    if (m_builtin)
        return true;
    // Also asked once per material; the answer stays in m_has_normal and m_normal_offset until
    // set_material clears them.
    if (m_ask_normal) {
        m_ask_normal = false;
        Displace_source::Output output;
        if (m_source.get_out_parameter(m_function, "displacement_normal", &output) && output.offset >= 0 &&
            size_t(output.offset) + 3 * sizeof(float) <= size) {
            m_has_normal = true;
            m_normal_offset = output.offset;
        }
    }
    if (m_has_normal)
        std::memcpy(normal, bytes + m_normal_offset, 3 * sizeof(float));
    return true;
}

// Returns the position unchanged whenever the shader gives no usable result or there is no
// direction to move along. Vector results are offsets in themselves; scalars and colours are
// distances along a normal.
SCENE::Vector3 Displacer::displace_at(const Vertex& vertex, const SCENE::Vector3& position,
                                      const float* normal) const
{
    m_state->begin_setup();
    m_state->set_vertex(&vertex);
    m_state->set_vector3(State_sym::POINT, SOFTSHAD::Vector3(position.x, position.y, position.z));
    if (normal)
        m_state->set_vector3(State_sym::NORMAL, SOFTSHAD::Vector3(normal[0], normal[1], normal[2]));
    float result[3] = {0.0f, 0.0f, 0.0f};
    float shader_normal[3] = {0.0f, 0.0f, 0.0f};
    if (!eval_shader(result, shader_normal))
        return position;
    float offset[3];
    if (m_result_type == ATTR::TYPE_VECTOR3) {
        const float d = length(result);
        // A result that is not a number leaves the vertex where it was.
        if (!std::isfinite(d))
            return position;
        // Taken before clipping, so that the closing message can tell how far the shader went.
        m_largest = std::max(m_largest, d);
        // Scaling keeps the direction: (3, 0, 4) has length 5, and with a maximum of 2 it is
        // scaled by 0.4 to (1.2, 0, 1.6).
        const float scale = d > m_max_displace ? m_max_displace / d : 1.0f;
        for (int k = 0; k < 3; ++k)
            offset[k] = result[k] * scale;
    } else {
        float s = result[0];
        // NaN must be caught before the clamp, whose comparisons cannot order it. An infinite
        // scalar passes and is clamped to the maximum.
        if (s == 0.0f || std::isnan(s))
            return position;
        m_largest = std::max(m_largest, std::fabs(s));
        s = std::max(-m_max_displace, std::min(s, m_max_displace));
        // The shader's normal has priority and is used at the length it was given, not normalised.
        const float* direction = m_has_normal ? shader_normal : normal;
        if (!direction)
            return position;
        for (int k = 0; k < 3; ++k)
            offset[k] = s * direction[k];
        // A direction longer than a unit would carry the vertex beyond the maximum
        // displacement, and out of the boxes that were grown by it.
        const float d = length(offset);
        if (!std::isfinite(d))
            return position;
        // With a distance of 2, a maximum of 2 and a direction of length 3, the offset has length
        // 6 and is scaled by 1/3.
        if (d > m_max_displace)
            for (float& o : offset)
                o *= m_max_displace / d;
    }
    return SCENE::make_vector3(position.x + offset[0], position.y + offset[1], position.z + offset[2]);
}

void Displacer::dump_max_displace_message() const
{
    // The small tolerance keeps rounding from raising a warning. The figure covers all materials
    // so far, as set_material does not reset m_largest.
    if (m_largest > m_max_displace + 1e-6f && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_DISPLACE, LOG::ILogger::GEO, 1,
                              "Object %s: displacement shader returned values up to %g, clipped to max displace %g",
                              m_source.get_object_name().c_str(), double(m_largest), double(m_max_displace));
}

// Walks triangles rather than vectors because the material belongs to the triangle. Vectors that
// no triangle names stay where they are.
void Mesh_displacer::displace_vectors(const SCENE::Access_object<SCENE::Object_tri>& access, SCENE::Object_tri* mesh,
                                      unsigned int first) const
{
    const SCENE::Object_tri* shown = access.get_ptr();
    if (!mesh || !shown)
        return;
    const std::vector<uint32_t>& corners = shown->get_corners();
    const uint32_t count = mesh->get_vector_count();
    // Positions are read through the access; a vector it does not hold cannot be displaced.
    const uint32_t readable = std::min<uint32_t>(count, shown->get_vector_count());
    // Fewer than three corners make no triangle; the division below likewise drops leftover
    // corners.
    if (corners.size() <= 2 || count == 0)
        return;
    const Object_tri_vertex::Layout layout = Object_tri_vertex::check_layout(access);
    std::vector<bool> visited(count, false);
    uint32_t displaced = 0;
    const size_t triangles = corners.size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
        const unsigned int material = material_of_triangle(access, uint32_t(t));
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t h = corners[3 * t + k];
            // The first test must precede the subtraction, which would wrap for smaller unsigned
            // numbers. With first 100 and 10 readable vectors, corner 103 is index 3, while
            // corners 40 and 112 are skipped.
            if (h < first || h - first >= readable || visited[h - first])
                continue;
            const uint32_t index = h - first;
            // Shared corners must move only once: a second visit could read the moved position
            // through the access and displace it again.
            visited[index] = true;
            const Object_tri_vertex vertex(access, first, index, material, layout);
            const SCENE::Vector3 moved = Displacer::displace(vertex);
            mesh->edit_vectors()[index] = moved;
            if (++displaced == count)
                return;
        }
    }
}

// Works in a fixed order: geometric normals of the old shape, deviations from them, displacement
// of mesh and border, geometric normals of the new shape, then the new stored normals.
void Mesh_displacer::displace(const SCENE::Access_object<SCENE::Object_tri>& access, SCENE::Object_tri* mesh,
                              SCENE::Object_tri* border) const
{
    const ATTR::Attribute* stored = access.get_attribute(SCENE::ATTR_OBJ_NORMAL, true, true);
    // Values that are not float triples are no normals to displace along.
    if (!stored || stored->get_listsize() == 0 || stored->get_type().sizeof_all() < 3 * sizeof(float)) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_DISPLACE, LOG::ILogger::GEO, 1, "Displacement failed: no normals defined.");
        return;
    }
    if (!mesh)
        return;
    typedef qv::math::Vector<float, 3> Normal;
    const size_t vectors = access.get_vectors().size();
    std::vector<Normal> mean(vectors);
    GEOLIB::Geolib_module::get_geometric_mean_normals(access, mean.data(), border);
    // Each vector's normal keeps its deviation from the geometric normal.
    const size_t with_normal = std::min<size_t>(vectors, stored->get_listsize());
    const bool per_vector = !stored->is_type_of(SCENE::Attribute_object_shared::CLASS_ID);
    // Left empty for a shared normal attribute, so the loop that writes normals back does nothing
    // for it.
    std::vector<Normal> deviation(per_vector ? with_normal : 0);
    for (size_t i = 0; i < deviation.size(); ++i) {
        float n[3];
        std::memcpy(n, stored->get_values(uint32_t(i)), sizeof n);
        deviation[i] = Normal(n[0] - mean[i].x, n[1] - mean[i].y, n[2] - mean[i].z);
    }

    // Corners at or above the mesh's vector count belong to the border and are skipped here; the
    // border pass subtracts that count to get its own indices.
    displace_vectors(access, mesh, 0);
    if (border) {
        const SCENE::Access_object<SCENE::Object_tri> border_access(border, access.get_transaction());
        displace_vectors(border_access, border, mesh->get_vector_count());
    }

    // The second pass starts from the same cleared normals as the first, now over displaced
    // positions.
    std::fill(mean.begin(), mean.end(), Normal());
    GEOLIB::Geolib_module::get_geometric_mean_normals(access, mean.data(), border);
    // The values are written into the mesh's own normal attribute, the one the access found.
    ATTR::Attribute* normals = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    if (normals && normals == stored)
        for (size_t i = 0; i < deviation.size(); ++i) {
            // If the old geometric normal was (0, 0, 1) and the stored one (0, 0.6, 0.8), the
            // deviation is (0, 0.6, -0.2). A new geometric normal (1, 0, 0) gives (1, 0.6, -0.2),
            // about (0.85, 0.51, -0.17) once normalised.
            Normal n(mean[i].x + deviation[i].x, mean[i].y + deviation[i].y, mean[i].z + deviation[i].z);
            n.normalize();
            const float values[3] = {n.x, n.y, n.z};
            std::memcpy(normals->set_values(uint32_t(i)), values, sizeof values);
        }
    // On-demand derivatives are flushed because the positions they depend on have changed;
    // derivatives of other kinds are kept.
    if (ATTR::Attribute* derivatives = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS))
        if (derivatives->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID))
            derivatives->flush();
    // Must follow the last change to the vectors, or the box would not enclose the displaced mesh.
    mesh->bbox_recalculate(nullptr);
}

} // namespace DISPLACE
} // namespace QV
