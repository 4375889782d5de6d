// The shading state's side that runs shaders and traces further rays: which shader runs at a
// hit or for a missed ray, its evaluation with the fallbacks, gathering its outputs and the
// state's variables into a caller's list, and the rays a shader or the built-in lighting sends
// on (reflection, refraction, transparency, environment) through the render context.
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"

#include "db/core/transaction.h"
#include "scene/element/access_texture.h"
#include "softshader/bsdf/null_bsdf.h"
#include "softshader/builtin/surface_shaders.h"
#include "softshader/runtime/state_symbols.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <cstring>
#include <string>

namespace QV {
namespace SWRCLIB {

namespace {

using SOFTSHAD::Spectrum;
using SOFTSHAD::Type_code;

// Both running bits lie above the low eight, so tests that mask the ray word with 255 still read
// the plain ray type while a shader runs. A comparison of the whole word, as gather makes for
// occlusion rays, does not match while one of them is set.
const unsigned SHADER_RUNNING = 0x800u;
const unsigned ENVIRONMENT_RUNNING = 0x10000u;
// The group bits and the final-gather bit go into the extra ray flags, not the ray-type word;
// get_ray_flags merges the two words for a shader that asks.
const unsigned GROUP_SPECULAR = 256u;
const unsigned GROUP_GLOSSY = 512u;
const unsigned FINAL_GATHER_RAY = 524288u;

// The casts make these ids negative, which is how gather tells them from table symbols. They must
// also differ from -1, which marks an entry asked for by name.
const std::int32_t EXT_Z = std::int32_t(0x80000001u);
const std::int32_t EXT_LABEL = std::int32_t(0x80000002u);
const std::int32_t EXT_NORMAL_COLOR = std::int32_t(0x80000003u);

// The one BSDF surface shader every render thread shades BSDF materials with: direct and
// indirect light through the hit's BSDF, by parts, into the extended built-in outputs.
SHADER::Shader& brdf_surface_shader()
{
    // The shader is given back through its own release() instead of delete, so the unique_ptr
    // needs this deleter.
    struct Release {
        void operator()(SHADER::Shader* shader) const { shader->release(); }
    };
    // A function-local static is built once, on the first call, even when several render threads
    // arrive together. After that the threads share this one object, so per-hit data belongs in
    // the state and the block, not in the shader.
    static const std::unique_ptr<SHADER::Shader, Release> shader(SWBUILTIN::brdf_surface_shader_factory());
    return *shader;
}
// The last resort of brdf(), shared by all states. Because of it brdf() never returns null and
// prepare_brdf can use the pointer unchecked.
BRDF::Null_bsdf s_black_brdf;

// The ray word's shader bits for the time a shader runs, put back afterwards even when the
// shader throws.
class Ray_word_guard {
public:
    // The whole word is saved before the bits are added, so nested guards unwind correctly: 8
    // becomes 0x808 while the shader runs and is 8 again afterwards.
    Ray_word_guard(Swrclib_state& state, unsigned bits) : m_state(state), m_saved(state.get_ray_type())
    {
        state.set_ray_type(m_saved | bits);
    }
    // Restoring the saved word also drops a ray type that the shader itself set in the meantime.
    ~Ray_word_guard() { m_state.set_ray_type(m_saved); }
    Ray_word_guard(const Ray_word_guard&) = delete;
    Ray_word_guard& operator=(const Ray_word_guard&) = delete;

private:
    Swrclib_state& m_state;
    unsigned m_saved;
};

bool same_name(const char* name, const char* shared, const char* text)
{
    // The shared pointer is compared first as a cheap shortcut; the text comparison catches equal
    // names stored elsewhere. A null name matches nothing and never reaches strcmp.
    return name && (name == shared || std::strcmp(name, text) == 0);
}

// The transparency an output gives: a colour as it is, a spectrum with alpha 1, a scalar in
// every channel; false for a missing output or another type.
bool read_as_color(const Swrclib_data_block& block, const char* name, SOFTSHAD::Vector4* out)
{
    // On failure `out` keeps its value, so callers either preset it or test the return value.
    std::size_t offset = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    if (!block.find_output(name, &offset, &type))
        return false;
    float f[4];
    // The values are copied out with memcpy because the block is raw bytes and a float pointer
    // into it would assume type and alignment.
    const unsigned char* at = block.data() + offset;
    if (type == ATTR::TYPE_COLOR) {
        std::memcpy(f, at, 16);
    } else if (type == ATTR::TYPE_SPECTRUM) {
        std::memcpy(f, at, 12);
        f[3] = 1.0f;
    } else if (type == ATTR::TYPE_SCALAR) {
        // One number fills all four channels, alpha included: a scalar 0.25 reads as (0.25, 0.25,
        // 0.25, 0.25), whereas a spectrum keeps alpha 1.
        std::memcpy(f, at, 4);
        f[1] = f[2] = f[3] = f[0];
    } else {
        return false;
    }
    *out = SOFTSHAD::Vector4(f[0], f[1], f[2], f[3]);
    return true;
}

// Shader memory is reused from the pool: what a shader leaves unwritten reads as zero.
void clear_block(Swrclib_data_block& block)
{
    // Call this after setup_shader has laid the block out. When the allocation fails nothing is
    // written, so callers test is_valid() before they run a shader or read an output.
    if (block.alloc_shader_block())
        std::memset(block.data(), 0, block.size());
}

// Runs one shader with its surroundings in place: the ray word's bits, the function on the shader
// stack and the shaded object. The guards undo these in reverse order on leaving, also when the
// shader throws.
void run(Swrclib_state& state, SHADER::Shader* shader, const TRAVERSE::Leaf_func* function,
         Swrclib_data_block& block, unsigned bits)
{
    Ray_word_guard word(state, bits);
    Shader_stack_guard stack(state.get_swrclib_context(), function);
    // For a missed ray the guard gets a null context, since there is no object being shaded.
    const SWSHADER::Shaded_object_guard object(state.get_intersection().has_hit() ? state.get_swrclib_context() : nullptr,
                                               scene_leaf(state.get_intersection().get_object_index()));
    shader->main(&state, &block);
}

// "The type of the <what> '<name>' (<own>) does not match the requested type (<asked>).",
// once per log.
void type_mismatch_warning(Swrclib_state& state, const char* what, const std::string& name, ATTR::Type_code own,
                           Type_code::Id asked)
{
    Swrclib_context* context = state.get_swrclib_context();
    if (!context)
        return;
    SWSHADER::Shader_log& log = context->get_log();
    // Tested before the text is put together, so once the warning is switched off a mismatch costs
    // no string work.
    if (!log.get_warning_enabled(SWSHADER::Shader_log::WARNING_TYPE_MISMATCH))
        return;
    const std::string text = std::string("The type of the ") + what + " '" + name + "'" + " (" +
                             ATTR::Type::type_name(own) + ")" + " does not match the requested type" + " (" +
                             ATTR::Type::type_name(attribute_type_of(asked)) + ")." +
                             " Suppressing further warnings of this kind.";
    log.warning(text.c_str());
    log.set_warning_enabled(SWSHADER::Shader_log::WARNING_TYPE_MISMATCH, false);
}

// The type a state symbol is gathered as.
Type_code::Id symbol_type(int id)
{
    // The id must not be negative: this test would send it to the table as an index. gather deals
    // with negative ids before it asks here.
    if (id < SWSHADER::Shader_state::TABLE_SIZE)
        return SWSHADER::Shader_context::get_var_type(id);
    // Above the table the thousands give the family and the remainder the texture space, which
    // must be below 256. So 2003 is space 3 of a four-component family, while 2300 has remainder
    // 300 and falls through to BOOL.
    if (id >= 1000 && id < 4000 && id % 1000 < 256)
        return Type_code::VECTOR4;
    if (id >= 4000 && id < 16000 && id % 1000 < 256)
        return Type_code::VECTOR3;
    // BOOL stands for "no such symbol" here: gather has no case for it, so the entry ends up
    // unanswered with a warning.
    return Type_code::BOOL;
}

bool is_final_gather(const Swrclib_state& state)
{
    // trace and typed_trace pass the extra flags on to the child, so this holds for the rays
    // descended from a final-gather ray as well.
    return (state.get_extra_ray_flags() & FINAL_GATHER_RAY) != 0;
}

} // namespace

Swrclib_render_context* Swrclib_state::get_render_context() const
{
    // Null for a state without a context; the callers below test for it and fall back to black,
    // zero or "visible".
    return m_swrclib_context ? m_swrclib_context->get_render_context() : nullptr;
}

const SOFTSHAD::Frame* Swrclib_state::get_frame() const
{
    const Swrclib_render_context* render = get_render_context();
    return render ? render->frame : nullptr;
}

// ---- choosing and running the shader

SHADER::Shader* Swrclib_state::setup_shader(Swrclib_data_block& block, const TRAVERSE::Leaf_func*& function, int id,
                                            Shader_outcome* outcome)
{
    // The block starts with the default layout, and the branches that need another one replace it.
    // When no shader is returned the caller therefore still has a usable layout for writing the
    // result itself.
    block.set_eval(Shader_eval());
    Swrclib_render_context* render = get_render_context();
    DB::Transaction* transaction = m_swrclib_context ? m_swrclib_context->get_transaction() : nullptr;
    // Compiled shaders can be off altogether, or off just for final-gather rays when the render
    // context does not ask for them there. Built-in shaders are used in those cases.
    const bool compiled = m_swrclib_context && m_swrclib_context->use_sw_shaders() &&
                          !(is_final_gather(*this) && render && !render->use_korvid_fg);
    function = nullptr;
    if (has_hit()) {
        function = get_shader(id);
        if (!function) {
            *outcome = NO_SHADER_FUNCTION;
            return nullptr;
        }
        // The leaves are shared by the render threads; their shader slots fill under their
        // own lock.
        TRAVERSE::Leaf_func* leaf = const_cast<TRAVERSE::Leaf_func*>(function);
        // The order of choice is the shared BSDF surface shader, then the function's own compiled
        // shader, then its built-in one. The first that exists wins.
        if (compiled) {
            if (leaf->is_brdf(transaction)) {
                // The BSDF surface shader writes the extended built-in outputs, so the layout must
                // be the extended one. The function stays out of the layout because the outputs
                // are not its own.
                Shader_eval eval;
                eval.extended = true;
                block.set_eval(eval);
                *outcome = RUN_SHADER;
                return &brdf_surface_shader();
            }
            if (SHADER::Shader* shader = leaf->get_sw_shader(transaction)) {
                // A compiled shader declares its own outputs, so the block is laid out from the
                // function and not from the built-in set.
                Shader_eval eval;
                eval.function = function;
                eval.builtin = false;
                block.set_eval(eval);
                *outcome = RUN_SHADER;
                return shader;
            }
        }
        block.set_eval(Shader_eval());
        SHADER::Shader* shader = leaf->get_sw_builtin_shader(transaction, 0);
        // A function with neither shader is lit as a surface without one.
        *outcome = shader ? RUN_SHADER : NO_SHADER_FUNCTION;
        return shader;
    }
    // The mask strips the running bits. A missed ray sees nothing at all in three cases: an eye
    // ray while a map is built, a ray not allowed the environment, and a final-gather ray when
    // image-based lighting is on.
    const unsigned type = m_ray_type & 255u;
    if ((render && render->map_build_kind != 0 && type == RAY_TYPE_EYE) || !environment_allowed ||
        (is_final_gather(*this) && render && render->image_based_lighting)) {
        *outcome = NOTHING;
        return nullptr;
    }
    *outcome = ENVIRONMENT;
    // From here on a null return keeps the ENVIRONMENT outcome. It tells eval_shader to use the
    // environment map or the background gradient in place of a shader.
    if (!compiled || !render || render->environment_function == 0)
        return nullptr;
    const TRAVERSE::Access_scene* scene = m_swrclib_context->get_scene_access();
    if (!scene)
        return nullptr;
    // The environment function belongs to no object, so it is looked up at the top level of the
    // scene. An id of 0, ruled out above, means none is set.
    function = scene->function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, render->environment_function));
    if (!function)
        return nullptr;
    SHADER::Shader* shader = const_cast<TRAVERSE::Leaf_func*>(function)->get_sw_shader(transaction);
    // The layout changes only when a compiled shader exists; otherwise the default one stays,
    // which the map and the gradient write their four result floats into.
    if (shader) {
        Shader_eval eval;
        eval.function = function;
        eval.builtin = false;
        block.set_eval(eval);
    }
    return shader;
}

