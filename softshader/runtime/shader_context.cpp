/*
 * Serves one thread's shading with numbered states and with memory blocks sorted by powers of two,
 * tracks the scene leaves being shaded, and derives the switches for compiled shaders. Blocks
 * travel between their holders and the free lists, while the raw memory stays with the context
 * until its destructor. The static type tables are shared by all contexts and filled without a
 * lock, so the module's constructor has to run before names, sizes or type checks are asked for.
 */
#include "softshader/runtime/shader_context.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "softshader/runtime/state_symbols.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

namespace QV {
namespace SWSHADER {

namespace {

SYSTEM::Module_registration<Swshader_module_impl> s_registration(SYSTEM::M_SWSH, "SWSH", "SWSH");

// The tables are indexed directly by type code and init writes them without a range check, so no
// row there may have a code above COLOR.
const int TYPE_COUNT = Type_code::COLOR + 1;

const char* s_type_string[TYPE_COUNT] = {};
unsigned s_type_size[TYPE_COUNT] = {};
Type_code::Id s_var_type[Shader_state::TABLE_SIZE] = {};

// Each block is preceded by the exponent of its size class.
const std::size_t TAG_BYTES = 8;

// Finds the smallest k with 2^k >= bytes: 132 gives 8 (256 bytes), 256 also gives 8, and 0 or 1
// gives 0. The result stops at the last class, so the caller has to refuse larger requests itself.
int size_class(std::size_t bytes)
{
    int k = 0;
    while (k < Shader_context::BLOCK_CLASSES - 1 && (std::size_t(1) << k) < bytes)
        ++k;
    return k;
}

} // namespace

Shader_context::Shader_context() : m_free_blocks(BLOCK_CLASSES) {}

Shader_context::~Shader_context()
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_SWSH, LOG::ILogger::REND, "created memory blocks    : %u", m_created_blocks);
    // Frees every block, including those still held outside, so no block may be used after its
    // context is gone. The list holds the addresses operator new returned, which lie TAG_BYTES
    // before the blocks.
    for (void* memory : m_block_memory)
        ::operator delete(memory);
}

void Shader_context::set_shader_scene(std::unique_ptr<Shader_scene> scene)
{
    m_scene = std::move(scene);
    // The current leaves were set against the previous scene and would mean nothing in the new
    // one.
    reset_current_leaves();
}

Shaded_object_guard::Shaded_object_guard(Shader_context* context, const Scene_leaf& object) : m_context(context)
{
    if (!m_context)
        return;
    // All leaves are saved before the first change; the light is saved with them but never written
    // here.
    m_saved = m_context->get_current_leaves();
    Current_leaves& current = m_context->edit_current_leaves();
    current.object = object;
    // The assembly leaf is built from the object's own assembly index. An object at the top level
    // carries NONE there and gets an empty leaf, as does an object that is no leaf.
    current.assembly =
        object.is_leaf() && object.assembly != Scene_leaf::NONE ? Scene_leaf(Scene_leaf::NONE, object.assembly) : Scene_leaf();
    const Shader_scene* scene = m_context->get_shader_scene();
    current.movable_group = scene && object.is_leaf() ? scene->get_movable_group(object) : Scene_leaf();
}

Shaded_object_guard::~Shaded_object_guard()
{
    if (!m_context)
        return;
    // The light is the light loop's: only what this guard set goes back.
    Current_leaves& current = m_context->edit_current_leaves();
    current.object = m_saved.object;
    current.assembly = m_saved.assembly;
    current.movable_group = m_saved.movable_group;
}

float Shader_context::lookup_light_profile(Tag, float, float, bool)
{
    return 0.0f;
}

Vector4 Shader_context::lookup_texture(Texture_kind, Tag, const Vector3&, const Vector3&, const Vector3&, bool,
                                       SOFTSHAD::Texture_filter::Id)
{
    return Vector4();
}

bool Shader_context::get_texture_size(Tag, int*, int*, int*)
{
    // The three sizes stay unwritten, so a caller has to test the answer before reading them.
    return false;
}

Shader_state* Shader_context::alloc_state()
{
    // The cast is unchecked: an override of create_shader_state must return a Shader_state. The
    // base class returns null, which passes through without using up a serial.
    Shader_state* state = static_cast<Shader_state*>(alloc_pooled_state());
    if (state)
        state->set_serial(++m_state_serial);
    return state;
}