namespace {

// The surface's IOR on the path's stack while its shader runs: counted as a medium boundary
// only for rays that pass through (transparent and refracted ones), popped again however the
// evaluation ends.
class Ior_push {
public:
    // With a null context nothing is pushed and the destructor pops nothing, so a missed ray can
    // use the same guard without a branch.
    Ior_push(Swrclib_context* context, float ior, bool ignored) : m_stack(context ? &context->get_ior_stack() : nullptr)
    {
        if (m_stack)
            m_stack->push(Ior(ior, ignored));
    }
    ~Ior_push()
    {
        // Each push needs exactly one pop, or later surfaces on the path would read the wrong
        // media. That is why the guard cannot be copied.
        if (m_stack)
            m_stack->pop();
    }
    Ior_push(const Ior_push&) = delete;
    Ior_push& operator=(const Ior_push&) = delete;
    const Ior_stack* stack() const { return m_stack; }

private:
    Ior_stack* m_stack;
};

} // namespace

float Swrclib_state::surface_ior()
{
    // Uses a block of its own because it runs before the surface shader, while the caller's block
    // is not yet laid out. Every failure on the way gives 1, which leaves the medium without
    // refraction.
    Swrclib_data_block block(m_swrclib_context, Shader_eval());
    const TRAVERSE::Leaf_func* function = nullptr;
    Shader_outcome outcome = NOTHING;
    SHADER::Shader* shader = setup_shader(block, function, KIND_IOR, &outcome);
    if (outcome != RUN_SHADER || !shader)
        return 1.0f;
    clear_block(block);
    if (!block.is_valid())
        return 1.0f;
    run(*this, shader, function, block, SHADER_RUNNING);
    std::size_t offset = 0;
    ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
    float ior = 1.0f;
    if (block.find_output(SHADER::RESULT_STRING, &offset, &type)) {
        float values[4] = {};
        std::memcpy(values, block.data() + offset, type == ATTR::TYPE_SCALAR ? 4 : type == ATTR::TYPE_SPECTRUM ? 12 : 16);
        // An output that cannot serve as an IOR, or an infinite or NaN one, is replaced by 1 so
        // that it never gets onto the path's stack.
        if (!ior_of_output(int(type), values, &ior) || !std::isfinite(ior))
            ior = 1.0f;
    }
    return ior;
}

void Swrclib_state::eval_shader(Swrclib_data_block& block)
{
    // Only transparent and refracted rays go through surfaces. For the others the entry is pushed
    // as ignored, so it does not count as entering or leaving a medium.
    const unsigned passing = m_ray_type & (RAY_TYPE_TRANSPARENT | RAY_TYPE_REFRACT);
    // The arguments are evaluated before the push, so the IOR shader still sees the stack as the
    // path left it. The guard stays alive to the end of the function and so covers the surface
    // shader.
    const Ior_push ior(has_hit() ? m_swrclib_context : nullptr, has_hit() ? surface_ior() : 1.0f, passing == 0);
    if (const Ior_stack* stack = ior.stack()) {
        // The two IORs and the inside flag come from the stack with this surface on it. They must
        // be marked as set, so that a shader reading these state variables gets these values.
        stack->get_current_iors(m_incident_ior, m_refracted_ior, m_inside);
        mark_set(State_sym::INCIDENT_IOR, true);
        mark_set(State_sym::REFRACTED_IOR, true);
        mark_set(State_sym::INSIDE, true);
    }
    const TRAVERSE::Leaf_func* function = nullptr;
    Shader_outcome outcome = NOTHING;
    SHADER::Shader* shader = setup_shader(block, function, KIND_SURFACE, &outcome);
    // The fallback below is the BSDF surface shader, which needs the extended layout. This has to
    // be set before clear_block allocates, since setup_shader left the default layout.
    if (outcome == NO_SHADER_FUNCTION) {
        Shader_eval eval;
        eval.extended = true;
        block.set_eval(eval);
    }
    clear_block(block);
    if (!block.is_valid())
        return;
    // Fetched after the allocation, because before it there is no memory to point to. It is null
    // when the layout has no such output, so the branches that write through it test it first.
    float* result = static_cast<float*>(block.get_field(SHADER::RESULT_STRING));
    switch (outcome) {
    case RUN_SHADER:
        run(*this, shader, function, block, SHADER_RUNNING);
        return;
    case NO_SHADER_FUNCTION:
        // A surface without a usable shader is lit through its BSDF all the same; brdf() supplies
        // the black one if the material has none.
        brdf_surface_shader().main(this, &block);
        return;
    case ENVIRONMENT:
        if (shader) {
            run(*this, shader, function, block, ENVIRONMENT_RUNNING);
            return;
        }
        if (result) {
            const Swrclib_render_context* render = get_render_context();
            if (render && render->get_environment_map()) {
                // The map supplies all four channels, so here alpha comes from the picture,
                // whereas the gradient below writes alpha 0.
                const SOFTSHAD::Vector4 c = lookup_environment_map(*render->get_environment_map(), m_intersection.ray);
                result[0] = c.x;
                result[1] = c.y;
                result[2] = c.z;
                result[3] = c.w;
                return;
            }
            const RDIFF::Vector3f& dir = m_intersection.ray.direction;
            const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            // The finite test catches a direction so short that its inverse overflows. Such a ray,
            // like one of zero length, gets y = 0, the middle of the gradient.
            const float y = length > 0.0f && std::isfinite(1.0f / length) ? dir.y / length : 0.0f;
            // Turns the height from -1..1 into a blend factor 0..1: straight up gives 1 and the
            // top colour, level gives 0.5 and an even mix, straight down gives 0 and the bottom
            // colour.
            const float d = (y + 1.0f) * 0.5f;
            const SOFTSHAD::Vector4 top = render ? render->background_top : SOFTSHAD::Vector4(0, 0, 0, 0);
            const SOFTSHAD::Vector4 bottom = render ? render->background_bottom : SOFTSHAD::Vector4(0, 0, 0, 0);
            result[0] = (1.0f - d) * bottom.x + d * top.x;
            result[1] = (1.0f - d) * bottom.y + d * top.y;
            result[2] = (1.0f - d) * bottom.z + d * top.z;
            result[3] = 0.0f;
        }
        return;
    case NOTHING:
        // Alpha is zeroed too, so a ray that may see nothing leaves no coverage either.
        if (result)
            result[0] = result[1] = result[2] = result[3] = 0.0f;
        return;
    }
}

SHADER::Brdf* Swrclib_state::brdf()
{
    // Looks for the material's BSDF first, then for a BSDF behind its surface shader, and ends at
    // the black one. The hit is finalized before its material is consulted.
    if (has_hit()) {
        m_intersection.finalize();
        DB::Transaction* transaction = m_swrclib_context ? m_swrclib_context->get_transaction() : nullptr;
        const bool compiled = m_swrclib_context && m_swrclib_context->use_sw_shaders();
        if (const TRAVERSE::Leaf_func* f = get_bsdf(0)) {
            TRAVERSE::Leaf_func* leaf = const_cast<TRAVERSE::Leaf_func*>(f);
            // The compiled BSDF is taken only when compiled shaders are on and the function is a
            // BSDF; otherwise the function is asked for its built-in one. Either can be null,
            // which moves the search on.
            SHADER::Brdf* b = compiled && leaf->is_brdf(transaction) ? leaf->get_sw_brdf_shader(transaction)
                                                                     : leaf->get_sw_builtin_brdf(transaction);
            if (b)
                return b;
        }
        if (const TRAVERSE::Leaf_func* f = get_shader(KIND_SURFACE)) {
            TRAVERSE::Leaf_func* leaf = const_cast<TRAVERSE::Leaf_func*>(f);
            SHADER::Brdf* b = compiled && leaf->is_brdf(transaction) ? leaf->get_sw_brdf_shader(transaction)
                                                                     : leaf->get_sw_builtin_brdf(transaction);
            if (b)
                return b;
        }
    }
    if (m_swrclib_context) {
        const char* name = nullptr;
        const TRAVERSE::Access_scene* scene = m_swrclib_context->get_scene_access();
        DB::Transaction* transaction = m_swrclib_context->get_transaction();
        // The name is there to make the warning useful. It stays null for a miss or when no scene
        // or transaction is at hand, and the warning is given regardless.
        if (scene && transaction && has_hit())
            if (const TRAVERSE::Leaf_object* object = scene->get_object(m_intersection.material.object))
                name = transaction->tag_to_name(object->m_tag);
        m_swrclib_context->get_log().warning_once(SWSHADER::Shader_log::WARNING_MISSING_SHADER, name);
    }
    return &s_black_brdf;
}