// Rounds header plus payload up to a power of two and takes a block of that class from its free
// list, or makes one. With a 32-byte header, n = 100 needs 132 bytes, so k = 8 and a new block
// allocates 256 + 8 bytes.
Shader_block* Shader_context::alloc_shader_block(std::size_t n)
{
    // A request no size class can hold is refused rather than wrapped around.
    if (n > (std::size_t(1) << (BLOCK_CLASSES - 2)))
        return nullptr;
    const int k = size_class(sizeof(Shader_block) + n);
    std::vector<Shader_block*>& free = m_free_blocks[std::size_t(k)];
    Shader_block* block = nullptr;
    if (!free.empty()) {
        block = free.back();
        free.pop_back();
    } else {
        const std::size_t bytes = (std::size_t(1) << k) + TAG_BYTES;
        unsigned char* memory = static_cast<unsigned char*>(::operator new(bytes));
        // Only new memory is recorded, since a reused block is already in this list and would
        // otherwise be freed twice.
        m_block_memory.push_back(memory);
        *reinterpret_cast<std::uint64_t*>(memory) = std::uint64_t(k);
        // The holder's pointer starts behind the tag, so writes to the header or payload leave the
        // class exponent intact.
        block = reinterpret_cast<Shader_block*>(memory + TAG_BYTES);
        m_block_bytes += bytes;
        ++m_created_blocks;
    }
    // The header is set up afresh for reused blocks as well, but the payload is not cleared and
    // may hold the last user's bytes. The size is the one asked for, not the larger capacity of
    // the class.
    block->context = this;
    block->count = 0;
    block->data = reinterpret_cast<unsigned char*>(block) + sizeof(Shader_block);
    block->size = n;
    return block;
}

void Shader_context::release_shader_block(Shader_block* block)
{
    if (!block)
        return;
    // The tag gives the list the block came from. The count is not looked at, so the holder calls
    // this once, after the last use; a second call would put the block on the list twice and hand
    // it to two holders.
    const std::uint64_t k = *reinterpret_cast<const std::uint64_t*>(reinterpret_cast<unsigned char*>(block) - TAG_BYTES);
    if (k < std::uint64_t(BLOCK_CLASSES))
        m_free_blocks[std::size_t(k)].push_back(block);
}

bool use_builtin_shaders_from(const CONFIG::Config_registry* registry)
{
    if (!registry)
        return false;
    const ::QV::detail::any value = registry->get_value("use_builtin_shaders");
    // The pointer form of any_cast answers null for another type, so the tests run one after the
    // other until one fits. A type not tried here, such as int, ends as false.
    if (const bool* flag = ::QV::detail::any_cast<bool>(&value))
        return *flag;
    if (const float* number = ::QV::detail::any_cast<float>(&value))
        return *number != 0.0f;
    if (const double* number = ::QV::detail::any_cast<double>(&value))
        return *number != 0.0;
    if (const std::string* text = ::QV::detail::any_cast<std::string>(&value)) {
        // Read as a number: "1" is true, "true" is no number.
        if (text->empty())
            return false;
        // strtol sets errno on overflow but does not clear it on success, so an earlier error
        // would otherwise be taken for one of this call.
        errno = 0;
        char* end = nullptr;
        const long number = std::strtol(text->c_str(), &end, 10);
        // The whole text has to be the number 1: "1" and "01" count as true, "1x" and "2" as
        // false, although a float of 2 is true above.
        return errno == 0 && *end == '\0' && number == 1;
    }
    return false;
}

void Shader_context::update_configuration(bool scene_disables_korvid, bool scene_disables_light_shaders,
                                          const CONFIG::Config_registry* registry)
{
    // The first switch governs the other two. If the scene disables only light shaders, the
    // results are true, false and true, because shadow shaders do not depend on that option.
    m_use_sw_shaders = !scene_disables_korvid;
    if (use_builtin_shaders_from(registry))
        m_use_sw_shaders = false;
    m_use_sw_light_shaders = m_use_sw_shaders && !scene_disables_light_shaders;
    m_use_sw_shadow_shaders = m_use_sw_shaders;
}

void Shader_context::init()
{
    struct Row {
        Type_code::Id code;
        const char* name;
        unsigned size;
    };
    static const Row rows[] = {
        {Type_code::BOOL, "Bool", 1},           {Type_code::INT, "Int", 4},
        {Type_code::SCALAR, "Scalar", 4},       {Type_code::DSCALAR, "Dscalar", 8},
        {Type_code::VECTOR2, "Vector2", 8},     {Type_code::VECTOR3, "Vector3", 12},
        {Type_code::VECTOR4, "Vector4", 16},    {Type_code::DVECTOR2, "Dvector2", 16},
        {Type_code::DVECTOR3, "Dvector3", 24},  {Type_code::DVECTOR4, "Dvector4", 32},
        {Type_code::VECTOR2I, "Vector2i", 8},   {Type_code::VECTOR3I, "Vector3i", 12},
        {Type_code::VECTOR4I, "Vector4i", 16},  {Type_code::VECTOR2B, "Vector2b", 2},
        {Type_code::VECTOR3B, "Vector3b", 3},   {Type_code::VECTOR4B, "Vector4b", 4},
        {Type_code::COLOR, "Color", 16},        {Type_code::SPECTRUM, "Spectrum", 12},
        {Type_code::MATRIX2x2, "Matrix2x2", 128}, {Type_code::MATRIX2x3, "Matrix2x3", 128},
        {Type_code::MATRIX2x4, "Matrix2x4", 128}, {Type_code::MATRIX3x2, "Matrix3x2", 128},
        {Type_code::MATRIX3x3, "Matrix3x3", 128}, {Type_code::MATRIX3x4, "Matrix3x4", 128},
        {Type_code::MATRIX4x2, "Matrix4x2", 128}, {Type_code::MATRIX4x3, "Matrix4x3", 128},
        {Type_code::MATRIX4x4, "Matrix4x4", 128}, {Type_code::TEXTURE1D, "Texture1d", 4},
        {Type_code::TEXTURE2D, "Texture2d", 4}, {Type_code::TEXTURE3D, "Texture3d", 4},
        {Type_code::TEXTURE_CUBE, "Texture_cube", 4}, {Type_code::SHADER, "Shader", 4},
        {Type_code::BSDF, "Bsdf", 4},           {Type_code::STRING, "String", 0},
        {Type_code::STRUCT, "Struct", 0},       {Type_code::LIGHTPROFILE, "Light_profile", 4},
    };
    // Codes without a row keep a null name and size 0 from static initialization, which the
    // lookups below rely on.
    for (const Row& row : rows) {
        s_type_string[row.code] = row.name;
        s_type_size[row.code] = row.size;
    }
    for (int symbol = 0; symbol < Shader_state::TABLE_SIZE; ++symbol) {
        Type_code::Id type = Type_code::XXX;
        // The order of the tests matters: 27 is taken out here because the scalar range below
        // would claim it. That leaves 18 to 23 as VECTOR2 and 24 to 26, 28 to 30 and 33 to 36 as
        // SCALAR; a symbol no test matches stays XXX.
        if (symbol <= 17 || symbol == 27 || symbol == 31)
            type = Type_code::VECTOR3;
        else if (symbol <= 23)
            type = Type_code::VECTOR2;
        else if (symbol <= 30 || (symbol >= 33 && symbol <= 36))
            type = Type_code::SCALAR;
        else if (symbol == State_sym::BACKSIDE || symbol == State_sym::INSIDE)
            type = Type_code::INT;
        s_var_type[symbol] = type;
    }
}

const char* Shader_context::get_type_name(Type_code::Id code)
{
    // A code inside the table may still have no name. The answer is never null, so it can go
    // straight into a "%s" of the log.
    return code >= 0 && code < TYPE_COUNT && s_type_string[code] ? s_type_string[code] : "";
}

unsigned Shader_context::get_type_size(Type_code::Id code)
{
    return code >= 0 && code < TYPE_COUNT ? s_type_size[code] : 0;
}

Type_code::Id Shader_context::get_var_type(int symbol)
{
    return symbol >= 0 && symbol < Shader_state::TABLE_SIZE ? s_var_type[symbol] : Type_code::XXX;
}

// Only reports and never stops the access. Symbols of the table need exactly their own type,
// texture coordinates accept VECTOR3 or VECTOR4, and a number outside all ranges passes silently.
void Shader_context::check_type(State_sym::Id symbol, Type_code::Id code)
{
    if (!LOG::mod_log)
        return;
    const int s = int(symbol);
    if (s >= 0 && s < Shader_state::TABLE_SIZE) {
        if (code != s_var_type[s])
            LOG::mod_log->warning(SYSTEM::M_SWSH, LOG::ILogger::REND, 17, "State::%s is not of type \"%s\"",
                                  SHADER::get_sym_name(s).c_str(), get_type_name(code));
        return;
    }
    static const struct {
        int first;
        int number;
        const char* format;
    } ranges[] = {{1000, 18, "State::texture_coordinate[%lu] is not of type \"%s\""},
                  {2000, 19, "State::texture_coordinate_dx[%lu] is not of type \"%s\""},
                  {3000, 20, "State::texture_coordinate_dy[%lu] is not of type \"%s\""}};
    // Each range covers 256 coordinates from its base: symbol 2003 falls in the second and is
    // reported as texture_coordinate_dx[3]. The index is cast because "%lu" needs an unsigned
    // long.
    for (const auto& range : ranges)
        if (s >= range.first && s <= range.first + 255) {
            if (code != Type_code::VECTOR3 && code != Type_code::VECTOR4)
                LOG::mod_log->warning(SYSTEM::M_SWSH, LOG::ILogger::REND, range.number, range.format,
                                      static_cast<unsigned long>(s - range.first), get_type_name(code));
            return;
        }
}

SYSTEM::Module_registration_entry* Swshader_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Swshader_module_impl::Swshader_module_impl()
{
    Shader_state::init();
    Shader_context::init();
}

} // namespace SWSHADER
} // namespace QV