const SHADER::Brdf* Swrclib_state::prepare_brdf(const SHADER::Brdf_geom** geom, const SHADER::Brdf_state** state)
{
    // The state's serial identifies the current set-up. While it is unchanged the BSDF, its
    // geometry and its values are reused, so several lighting calls at one hit pay for a single
    // initialisation.
    if (m_brdf_stamp != std::int64_t(get_serial()) || !m_brdf) {
        SHADER::Brdf* b = brdf();
        // Rounds the byte count up to whole max_align_t units, so the buffer suits any ordinary
        // type the BSDF keeps in it. With 16-byte units, 40 bytes give (40 + 15) / 16 = 3 units.
        const std::size_t words = (b->get_state_size() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        // At least one unit is kept so that data() is a real address even for a BSDF without
        // state. Assigning also zeroes the buffer, so nothing of the previous hit shows through;
        // earlier state pointers may become invalid here.
        m_brdf_state.assign(std::max<std::size_t>(words, 1), std::max_align_t());
        b->init(this, &m_brdf_geom, reinterpret_cast<SHADER::Brdf_state*>(m_brdf_state.data()));
        // The cache is marked valid only after init has returned. If init throws, the next call
        // starts over instead of using a half-made state.
        m_brdf = b;
        m_brdf_stamp = std::int64_t(get_serial());
    }
    *geom = &m_brdf_geom;
    *state = reinterpret_cast<const SHADER::Brdf_state*>(m_brdf_state.data());
    return m_brdf;
}

// ---- gathering

void Swrclib_state::gather(const SOFTSHAD::Gather_result_struct& results, bool* success, bool declared_names)
{
    // With nothing to answer, the success flags are left untouched as well.
    if (!results.m_outputs || results.m_count <= 0)
        return;
    // A negative start index counts as 0. Flags are numbered from the first entry answered: with
    // index 4 and count 2, entries 4 and 5 report into success[0] and success[1].
    const int first = std::max(0, results.m_index);
    const int end = first + results.m_count;
    auto named = [](const SOFTSHAD::Variable_out_struct& e) { return e.m_def.m_symbol == -1; };
    // Compares the whole word, so it holds only for a plain occlusion ray with no running bits
    // set.
    const bool occlusion_ray = m_ray_type == RAY_TYPE_OCCLUSION;
    bool evaluated = false;
    // Kept outside the loop so that all named entries are read from one evaluation of the surface.
    Swrclib_data_block block(m_swrclib_context, Shader_eval());
    for (int i = first; i < end; ++i) {
        SOFTSHAD::Variable_out_struct& entry = results.m_outputs[i];
        bool ok = false;
        // An entry without a destination is skipped before any shader runs, and its flag becomes
        // false.
        if (named(entry) && entry.m_result) {
            const char* name = entry.m_def.m_name;
            if (occlusion_ray) {
                // An occlusion ray runs no shader: its result is 1 in all four channels for a hit
                // and 0 for a miss. Other names, or a type other than colour, go unanswered.
                if (same_name(name, SHADER::RESULT_STRING, "result") && entry.m_type == Type_code::COLOR) {
                    const float v = has_hit() ? 1.0f : 0.0f;
                    const float c[4] = {v, v, v, v};
                    std::memcpy(entry.m_result, c, sizeof c);
                    ok = true;
                }
            } else {
                // Evaluated on the first named entry, so a list of state variables alone costs no
                // shader run.
                if (!evaluated) {
                    eval_shader(block);
                    evaluated = true;
                }
                std::size_t offset = 0;
                ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
                if (block.is_valid() && block.find_output(name, &offset, &type, declared_names)) {
                    // The types must agree exactly; nothing is converted, and a mismatch leaves
                    // the destination as it was and warns.
                    if (type == attribute_type_of(entry.m_type)) {
                        const unsigned bytes = SWSHADER::Shader_context::get_type_size(entry.m_type);
                        // Only "result" as a colour or spectrum gets what lies behind the surface
                        // blended in; other outputs are copied raw. The blend can trace a ray, and
                        // it does so again for each entry that asks for "result".
                        if (has_hit() && same_name(name, SHADER::RESULT_STRING, "result") &&
                            (entry.m_type == Type_code::COLOR || entry.m_type == Type_code::SPECTRUM)) {
                            float f[4];
                            std::memcpy(f, block.data() + offset, entry.m_type == Type_code::COLOR ? 16 : 12);
                            // A spectrum is given alpha 1 for the blend, but only its 12 bytes are
                            // written back, so the caller's memory after them is not touched.
                            SOFTSHAD::Vector4 v(f[0], f[1], f[2], entry.m_type == Type_code::COLOR ? f[3] : 1.0f);
                            gather_trace_transparency(v, block);
                            const float out[4] = {v.x, v.y, v.z, v.w};
                            std::memcpy(entry.m_result, out, bytes);
                        } else if (bytes > 0 && offset + bytes <= block.size()) {
                            std::memcpy(entry.m_result, block.data() + offset, bytes);
                        }
                        ok = bytes > 0;
                    } else {
                        type_mismatch_warning(*this, "shader output", name ? name : "", type, entry.m_type);
                    }
                }
            }
        } else if (entry.m_result) {
            const int id = entry.m_def.m_symbol;
            if (id < 0) {
                // The extended variables describe a surface. On a miss they go unanswered without
                // a warning.
                if (has_hit()) {
                    if (id == EXT_NORMAL_COLOR && entry.m_type == Type_code::COLOR) {
                        const Vector3 n = get_vector3(State_sym::NORMAL);
                        // Maps each component from -1..1 to 0..1: the normal (0, 0, 1) becomes
                        // (0.5, 0.5, 1).
                        const float c[4] = {(n.x + 1.0f) * 0.5f, (n.y + 1.0f) * 0.5f, (n.z + 1.0f) * 0.5f, 1.0f};
                        std::memcpy(entry.m_result, c, sizeof c);
                        ok = true;
                    } else if (id == EXT_Z && entry.m_type == Type_code::SCALAR) {
                        // In double precision: depth outputs of far scenes keep their digits.
                        const RDIFF::Ray_diff& r = m_intersection.ray;
                        const double t = m_intersection.hit.distance;
                        const double p[3] = {double(r.origin.x) + t * double(r.direction.x),
                                             double(r.origin.y) + t * double(r.direction.y),
                                             double(r.origin.z) + t * double(r.direction.z)};
                        const Transform_matrix& m = *load_transform(0, 2);
                        // Points are row vectors here: the point multiplies the matrix from the
                        // left and the translation sits in row 3, so camera z is column 2 and w is
                        // column 3.
                        double z = p[0] * m.m[0][2] + p[1] * m.m[1][2] + p[2] * m.m[2][2] + m.m[3][2];
                        const double w = p[0] * m.m[0][3] + p[1] * m.m[1][3] + p[2] * m.m[2][3] + m.m[3][3];
                        // An affine matrix gives w = 1 and needs no division; w = 0 would divide
                        // by zero, so z is then kept as it is.
                        if (w != 0.0 && w != 1.0)
                            z /= w;
                        const float value = float(z);
                        std::memcpy(entry.m_result, &value, sizeof value);
                        ok = true;
                    } else if (id == EXT_NORMAL_COLOR || id == EXT_Z || id == EXT_LABEL) {
                        // Reached for the label, or for the other two when asked for with the
                        // wrong type. The warning is given only for a real type mismatch, and the
                        // entry stays unanswered either way.
                        const Type_code::Id own = id == EXT_LABEL ? Type_code::INT
                                                  : id == EXT_Z   ? Type_code::SCALAR
                                                                  : Type_code::COLOR;
                        if (own != entry.m_type)
                            type_mismatch_warning(*this, "shader variable",
                                                  id == EXT_Z ? "z" : id == EXT_LABEL ? "label" : "normal_color",
                                                  attribute_type_of(own), entry.m_type);
                        // The label is the frame's output, written by the frame.
                    }
                }
            } else {
                const Type_code::Id own = symbol_type(id);
                const State_sym::Id symbol = State_sym::Id(id);
                if (own != entry.m_type) {
                    // A texture-space symbol is named by its family.
                    type_mismatch_warning(*this, "shader variable", SHADER::get_sym_name(id >= 1000 ? id - id % 1000 : id),
                                          attribute_type_of(own), entry.m_type);
                } else {
                    // Set in advance for the cases below; the default case takes it back for a
                    // type that cannot be gathered.
                    ok = true;
                    switch (own) {
                    case Type_code::INT: {
                        const int v = get_int(symbol);
                        std::memcpy(entry.m_result, &v, sizeof v);
                        break;
                    }
                    case Type_code::SCALAR: {
                        const float v = get_scalar(symbol);
                        std::memcpy(entry.m_result, &v, sizeof v);
                        break;
                    }
                    case Type_code::VECTOR2: {
                        const Vector2 v = get_vector2(symbol);
                        const float f[2] = {v.x, v.y};
                        std::memcpy(entry.m_result, f, sizeof f);
                        break;
                    }
                    case Type_code::VECTOR3: {
                        const Vector3 v = get_vector3(symbol);
                        const float f[3] = {v.x, v.y, v.z};
                        std::memcpy(entry.m_result, f, sizeof f);
                        break;
                    }
                    case Type_code::VECTOR4: {
                        const Vector4 v = get_vector4(symbol);
                        const float f[4] = {v.x, v.y, v.z, v.w};
                        std::memcpy(entry.m_result, f, sizeof f);
                        break;
                    }
                    default: {
                        // The destination was not written, so the entry must count as failed. The
                        // message is given once and then switched off in the log, like the
                        // mismatch warning.
                        ok = false;
                        SWSHADER::Shader_log* log = m_swrclib_context ? &m_swrclib_context->get_log() : nullptr;
                        if (log && log->get_warning_enabled(SWSHADER::Shader_log::WARNING_UNSUPPORTED_GATHER_OUTPUT)) {
                            const std::string text = "State::" + SHADER::get_sym_name(id) + " of type " +
                                                     SWSHADER::Shader_context::get_type_name(own) +
                                                     " is not supported as a gathered output." +
                                                     " Suppressing further warnings of this kind.";
                            log->warning(text.c_str());
                            log->set_warning_enabled(SWSHADER::Shader_log::WARNING_UNSUPPORTED_GATHER_OUTPUT, false);
                        }
                        break;
                    }
                    }
                }
            }
        }
        // Written for every entry of the range, failures included, so the caller need not clear
        // the flags first.
        if (success)
            success[i - first] = ok;
    }
}

SOFTSHAD::Vector4 Swrclib_state::gather_result_color()
{
    SOFTSHAD::Vector4 value(0.0f, 0.0f, 0.0f, 0.0f);
    Swrclib_data_block block(m_swrclib_context, Shader_eval());
    eval_shader(block);
    if (!block.is_valid())
        return value;
    // A result of a type that cannot be read as a colour leaves the value at zero, and the
    // transparency is still blended over it.
    SOFTSHAD::Vector4 read;
    if (read_as_color(block, SHADER::RESULT_STRING, &read))
        value = read;
    if (has_hit())
        gather_trace_transparency(value, block);
    return value;
}

Spectrum Swrclib_state::gather_result_spectrum()
{
    const SOFTSHAD::Vector4 c = gather_result_color();
    return Spectrum(c.x, c.y, c.z);
}

// ---- tracing

namespace {

// A ray differential of the runtime's layout as the renderer's.
RDIFF::Ray_diff to_ray(const SOFTSHAD::Ray_diff_struct& r)
{
    // The copy relies on both structures having the same layout. The assertion compares only their
    // sizes, so reordering the members of one would still compile and silently mix up the values.
    static_assert(sizeof(SOFTSHAD::Ray_diff_struct) == sizeof(RDIFF::Ray_diff), "both are 18 floats");
    RDIFF::Ray_diff ray;
    std::memcpy(static_cast<void*>(&ray), static_cast<const void*>(&r), sizeof ray);
    return ray;
}

} // namespace

// Traces a ray on behalf of a shader. Refusals come first and leave the caller's results
// untouched: final-gather and shadow rays spawn nothing, and the depth limits and the importance
// cut-off end the path.
bool Swrclib_state::trace(const SOFTSHAD::Ray_diff_struct& r, const SOFTSHAD::Trace_ray_options& options, int,
                          SOFTSHAD::Gather_result_struct* results)
{
    Swrclib_render_context* render = get_render_context();
    if (!render || is_final_gather(*this) || (m_ray_type & 255u) == RAY_TYPE_SHADOW)
        return false;
    const unsigned type = unsigned(options.ray_type) & 255u;
    if (std::uint32_t(m_trace_depth) >= render->max_trace_depth)
        return false;
    // The shader's options may combine type bits, so bits are tested here, while typed_trace
    // compares for equality. A ray with both kinds of bit must pass both limits.
    if ((type & RAY_TYPE_REFLECT) && std::uint32_t(reflection_depth) >= render->max_reflection_depth)
        return false;
    if ((type & (RAY_TYPE_TRANSPARENT | RAY_TYPE_REFRACT)) &&
        std::uint32_t(refraction_depth) >= render->max_refraction_depth)
        return false;
    // Importance shrinks along the path: a ray of importance 0.5 traced from a state of 0.2
    // carries 0.1. It is refused when the cut-off is 0.1 or more, and a cut-off of 0 still refuses
    // importance 0.
    const float importance = std::max(options.importance, 0.0f) * m_importance;
    if (render->min_importance_cutoff >= importance)
        return false;
    const RDIFF::Ray_diff ray = to_ray(r);
    const Vector3 p = get_vector3(State_sym::POINT);
    const float dx = ray.origin.x - p.x, dy = ray.origin.y - p.y, dz = ray.origin.z - p.z;
    // The current hit is passed along only when the ray starts exactly at POINT, that is, when it
    // leaves this surface. For an origin elsewhere the hit says nothing about the ray, so null is
    // passed.
    const Intersection_state* previous = has_hit() && dx * dx + dy * dy + dz * dz <= 0.0f ? &m_intersection : nullptr;
    Swrclib_state* child = render->trace(ray, type, options.near_distance, options.far_distance,
                                         &m_sampling.get_current(), previous, this);
    if (!child)
        return false;
    // All of this must be set before gather, because the child's shader choice and its further
    // rays depend on the type, flags, importance and environment permission.
    child->set_ray_type(type);
    child->set_extra_ray_flags(unsigned(options.ray_dispersal_group) | m_ray_flags);
    child->set_importance(importance);
    child->environment_allowed = options.enable_environment;
    if (results)
        child->gather(*results, nullptr, false);
    // Read before release(), after which the child no longer belongs to this call.
    const bool hit = child->has_hit();
    child->release();
    // A miss counts as success when the environment is enabled, because the results then hold what
    // the ray saw there.
    return hit || options.enable_environment;
}

bool Swrclib_state::trace(const SOFTSHAD::Ray_diff_base& r, const SOFTSHAD::Trace_options_struct& options, int unused,
                          SOFTSHAD::Gather_result_struct* results)
{
    // Value initialisation leaves the differentials zero, so the ray is traced as an infinitely
    // thin one. Options the short form lacks keep the defaults of the full one.
    SOFTSHAD::Ray_diff_struct ray{};
    ray.ray.org = r.org;
    ray.ray.dir = r.dir;
    SOFTSHAD::Trace_ray_options full;
    full.ray_type = options.m_ray_type;
    full.ray_dispersal_group = options.m_dispersal;
    return trace(ray, full, unused, results);
}

namespace {

// What sets one built-in trace apart from another. The type must be a single ray-type code, since
// typed_trace compares it for equality; the group is added to the child's flags.
struct Typed_trace {
    unsigned type;
    unsigned group;
    bool environment;
};

// The traces of the built-in lighting: refused past a depth limit or below the importance
// cut-off, else the child's result when it hit a surface or may show the environment.
SOFTSHAD::Vector4 typed_trace(Swrclib_state& state, const RDIFF::Ray_diff& ray, float weight, const Typed_trace& t)
{
    const SOFTSHAD::Vector4 black(0.0f, 0.0f, 0.0f, 0.0f);
    Swrclib_render_context* render = state.get_render_context();
    if (!render)
        return black;
    if (std::uint32_t(state.get_total_depth()) >= render->max_trace_depth)
        return black;
    if (t.type == RAY_TYPE_REFLECT && std::uint32_t(state.reflection_depth) >= render->max_reflection_depth)
        return black;
    if ((t.type == RAY_TYPE_TRANSPARENT || t.type == RAY_TYPE_REFRACT) &&
        std::uint32_t(state.refraction_depth) >= render->max_refraction_depth)
        return black;
    // A negative weight counts as 0. The cut-off then works as in trace, on the weight times the
    // importance of the state that sends the ray.
    const float importance = std::max(weight, 0.0f) * state.get_importance();
    if (render->min_importance_cutoff >= importance)
        return black;
    // No surface behind an emitter is shaded: the nearest visible area light ends the ray.
    double far = NO_HIT_DISTANCE;
    Spectrum light(0.0f);
    // The light's distance becomes the ray's far end. With a light at 5 and a wall at 8, the child
    // is traced only to 5 and reports a miss, while a wall at 3 is still hit and shaded.
    const bool light_first = render->lighting && render->lighting->visible_light(ray, 0.0, NO_HIT_DISTANCE, &far, &light);
    Swrclib_state* child = render->trace(ray, t.type, 0.0, light_first ? far : NO_HIT_DISTANCE,
                                         &state.get_sampling().get_current(), &state.get_intersection(), &state);
    if (!child)
        return black;
    SOFTSHAD::Vector4 result = black;
    const bool hit = child->get_intersection().has_hit();
    if (!hit && light_first) {
        // Emitters reach mirrors through the specular part of direct light; only what lies
        // behind a transparent surface shows the light itself.
        if (t.type == RAY_TYPE_TRANSPARENT)
            result = SOFTSHAD::Vector4(light[0], light[1], light[2], 1.0f);
    } else if (hit || t.environment) {
        // As in trace, the child is prepared before it shades. The parent's extra flags are
        // inherited, so a final-gather ray's descendants stay recognisable.
        child->set_ray_type(t.type);
        child->set_extra_ray_flags(child->get_extra_ray_flags() | state.get_extra_ray_flags() | t.group);
        child->set_importance(importance);
        child->environment_allowed = t.environment;
        result = child->gather_result_color();
    }
    child->release();
    return result;
}

Spectrum rgb(const SOFTSHAD::Vector4& c)
{
    // Alpha is dropped; the reflected and refracted light is only added as colour.
    return Spectrum(c.x, c.y, c.z);
}

} // namespace

Spectrum Swrclib_state::trace_reflection(const RDIFF::Ray_diff& ray, float weight, bool allow_environment)
{
    return rgb(typed_trace(*this, ray, weight, {RAY_TYPE_REFLECT, GROUP_SPECULAR, allow_environment}));
}

Spectrum Swrclib_state::trace_refraction(const RDIFF::Ray_diff& ray, float weight, bool allow_environment)
{
    return rgb(typed_trace(*this, ray, weight, {RAY_TYPE_REFRACT, GROUP_SPECULAR, allow_environment}));
}

Spectrum Swrclib_state::trace_glossy(const RDIFF::Ray_diff& ray, float weight)
{
    // A glossy ray is a reflection ray of another group, so it counts against the reflection
    // depth, and it may always show the environment.
    return rgb(typed_trace(*this, ray, weight, {RAY_TYPE_REFLECT, GROUP_GLOSSY, true}));
}

SOFTSHAD::Vector4 Swrclib_state::trace_transparency(float weight)
{
    // A copy, so the traced ray does not depend on the cached one inside this state.
    const RDIFF::Ray_diff ray = compute_shifted_ray();
    return typed_trace(*this, ray, weight, {RAY_TYPE_TRANSPARENT, GROUP_SPECULAR, true});
}

Spectrum Swrclib_state::trace_environment(const RDIFF::Ray_diff& ray, unsigned ray_type)
{
    Swrclib_render_context* render = get_render_context();
    // Neither the depth limits nor a weight apply here; only the state's own importance can refuse
    // the ray.
    if (!render || render->min_importance_cutoff >= m_importance)
        return Spectrum(0.0f);
    Swrclib_state* child = render->trace(ray, RAY_TYPE_ENVIRONMENT, 0.0, NO_HIT_DISTANCE, &m_sampling.get_current(),
                                         nullptr, this);
    if (!child)
        return Spectrum(0.0f);
    // The ray is traced under the environment code, but the child then takes the caller's type, so
    // an environment shader sees the kind of ray that really arrived.
    child->set_ray_type(ray_type);
    child->set_extra_ray_flags(child->get_extra_ray_flags() | GROUP_SPECULAR);
    child->set_importance(m_importance);
    const Spectrum result = child->gather_result_spectrum();
    child->release();
    return result;
}

void Swrclib_state::gather_trace_transparency(SOFTSHAD::Vector4& value, const Swrclib_data_block& surface_block)
{
    SOFTSHAD::Vector4 t;
    bool found = false;
    {
        // The inner scope ends this block before the transparent ray is traced, so a stack of
        // transparent surfaces does not keep a second block open at each level.
        Swrclib_data_block block(m_swrclib_context, Shader_eval());
        const TRAVERSE::Leaf_func* function = nullptr;
        Shader_outcome outcome = NOTHING;
        SHADER::Shader* shader = setup_shader(block, function, KIND_TRANSPARENCY, &outcome);
        // The material's own transparency shader takes precedence. Only when there is none to run
        // is the surface shader's transparency output read, from the block already evaluated.
        if (outcome == RUN_SHADER && shader) {
            clear_block(block);
            if (block.is_valid()) {
                run(*this, shader, function, block, SHADER_RUNNING);
                found = read_as_color(block, SHADER::RESULT_STRING, &t);
            }
        } else {
            found = read_as_color(surface_block, SHADER::TRANSPARENCY_STRING, &t);
        }
    }
    if (!found)
        return;
    // The mean of the colour channels is the weight of the ray behind: (0.2, 0.4, 0.6) gives 0.4.
    // The test below also stops on NaN, so an opaque surface costs no ray.
    const float m = (t.x + t.y + t.z) / 3.0f;
    if (!(m > 0.0f))
        return;
    const SOFTSHAD::Vector4 behind = trace_transparency(m);
    // Each channel blends on its own: t = 0.25 with 1.0 behind and a surface value of 0.2 gives
    // 0.25 + 0.75 x 0.2 = 0.4.
    value.x = t.x * behind.x + (1.0f - t.x) * value.x;
    value.y = t.y * behind.y + (1.0f - t.y) * value.y;
    value.z = t.z * behind.z + (1.0f - t.z) * value.z;
    value.w = t.w * behind.w + (1.0f - t.w) * value.w;
    const Swrclib_render_context* render = get_render_context();
    // Between the two cut-offs the value fades instead of ending abruptly: with limits 0.01 and
    // 0.05, importance 0.03 gives f = 0.5. The second condition keeps the divisor positive.
    if (render && m_importance < render->max_importance_cutoff &&
        render->max_importance_cutoff > render->min_importance_cutoff) {
        const float f = (m_importance - render->min_importance_cutoff) /
                        (render->max_importance_cutoff - render->min_importance_cutoff);
        value.x *= f;
        value.y *= f;
        value.z *= f;
        value.w *= f;
    }
}

Spectrum Swrclib_state::gather_transparency()
{
    // A shadow ray cut at the depth limit never reached the light.
    if (depth_cut || !has_hit())
        return Spectrum(0.0f);
    // The two arrays go together: first the transparency slot's "result", then the surface
    // shader's transparency output. The first one that can be read as a colour decides.
    const char* const names[2] = {SHADER::RESULT_STRING, SHADER::TRANSPARENCY_STRING};
    const int slots[2] = {int(KIND_TRANSPARENCY), int(KIND_SURFACE)};
    for (int k = 0; k < 2; ++k) {
        Swrclib_data_block block(m_swrclib_context, Shader_eval());
        const TRAVERSE::Leaf_func* function = nullptr;
        Shader_outcome outcome = NOTHING;
        SHADER::Shader* shader = setup_shader(block, function, slots[k], &outcome);
        if (outcome != RUN_SHADER || !shader)
            continue;
        std::size_t offset = 0;
        ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
        clear_block(block);
        // Looked up before the shader runs, so a surface shader without a transparency output is
        // not evaluated for a shadow ray at all.
        if (!block.is_valid() || !block.find_output(names[k], &offset, &type))
            continue;
        run(*this, shader, function, block, SHADER_RUNNING);
        SOFTSHAD::Vector4 t;
        if (read_as_color(block, names[k], &t))
            return Spectrum(t.x, t.y, t.z);
    }
    // A surface without a transparency output is opaque to shadow rays.
    return Spectrum(0.0f);
}

bool Swrclib_state::visibility(const RDIFF::Ray_diff& ray, unsigned ray_type, double* distance)
{
    Swrclib_render_context* render = get_render_context();
    if (!render || !render->get_intersector())
        return true;
    // The mask keeps the index below 256 whatever further bits the ray word carries.
    ++render->ray_count[ray_type & 255u];
    // The section clip narrows this range, and the intersector searches only what is left of it.
    double lo = 0.0, hi = NO_HIT_DISTANCE;
    // All of the ray in the cut-away part: nothing can block it.
    if (!render->clip_to_section(ray, ray_type, &lo, &hi))
        return true;
    Intersection_state blocker;
    blocker.reset();
    render->get_intersector()->intersect(blocker, ray, 0x600002u, m_intersection.time, lo, hi, true,
                                         has_hit() ? &m_intersection : nullptr);
    if (!blocker.has_hit())
        return true;
    // Written only when something blocks the ray, so the caller must preset it for the open case,
    // as direct_specular does.
    if (distance)
        *distance = blocker.hit.distance;
    return false;
}

Spectrum Swrclib_state::direct_specular(const RDIFF::Ray_diff& ray, unsigned ray_type)
{
    // Starts at the no-hit distance, so for an open ray the search for lights below has no nearer
    // limit. With a blocker at 4, only lights nearer than 4 can show.
    double distance = NO_HIT_DISTANCE;
    const bool visible = visibility(ray, ray_type, &distance);
    Swrclib_render_context* render = get_render_context();
    double light_distance = NO_HIT_DISTANCE;
    Spectrum light(0.0f);
    if (render && render->lighting && render->lighting->visible_light(ray, 0.0, distance, &light_distance, &light))
        return light;
    // An area light in front has already returned, so the environment is reached only when neither
    // a light nor a surface is in the way.
    if (visible && environment_allowed)
        return trace_environment(ray, ray_type);
    return Spectrum(0.0f);
}

SOFTSHAD::Vector4 Swrclib_state::lookup_environment_map(SCENE::Access_texture& texture, const RDIFF::Ray_diff& ray)
{
    RDIFF::Vector3f d = ray.direction;
    const float inverse = 1.0f / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A zero-length direction has an infinite inverse; it is then left as it is, which avoids NaN
    // from 0 times infinity.
    if (std::isfinite(inverse))
        d = RDIFF::Vector3f(d.x * inverse, d.y * inverse, d.z * inverse);
    SCENE::Color c(0.0f, 0.0f, 0.0f, 0.0f);
    const IMAGE::Mipmap* mipmap = texture.get_mipmap();
    if (mipmap && mipmap->get_cubemap()) {
        texture.lookup_cm(c, SCENE::TEXFILTER_NEAREST, qv::math::Vector<float, 3>(d.x, d.y, d.z));
    } else {
        const float pi = 3.14159265358979f;
        // Turns the angle around the y axis, -pi..pi, into 0..1: direction +x gives 0.5, +z gives
        // 0.75 and -z gives 0.25.
        const float u = (std::atan2(d.z, d.x) + pi) * (1.0f / (2.0f * pi));
        // Straight down gives v = 0, the horizon 0.5 and straight up 1. The clamp is needed
        // because rounding can push a normalised component just past 1, where acos returns NaN.
        const float v = std::acos(std::fmax(-1.0f, std::fmin(1.0f, -d.y))) * (1.0f / pi);
        texture.lookup_2d(c, SCENE::TEXFILTER_BILINEAR, u, v, SCENE::Vector2(1.0f, 1.0f));
    }
    return SOFTSHAD::Vector4(c.r, c.g, c.b, c.a);
}

bool Swrclib_state::receive_shadows() const
{
    const TRAVERSE::Access_scene* scene = m_swrclib_context ? m_swrclib_context->get_scene_access() : nullptr;
    if (!has_hit() || !scene)
        return false;
    // The flag is bit 9 of the object's flag word; the shift and mask reduce it to 0 or 1.
    return (scene->get_object_flag(m_intersection.get_object_index()) >> 9) & 1u;
}

SOFTSHAD::Vector4 Swrclib_state::debug_visualization()
{
    if (!has_hit())
        return SOFTSHAD::Vector4(1.0f, 0.0f, 1.0f, 1.0f);
    const Vector3 n = get_vector3(State_sym::NORMAL);
    return SOFTSHAD::Vector4(n.x * 0.5f + 0.5f, n.y * 0.5f + 0.5f, n.z * 0.5f + 0.5f, 1.0f);
}

const RDIFF::Ray_diff& Swrclib_state::compute_shifted_ray()
{
    if (m_shifted_valid)
        return m_shifted_ray;
    // For a miss or an infinite length the ray stays as it came in, and that unmoved copy is
    // cached like any other result.
    m_shifted_ray = m_intersection.ray;
    const float t = get_scalar(State_sym::RAY_LENGTH);
    const float tx = get_scalar(State_sym::RAY_LENGTH_DX);
    const float ty = get_scalar(State_sym::RAY_LENGTH_DY);
    RDIFF::Ray_diff& r = m_shifted_ray;
    if (has_hit() && std::isfinite(t)) {
        // Only origins are moved; the directions and their differentials stay the same all along
        // the ray.
        const RDIFF::Vector3f d = r.direction;
        auto move = [&](RDIFF::Vector3f& o, const RDIFF::Vector3f& dd, float td) {
            // The derivative of o + t d by the product rule: do + t dd + dt d. The first call
            // passes the direction itself with dt = 0, which is the plain move: origin x 1,
            // direction x 0.5 and t = 4 give 3.
            o.x += dd.x * t + d.x * td;
            o.y += dd.y * t + d.y * td;
            o.z += dd.z * t + d.z * td;
        };
        move(r.origin, d, 0.0f);
        move(r.dx.origin, r.dx.direction, tx);
        move(r.dy.origin, r.dy.direction, ty);
    }
    m_shifted_valid = true;
    return m_shifted_ray;
}

// ---- light, through the lighting the render context holds

void Swrclib_state::direct_light(bool diffuse, bool glossy, bool specular, Spectrum* diffuse_out, Spectrum* glossy_out,
                                 Spectrum* specular_out, Spectrum* sum)
{
    Swrclib_render_context* render = get_render_context();
    // With lighting present, the lighting alone fills the outputs. Without it, each output the
    // caller asked for is set to black, so none is left uninitialised; null pointers mark parts
    // not wanted.
    if (render && render->lighting) {
        render->lighting->direct_light(*this, diffuse, glossy, specular, diffuse_out, glossy_out, specular_out, sum);
        return;
    }
    for (Spectrum* s : {diffuse_out, glossy_out, specular_out, sum})
        if (s)
            *s = Spectrum(0.0f);
}

void Swrclib_state::indirect_light(bool diffuse, bool glossy, bool specular, Spectrum* diffuse_out,
                                   Spectrum* glossy_out, Spectrum* specular_out, Spectrum* sum)
{
    Swrclib_render_context* render = get_render_context();
    // The same contract as direct_light: the lighting fills the outputs, or those given are set to
    // black.
    if (render && render->lighting) {
        render->lighting->indirect_light(*this, diffuse, glossy, specular, diffuse_out, glossy_out, specular_out,
                                         sum);
        return;
    }
    for (Spectrum* s : {diffuse_out, glossy_out, specular_out, sum})
        if (s)
            *s = Spectrum(0.0f);
}

float Swrclib_state::occlusion(const SOFTSHAD::Occlusion_options_struct& options)
{
    Swrclib_render_context* render = get_render_context();
    return render && render->lighting && has_hit() ? render->lighting->occlusion(*this, options) : 0.0f;
}

int Swrclib_state::get_light_count() const
{
    // The samples belong to one set-up of the state. Repeated calls return the same list, so a
    // shader's loop sees a fixed count and the same samples at each index.
    if (m_light_stamp != std::int64_t(get_serial())) {
        // Stamped first: a light shader that shades through this state finds no loop to enter.
        m_light_stamp = std::int64_t(get_serial());
        // Cleared before the lighting runs, so a nested call, which finds the stamp current, sees
        // an empty list and not the previous hit's samples.
        m_light_samples.clear();
        Swrclib_render_context* render = get_render_context();
        if (render && render->lighting && has_hit())
            render->lighting->light_samples(const_cast<Swrclib_state&>(*this), &m_light_samples);
    }
    // The size is capped at the largest int, so the count cannot turn negative in the conversion.
    return int(std::min<std::size_t>(m_light_samples.size(), std::size_t(std::numeric_limits<int>::max())));
}

SHADER::Light_sample Swrclib_state::get_light(int index) const
{
    // get_light_count also fills the list when it is stale, so this test must come before the
    // access. An index out of range gives a default sample.
    if (index < 0 || index >= get_light_count())
        return SHADER::Light_sample();
    return m_light_samples[std::size_t(index)];
}

} // namespace SWRCLIB
} // namespace QV
