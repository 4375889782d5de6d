/*
 * Builds function leaves, the records of where a shader's parameters lie: a type walk yields the
 * offsets, maps keyed by name id keep offset and type, and one block holds the input values.
 * make_function_leaf sets the function tag first, since the walks find the declaration through it,
 * then fills the output maps and last the input block. Executable shader and BRDF instances are
 * made on request, kept in shared pointer slots that are read atomically and filled under the
 * leaf's lock, and left out of the stream. Leaf_data_block answers lookups by name from the input
 * map and the block.
 */
#include "scene/traverse/traverse_func.h"

namespace QV {
namespace TRAVERSE {

namespace {

// Bytes of one component of the value's type: 0 for struct and array nodes.
std::uint64_t component_size(const ATTR::Type& type)
{
    return ATTR::Type::get_info(type.get_code()).component_size;
}

} // namespace

Type_value_iterator::Type_value_iterator(DB::Tag declaration, DB::Transaction* transaction,
                                         Position position, char* block, Traversal traversal,
                                         Site site)
    : m_block(block), m_traversal(traversal), m_site(site)
{
    // Without a valid declaration, a transaction or one of the two classes handled here, no
    // attribute set is chosen. A material declaration serves inputs alone, so asking one for
    // outputs ends the same way.
    if (declaration.is_valid() && transaction) {
        const unsigned int class_id = transaction->get_class_id(declaration);
        if (class_id == FUNCDECL::Function_decl::CLASS_ID) {
            const FUNCDECL::Function_decl* decl =
                m_function_decl.set_access(declaration, transaction);
            if (decl && !m_function_decl.is_empty_stand_in())
                m_set = site == INPUTS ? &decl->get_input() : &decl->get_output();
        } else if (class_id == MATERIAL::Material_decl::CLASS_ID && site == INPUTS) {
            const MATERIAL::Material_decl* decl =
                m_material_decl.set_access(declaration, transaction);
            if (decl && !m_material_decl.is_empty_stand_in())
                m_set = &decl->get_input();
        }
    }
    start(position);
}

// m_set and m_types point into the declaration, which the copied handles keep pinned for the new
// iterator too. The value block is pointed at, not copied.
Type_value_iterator::Type_value_iterator(const Type_value_iterator& other)
    : m_block(other.m_block), m_offset(other.m_offset), m_traversal(other.m_traversal),
      m_site(other.m_site), m_function_decl(other.m_function_decl),
      m_material_decl(other.m_material_decl), m_set(other.m_set), m_types(other.m_types)
{
}

Type_value_iterator& Type_value_iterator::operator=(const Type_value_iterator& other)
{
    if (this != &other) {
        // The set lives in the element both handles pin, so the positions stay valid.
        m_function_decl = other.m_function_decl;
        m_material_decl = other.m_material_decl;
        m_block = other.m_block;
        m_offset = other.m_offset;
        m_traversal = other.m_traversal;
        m_site = other.m_site;
        m_set = other.m_set;
        m_types = other.m_types;
    }
    return *this;
}

void Type_value_iterator::start(Position position)
{
    m_offset = 0;
    // With no attribute set, BEGIN and END both get a default type iterator, so a walk over a
    // missing declaration has nothing to visit.
    if (!m_set) {
        m_types = ATTR::Attribute_set_type_iterator();
        return;
    }
    const ATTR::Attribute_set::Attributes& attributes = m_set->get_attributes();
    m_types = ATTR::Attribute_set_type_iterator(
        position == BEGIN ? attributes.begin() : attributes.end(), &attributes,
        m_traversal == TOP_LEVEL);
}

std::uint64_t Type_value_iterator::get_offset() const
{
    // m_offset is the raw end of what came before; the padding the current value needs is added
    // here, so raw offset 4 with alignment 16 gives 16. Past the last type there is nothing to
    // align for and the raw sum is returned, which make_function_leaf takes as the length of the
    // output layout.
    const ATTR::Type* type = m_types.operator->();
    if (!type)
        return m_offset;
    if (m_traversal == TOP_LEVEL)
        return ATTR::layout::align_up(m_offset, type->align_all());
    // Array size 0 marks a dynamic array, which sits in the block as a slot of fixed size aligned
    // to 8, whatever its element type.
    if (type->get_arraysize() == 0 && type->get_code() != ATTR::TYPE_ARRAY)
        return ATTR::layout::align_up(m_offset, 8);
    return ATTR::layout::align_up(m_offset, component_size(*type));
}

Type_value_iterator& Type_value_iterator::operator++()
{
    // Stepping at the end changes nothing, so the offset reached there stays the total.
    const ATTR::Type* type = m_types.operator->();
    if (!type)
        return *this;
    if (m_traversal == TOP_LEVEL) {
        // The size is rounded up to the alignment as well: from offset 4, a value of 12 bytes with
        // alignment 16 starts at 16 and leaves 16 + 16 = 32. Node_data::collect applies the same
        // rule by hand, so the two must change together.
        const std::uint64_t alignment = type->align_all();
        m_offset = ATTR::layout::align_up(m_offset, alignment) +
                   ATTR::layout::align_up(type->sizeof_all(), alignment);
    } else if (type->get_arraysize() == 0 && type->get_code() != ATTR::TYPE_ARRAY) {
        m_offset = ATTR::layout::align_up(m_offset, 8) + ATTR::DYNAMIC_ARRAY_SLOT_SIZE;
    } else if (const std::uint64_t size = component_size(*type)) {
        // From offset 6, two array elements of three 4-byte components start at 8 and end at 8 + 4
        // * 3 * 2 = 32. Struct and array nodes have component size 0 and skip this branch, so they
        // do not move the offset themselves.
        const std::uint64_t count = ATTR::Type::get_info(type->get_code()).components;
        m_offset = ATTR::layout::align_up(m_offset, size) + size * count * type->get_arraysize();
    }
    ++m_types;
    // The type iterator finds the next attribute's first type when it is looked at; looking
    // now keeps positions comparable and keeps a nested walk from passing over it.
    m_types.operator->();
    return *this;
}

Type_value_iterator Type_value_iterator::operator++(int)
{
    Type_value_iterator before(*this);
    ++*this;
    return before;
}

} // namespace TRAVERSE
} // namespace QV

// ---------------------------------------------------------------------------------------------
// Function leaves

#include "base/attr/attribute.h"
#include "base/log/log.h"
#include "scene/traverse/traverse_data_block.h"
#include "scene/traverse/traverse_module.h"
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/simplify/simplify_shader.h"

#include <algorithm>

namespace QV {
namespace TRAVERSE {

namespace {

// A bare pointer behind an atomic: setter and readers may run on different threads, but nothing
// here owns or deletes the link.
std::atomic<Shader_db_link*> s_shader_db_link{nullptr};

std::int32_t id_of(const char* name)
{
    // Ids are signed because they serve as map keys and travel as i32. A null name gets the id of
    // the empty string.
    return std::int32_t(ATTR::Attribute::id_create(name ? name : ""));
}

// Most map entries a stream may carry, whatever the bytes left say: a declaration never holds
// more parameters.
const std::int32_t MAX_MAP_ENTRIES = 1 << 20;

void write_map(SERIAL::Serializer* serializer, const Leaf_func::Param_map& map)
{
    // Each entry takes three 4-byte values, id, offset and type code: the 12 bytes per entry that
    // read_map checks the count against.
    serializer->write(SERIAL::i32(map.size()));
    for (const auto& entry : map) {
        serializer->write(SERIAL::i32(entry.first));
        serializer->write(SERIAL::i32(entry.second.first));
        serializer->write(SERIAL::u32(entry.second.second));
    }
}

// Entries that would reach past the block they describe, or name no type, are dropped: a
// reader trusts what the maps say.
void read_map(SERIAL::Deserializer* deserializer, Leaf_func::Param_map* map, std::uint32_t size)
{
    SERIAL::i32 count = 0;
    deserializer->read(&count);
    if (count < 1)
        return;
    // The count is tested before the loop, at 12 bytes an entry, so a damaged count cannot start a
    // long run of failing reads. The map is then left as it was.
    if (count > MAX_MAP_ENTRIES || !deserializer->check_count(SERIAL::u64(count), 12, "parameters"))
        return;
    for (SERIAL::i32 i = 0; i < count && deserializer->is_valid(); ++i) {
        SERIAL::i32 id = 0, offset = 0;
        SERIAL::u32 type = 0;
        deserializer->read(&id);
        deserializer->read(&offset);
        deserializer->read(&type);
        if (!deserializer->is_valid())
            break;
        if (type == 0 || type >= ATTR::TYPE_CODE_COUNT)
            continue;
        const ATTR::Type_code code = ATTR::Type_code(type);
        // Struct and array entries have no fixed size of their own; they must start inside.
        const std::uint64_t least = std::max<std::uint64_t>(ATTR::Type::sizeof_one(code), 1);
        // The sum is taken in 64 bits so that a large offset cannot wrap. In a block of 16 bytes,
        // an 8-byte value at offset 8 ends at 16 and stays; at offset 12 it would end at 20 and is
        // dropped.
        if (offset < 0 || std::uint64_t(offset) + least > size)
            continue;
        (*map)[id] = Leaf_func::Param_info(offset, code);
    }
}

SOFTSHAD::Softshader_module* softshader_module()
{
    // The traversal's own module comes first and the running one is the fallback. The result may
    // be null, which callers test for.
    if (Traverse_module* traversal = Traverse_module::get_module_instance())
        if (SOFTSHAD::Softshader_module* module = traversal->get_softshader_module())
            return module;
    return SOFTSHAD::Softshader_module::get_running_module();
}

template <class T>
std::shared_ptr<T> load_slot(const std::shared_ptr<T>& slot)
{
    // The returned copy holds its own reference, so the object outlives a store into the slot
    // right after. A plain read would race with the atomic_store calls, since readers do not take
    // the lock.
    return std::atomic_load(&slot);
}

} // namespace

namespace {
// While this is null, the built-in getters return null for slots not filled yet.
std::atomic<const Builtin_shader_factories*> s_builtin_factories{nullptr};

// Deleter for slots whose shaders end through release() and not through delete; the built-in BRDF
// slot uses delete.
struct Release_shader {
    void operator()(SHADER::Shader* shader) const
    {
        if (shader)
            shader->release();
    }
};
} // namespace

void set_builtin_shader_factories(const Builtin_shader_factories* factories)
{
    // Only the pointer is stored, so the factories must stay alive while leaves can still ask for
    // built-in shaders. Slots already filled keep their instances when the factories change.
    s_builtin_factories.store(factories);
}

void set_shader_db_link(Shader_db_link* link)
{
    s_shader_db_link.store(link);
}

Shader_db_link* get_shader_db_link()
{
    return s_shader_db_link.load();
}

// ---- Parameter_block

namespace {

// Every node names a value the layout can place: an illegal code takes no room in the layout
// but its slots are still walked, so a value of such a type would reach outside its region.
bool is_sound_type(const ATTR::Type& type)
{
    // A value without size could not be placed, so it is refused before the nodes are looked at.
    if (type.sizeof_all() == 0)
        return false;
    // The walk goes down into members too, so one bad member rejects the whole type.
    for (ATTR::Type_iterator_rec it(&type); it.get_type(); ++it) {
        const ATTR::Type_code code = it->get_code();
        if (code == ATTR::TYPE_ILLEGAL || code >= ATTR::TYPE_CODE_COUNT)
            return false;
        if ((code == ATTR::TYPE_STRUCT || code == ATTR::TYPE_ARRAY) && !it->get_child())
            return false;
    }
    return true;
}

} // namespace

Parameter_block::~Parameter_block()
{
    // The bytes of these values hold pointers to storage that the vector knows nothing about. This
    // body runs before the members are destroyed, so m_bytes can still be read.
    for (Owned_value& value : m_owned)
        ATTR::release_value_storage(&value.type, m_bytes.data() + value.offset);
}

bool Parameter_block::fits(std::uint32_t offset, std::size_t size) const
{
    // Subtracting after the first test avoids an offset + size that could wrap: in a block of 16
    // bytes, offset 12 leaves 4, so 8 bytes do not fit.
    if (offset > m_bytes.size() || size > m_bytes.size() - offset)
        return false;
    // Writing over an owning value would lose its pointers. The ranges are half open: with an
    // owned value from 8 to 24, eight bytes at offset 0 end at 8 and fit, while eight at offset 4
    // overlap.
    for (const Owned_value& value : m_owned) {
        const std::size_t end = value.offset + value.type.sizeof_all();
        if (offset < end && value.offset < offset + size)
            return false;
    }
    return true;
}

bool Parameter_block::copy_value(std::uint32_t offset, const ATTR::Type& type, const char* source)
{
    // A type is chained to the siblings after it; cutting the chain makes size and copy cover this
    // one value.
    ATTR::Type node(type);
    node.clear_next();
    const std::size_t size = node.sizeof_all();
    if (!source || !fits(offset, size))
        return false;
    // Types without storage of their own are copied byte for byte. The others go through copy_data
    // and are entered in m_owned, so that the destructor releases them and fits refuses their
    // range from then on.
    if (!ATTR::has_value_storage(&node)) {
        std::copy(source, source + size, m_bytes.begin() + offset);
        return true;
    }
    node.copy_data(source, m_bytes.data() + offset);
    m_owned.push_back(Owned_value{offset, node});
    return true;
}

void Parameter_block::serialize(SERIAL::Serializer* serializer) const
{
    // The pointers of values owning storage mean nothing elsewhere: they go as zeros, and the
    // values follow by value.
    std::vector<char> bytes(m_bytes);
    // The offsets passed fits when the values were added, so the fill stays inside the copy.
    for (const Owned_value& value : m_owned)
        std::fill_n(bytes.begin() + value.offset, value.type.sizeof_all(), char(0));
    // The block's size is not written here: the reader must first build a block of the same size,
    // as Leaf_func::deserialize does from m_input_size.
    if (!bytes.empty())
        serializer->write(bytes.data(), bytes.size());
    serializer->write(SERIAL::u32(m_owned.size()));
    for (const Owned_value& value : m_owned) {
        serializer->write(SERIAL::u32(value.offset));
        value.type.serialize(serializer);
        value.type.serialize_data(serializer, m_bytes.data() + value.offset);
    }
}

bool Parameter_block::deserialize(SERIAL::Deserializer* deserializer)
{
    if (!m_bytes.empty())
        deserializer->read(m_bytes.data(), m_bytes.size());
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    if (!deserializer->check_count(count, 8, "owned parameter values"))
        return false;
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        SERIAL::u32 offset = 0;
        deserializer->read(&offset);
        ATTR::Type type;
        type.deserialize(deserializer);
        if (!deserializer->is_valid())
            return false;
        // Offset and type come from the stream, so they are tested before a byte of the block is
        // changed. The range must also not touch a value taken earlier, or two entries would
        // release the same bytes.
        type.clear_next();
        if (!ATTR::has_value_storage(&type) || !is_sound_type(type) ||
            !ATTR::is_type_within_limits(type) ||
            !fits(offset, type.sizeof_all())) {
            deserializer->fail("function leaf value at offset %u does not fit its block of %zu "
                               "bytes",
                               unsigned(offset), m_bytes.size());
            return false;
        }
        // What the zeros held is read into place; a failure part way leaves the pointers it
        // set, which the block owns from here on.
        std::fill_n(m_bytes.begin() + offset, type.sizeof_all(), char(0));
        m_owned.push_back(Owned_value{offset, type});
        Owned_value& owned = m_owned.back();
        owned.type.deserialize_data(deserializer, m_bytes.data() + offset);
    }
    // Also false when the loop ended early because a read failed.
    return deserializer->is_valid();
}

// ---- Leaf_func

Leaf_func::Leaf_func(const Leaf_func& other)
    : DB::Element<Leaf_func, 0>(other), SWSHADER::Output_layout(other), m_function(other.m_function),
      m_next(other.m_next),
      m_output_size(other.m_output_size), m_input_size(other.m_input_size),
      m_version(other.m_version), m_data(other.m_data), m_simplified(other.m_simplified),
      m_inputs(other.m_inputs), m_outputs{other.m_outputs[0], other.m_outputs[1]},
      m_result_output{other.m_result_output[0], other.m_result_output[1]},
      m_transparency_output{other.m_transparency_output[0], other.m_transparency_output[1]},
      m_sw_shader(load_slot(other.m_sw_shader)), m_sw_brdf(load_slot(other.m_sw_brdf)),
      m_builtin_shader(load_slot(other.m_builtin_shader)),
      m_displace_shader(load_slot(other.m_displace_shader)),
      m_builtin_brdf(load_slot(other.m_builtin_brdf)),
      m_sw_shader_failed(other.m_sw_shader_failed.load())
{
}

Leaf_func& Leaf_func::operator=(const Leaf_func& other)
{
    if (this == &other)
        return *this;
    m_function = other.m_function;
    m_next = other.m_next;
    m_output_size = other.m_output_size;
    m_input_size = other.m_input_size;
    m_version = other.m_version;
    // Block and simplified shader are shared, not duplicated: both leaves refer to the same ones
    // afterwards, while the maps are copied.
    m_data = other.m_data;
    m_simplified = other.m_simplified;
    m_inputs = other.m_inputs;
    m_outputs[0] = other.m_outputs[0];
    m_outputs[1] = other.m_outputs[1];
    for (int i = 0; i < 2; ++i) {
        m_result_output[i] = other.m_result_output[i];
        m_transparency_output[i] = other.m_transparency_output[i];
    }
    // The target keeps its own lock; the slots change under it.
    std::shared_ptr<SHADER::Shader> shader = load_slot(other.m_sw_shader);
    std::shared_ptr<SHADER::Brdf> brdf = load_slot(other.m_sw_brdf);
    std::shared_ptr<SHADER::Shader> builtin = load_slot(other.m_builtin_shader);
    std::shared_ptr<SHADER::Shader> displace = load_slot(other.m_displace_shader);
    std::shared_ptr<SHADER::Brdf> builtin_brdf = load_slot(other.m_builtin_brdf);
    const bool failed = other.m_sw_shader_failed.load();
    // The source's slots were read before this lock and without the source's own, so two leaves
    // assigned to each other at once cannot wait for each other.
    std::lock_guard<std::mutex> hold(m_lock);
    std::atomic_store(&m_sw_shader, shader);
    std::atomic_store(&m_sw_brdf, brdf);
    std::atomic_store(&m_builtin_shader, builtin);
    std::atomic_store(&m_displace_shader, displace);
    std::atomic_store(&m_builtin_brdf, builtin_brdf);
    m_sw_shader_failed.store(failed);
    return *this;
}

Leaf_func::~Leaf_func()
{
    m_inputs.clear();
    m_outputs[0].clear();
    m_outputs[1].clear();
    // Letting go of a slot destroys its instance only when no copied leaf still shares it.
    m_builtin_brdf.reset();
    m_displace_shader.reset();
    m_builtin_shader.reset();
    m_sw_brdf.reset();
    m_sw_shader.reset();
}

const SERIAL::Serializable* Leaf_func::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_function);
    serializer->write(SERIAL::u32(m_next));
    serializer->write(SERIAL::u32(m_output_size));
    serializer->write(SERIAL::u32(m_input_size));
    // A leaf without a function ends after these four fields, and deserialize stops at the same
    // point.
    if (!m_function.is_valid())
        return this + 1;
    m_version.serialize(serializer);
    // The reader allocates m_input_size bytes and reads that many, so a block of another size
    // would shift everything after it.
    if (m_data && m_data->size() == m_input_size) {
        m_data->serialize(serializer);
    } else {
        // No block (or one of another size) goes as a block of zeros.
        Parameter_block zeros(m_input_size);
        zeros.serialize(serializer);
    }
    // The reader expects a simplified shader at this place in any case, so a missing one is
    // written as a default one.
    if (m_simplified)
        m_simplified->serialize(serializer);
    else
        SSHAD::Simplify_shader().serialize(serializer);
    write_map(serializer, m_inputs);
    write_map(serializer, m_outputs[DECLARED_NAMES]);
    write_map(serializer, m_outputs[INTERNAL_NAMES]);
    return this + 1;
}

SERIAL::Serializable* Leaf_func::deserialize(SERIAL::Deserializer* deserializer)
{
    *this = Leaf_func();
    deserializer->read(&m_function);
    deserializer->read(&m_next);
    deserializer->read(&m_output_size);
    deserializer->read(&m_input_size);
    if (!deserializer->is_valid() || !m_function.is_valid())
        return this + 1;
    m_version.deserialize(deserializer);
    // Tested before the allocation, because a damaged 32-bit size could ask for up to 4 GB. The
    // size goes back to 0 to agree with the leaf having no block.
    if (!deserializer->can_read(m_input_size)) {
        deserializer->fail("function leaf block of %u bytes is longer than the input",
                           unsigned(m_input_size));
        m_input_size = 0;
        return this + 1;
    }
    auto block = std::make_shared<Parameter_block>(m_input_size);
    if (!block->deserialize(deserializer))
        return this + 1;
    // The block is handed to the leaf after it was read in full; on failure it is destroyed along
    // with the values it had taken.
    m_data = block;
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    simplified->deserialize(deserializer);
    m_simplified = simplified;
    // Entries are checked against the size of the block they describe, so both sizes have to be
    // read before the maps.
    read_map(deserializer, &m_inputs, m_input_size);
    read_map(deserializer, &m_outputs[DECLARED_NAMES], m_output_size);
    read_map(deserializer, &m_outputs[INTERNAL_NAMES], m_output_size);
    // The result and transparency entries are not in the stream; they are found again from the
    // maps.
    cache_special_outputs();
    return this + 1;
}

void Leaf_func::init(DB::Transaction* transaction)
{
    if (!m_function.is_valid())
        return;
    Shader_db_link* link = get_shader_db_link();
    SOFTSHAD::Softshader_module* soft = softshader_module();
    SHADERDB::IShader_db* db = soft ? soft->get_shaderdb() : nullptr;
    std::string shader;
    if (link) {
        shader = link->get_name_from_shader(db, m_function);
        // An empty name means the link has none for this function yet, so the instance is loaded
        // and the question put again. If it is still empty, the internal names stay equal to the
        // declared ones.
        if (shader.empty()) {
            link->load_shader_instance(db, m_function, transaction);
            shader = link->get_name_from_shader(db, m_function);
        }
    }
    std::vector<std::string> declared;
    std::vector<Param_info> infos;
    // The top-level walk gives offsets in the same aligned layout that make_function_leaf measures
    // for m_output_size. Unnamed outputs get no entry but still push back the ones after them.
    for (Type_value_iterator it = begin_output(transaction, true),
                             end = end_output(transaction, true);
         it != end; ++it) {
        if (it->get_name().empty())
            continue;
        declared.push_back(link ? link->fix_shadername(it->get_name()) : it->get_name());
        infos.emplace_back(std::int32_t(it.get_offset()), it->get_code());
    }
    std::vector<std::string> internal = declared;
    if (link && !shader.empty()) {
        std::vector<std::string> mapped = link->get_internal_names(db, shader, declared);
        // Names and infos are paired by index, so a mapping of another length is ignored as a
        // whole.
        if (mapped.size() == declared.size())
            internal = std::move(mapped);
    }
    // Both names of an output lead to the same offset and type. If two outputs share an id, the
    // later one wins.
    for (std::size_t i = 0; i < declared.size(); ++i) {
        m_outputs[DECLARED_NAMES][id_of(declared[i].c_str())] = infos[i];
        m_outputs[INTERNAL_NAMES][id_of(internal[i].c_str())] = infos[i];
    }
    cache_special_outputs();
}

void Leaf_func::cache_special_outputs()
{
    // A name that is not found leaves its entry untouched, so this relies on a leaf that was reset
    // before, as deserialize and make_function_leaf do.
    const std::int32_t result = id_of(SHADER::get_result_string());
    const std::int32_t transparency = id_of(SHADER::get_transparency_string());
    for (int scope = 0; scope < 2; ++scope) {
        auto r = m_outputs[scope].find(result);
        if (r != m_outputs[scope].end())
            m_result_output[scope] = r->second;
        auto t = m_outputs[scope].find(transparency);
        if (t != m_outputs[scope].end())
            m_transparency_output[scope] = t->second;
    }
}

const Leaf_func::Param_info* Leaf_func::get_info_for_in_parameter(const char* name) const
{
    auto it = m_inputs.find(id_of(name));
    return it == m_inputs.end() ? nullptr : &it->second;
}

std::int32_t Leaf_func::get_offset_for_in_parameter(const char* name) const
{
    const Param_info* info = get_info_for_in_parameter(name);
    // Offsets start at 0, which leaves -1 free to mean that there is no such input.
    return info ? info->first : -1;
}

const Leaf_func::Param_info* Leaf_func::get_info_for_out_parameter(const char* name,
                                                                   Param_name_scope scope) const
{
    const int s = scope == DECLARED_NAMES ? 1 : 0;
    // Compared by address, not by text: a caller that passes the very pointer from
    // get_result_string skips the hashing. The same text at another address is looked up in the
    // map below.
    if (name == SHADER::get_result_string())
        return m_result_output[s].first < 0 ? nullptr : &m_result_output[s];
    if (name == SHADER::get_transparency_string())
        return m_transparency_output[s].first < 0 ? nullptr : &m_transparency_output[s];
    auto it = m_outputs[s].find(id_of(name));
    return it == m_outputs[s].end() ? nullptr : &it->second;
}

std::int32_t Leaf_func::get_offset_for_out_parameter(const char* name, Param_name_scope scope) const
{
    const int s = scope == DECLARED_NAMES ? 1 : 0;
    // Returned as stored; a negative offset means that the leaf has no such output.
    if (name == SHADER::get_result_string())
        return m_result_output[s].first;
    if (name == SHADER::get_transparency_string())
        return m_transparency_output[s].first;
    const Param_info* info = get_info_for_out_parameter(name, scope);
    return info ? info->first : -1;
}

bool Leaf_func::get_output(const char* name, bool declared, std::int32_t* offset, ATTR::Type_code* type) const
{
    // A null name counts as not found. When the result is false, neither offset nor type is
    // written.
    const Param_info* info = name ? get_info_for_out_parameter(name, declared ? DECLARED_NAMES : INTERNAL_NAMES) : nullptr;
    if (!info)
        return false;
    *offset = info->first;
    *type = info->second;
    return true;
}

Type_value_iterator Leaf_func::iterator(DB::Transaction* transaction,
                                        Type_value_iterator::Position position,
                                        Type_value_iterator::Site site, bool top_level) const
{
    DB::Tag declaration;
    // Anything but a function leaves the tag invalid, and the iterator built from it is empty.
    if (m_function.is_valid() && transaction &&
        transaction->get_class_id(m_function) == FUNCTION::Function::CLASS_ID) {
        // The function is held just long enough to read the declaration's tag; the iterator pins
        // the declaration itself.
        DB::Access<FUNCTION::Function> function(m_function, transaction);
        if (function.get_ptr() && !function.is_empty_stand_in())
            declaration = function->get_decl();
    }
    // The block holds input values alone, so an output walk gets a null block and yields types and
    // offsets.
    char* block = m_data && site == Type_value_iterator::INPUTS ? m_data->data() : nullptr;
    return Type_value_iterator(declaration, transaction, position, block,
                               top_level ? Type_value_iterator::TOP_LEVEL
                                         : Type_value_iterator::NESTED,
                               site);
}

Type_value_iterator Leaf_func::begin_input(DB::Transaction* transaction, bool top_level) const
{
    // Begin and end must be asked for with the same top_level. Each call opens the function and
    // its declaration again, so loops fetch the end once and keep it.
    return iterator(transaction, Type_value_iterator::BEGIN, Type_value_iterator::INPUTS, top_level);
}

Type_value_iterator Leaf_func::end_input(DB::Transaction* transaction, bool top_level) const
{
    return iterator(transaction, Type_value_iterator::END, Type_value_iterator::INPUTS, top_level);
}

Type_value_iterator Leaf_func::begin_output(DB::Transaction* transaction, bool top_level) const
{
    return iterator(transaction, Type_value_iterator::BEGIN, Type_value_iterator::OUTPUTS, top_level);
}

Type_value_iterator Leaf_func::end_output(DB::Transaction* transaction, bool top_level) const
{
    return iterator(transaction, Type_value_iterator::END, Type_value_iterator::OUTPUTS, top_level);
}

bool Leaf_func::cache_sw_shaders(DB::Transaction* transaction)
{
    // Held during the whole creation, so threads asking at once do not build two instances: those
    // that waited find the slot filled by the test below.
    std::lock_guard<std::mutex> hold(m_lock);
    if ((load_slot(m_sw_shader) || load_slot(m_sw_brdf)) && !m_sw_shader_failed.load())
        return true;
    SOFTSHAD::Softshader_module* module = softshader_module();
    SOFTSHAD::Software_shader* shader = nullptr;
    if (module && transaction && m_function.is_valid() &&
        transaction->get_class_id(m_function) == FUNCTION::Function::CLASS_ID)
        shader = module->create_shader(transaction, m_function);
    if (!shader)
        return false;
    // The block answers the shader's lookups from this leaf and lives until this function returns.
    // Its name map is filled before an instance is made, because get_field consults that map
    // first.
    Leaf_data_block block(this);
    {
        DB::Access<FUNCTION::Function> function(m_function, transaction);
        // A function made from a material has its parameter map filled from the material;
        // otherwise the function itself serves.
        const DB::Tag material = function.get_ptr() ? DB::Tag(function->get_material()) : DB::Tag();
        shader->fill_parameter_map(material.is_valid() ? material : m_function, transaction,
                                   &block.names());
    }
    // The kind that was made is stored and the other slot emptied, because get_sw_brdf_shader
    // takes a filled shader slot to mean that there is no BRDF.
    if (shader->is_brdf_shader()) {
        SHADER::Brdf* brdf = shader->new_brdf_instance(&block);
        std::atomic_store(&m_sw_brdf, brdf ? std::shared_ptr<SHADER::Brdf>(
                                                 brdf, Korvid_brdf_deleter(shader))
                                           : std::shared_ptr<SHADER::Brdf>());
        std::atomic_store(&m_sw_shader, std::shared_ptr<SHADER::Shader>());
        return brdf != nullptr;
    }
    SHADER::Shader* instance = shader->new_shader_instance(&block);
    std::atomic_store(&m_sw_shader, instance ? std::shared_ptr<SHADER::Shader>(
                                                   instance, Korvid_shader_deleter())
                                             : std::shared_ptr<SHADER::Shader>());
    std::atomic_store(&m_sw_brdf, std::shared_ptr<SHADER::Brdf>());
    return instance != nullptr;
}

void Leaf_func::ensure_sw_shaders(DB::Transaction* transaction)
{
    // This test needs no lock. A recorded failure counts as an answer, so a shader that cannot be
    // made is not tried again on each request.
    if (load_slot(m_sw_shader) || load_slot(m_sw_brdf) || m_sw_shader_failed.load())
        return;
    // cache_sw_shaders takes m_lock itself and std::mutex is not recursive, so the lock below may
    // be taken only after it has returned.
    const bool made = cache_sw_shaders(transaction);
    // Written under the lock, so that a thread that finds the flag also finds the slots the
    // failed attempt left.
    std::lock_guard<std::mutex> hold(m_lock);
    // Another thread may have filled a slot between the attempt and this lock; looking again keeps
    // its success from being recorded as a failure.
    if (!made && !load_slot(m_sw_shader) && !load_slot(m_sw_brdf))
        m_sw_shader_failed.store(true);
}

SHADER::Shader* Leaf_func::get_sw_shader(DB::Transaction* transaction)
{
    ensure_sw_shaders(transaction);
    // The pointer is borrowed: the slots of this leaf and its copies keep the instance alive, not
    // the caller. Null means that the shader is a BRDF or could not be made.
    return load_slot(m_sw_shader).get();
}

SHADER::Brdf* Leaf_func::get_sw_brdf_shader(DB::Transaction* transaction)
{
    if (load_slot(m_sw_shader))
        return nullptr;
    ensure_sw_shaders(transaction);
    return load_slot(m_sw_brdf).get();
}

bool Leaf_func::is_brdf(DB::Transaction* transaction)
{
    // May create the instance to find out. A failed attempt gives false as well.
    ensure_sw_shaders(transaction);
    return load_slot(m_sw_brdf) != nullptr;
}

namespace {

// Test the slot, lock, test again, make, store.
template <class T, class Make, class Deleter>
T* builtin_slot(std::shared_ptr<T>& slot, std::mutex& lock, Make make, Deleter deleter)
{
    if (T* made = std::atomic_load(&slot).get())
        return made;
    std::lock_guard<std::mutex> hold(lock);
    // The instance may have been made while this thread waited. make runs with the lock held and
    // the leaf's slots share that one lock, so it must not call a getter that locks the same leaf.
    if (T* made = std::atomic_load(&slot).get())
        return made;
    T* made = make();
    // A null result is not stored, so the next call tries again, unlike the software slots, which
    // remember a failure.
    if (made)
        std::atomic_store(&slot, std::shared_ptr<T>(made, deleter));
    return made;
}

} // namespace

SHADER::Shader* Leaf_func::get_sw_builtin_shader(DB::Transaction* transaction, int surface_type)
{
    (void)transaction;
    // Needs both the factory and m_simplified; with either missing the slot stays empty and the
    // result is null.
    return builtin_slot(m_builtin_shader, m_lock, [&]() -> SHADER::Shader* {
        const Builtin_shader_factories* f = s_builtin_factories.load();
        return f && f->surface && m_simplified ? f->surface(surface_type, m_simplified.get()) : nullptr;
    }, Release_shader());
}

SHADER::Shader* Leaf_func::get_displace_builtin_shader(DB::Transaction* transaction)
{
    (void)transaction;
    return builtin_slot(m_displace_shader, m_lock, [&]() -> SHADER::Shader* {
        const Builtin_shader_factories* f = s_builtin_factories.load();
        return f && f->displace && m_simplified ? f->displace(m_simplified.get()) : nullptr;
    }, Release_shader());
}

SHADER::Brdf* Leaf_func::get_sw_builtin_brdf(DB::Transaction* transaction)
{
    (void)transaction;
    return builtin_slot(m_builtin_brdf, m_lock, [&]() -> SHADER::Brdf* {
        const Builtin_shader_factories* f = s_builtin_factories.load();
        return f && f->brdf && m_simplified ? f->brdf(m_simplified.get()) : nullptr;
    }, [](SHADER::Brdf* brdf) { delete brdf; });
}

// ---- Leaf_data_block

const void* Leaf_data_block::get_field(const char* name) const
{
    const char* looked_up = name;
    if (name) {
        // A shader may ask by another name than the one the leaf's map was built with. Names
        // without a mapping are looked up as given.
        auto mapped = m_names.find(name);
        if (mapped != m_names.end())
            looked_up = mapped->second.c_str();
    }
    const std::int32_t offset = m_leaf ? m_leaf->get_offset_for_in_parameter(looked_up) : -1;
    const Parameter_block* block = m_leaf ? m_leaf->m_data.get() : nullptr;
    // This also catches an input at the very end of the block whose whole value is attached: its
    // entry takes no room and points just past the last byte, for example offset 32 in a block of
    // 32.
    if (offset < 0 || !block || std::size_t(offset) >= block->size()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRAV, LOG::ILogger::PLUG, 50,
                                  "Invalid parameter access of software shader, unknown parameter "
                                  "'%s'.",
                                  name ? name : "");
        // A later lookup that succeeds does not clear the flag.
        m_error = true;
        return nullptr;
    }
    return block->data() + offset;
}

void* Leaf_data_block::get_field(const char* name)
{
    // Both forms share one lookup and one error flag. Writing through the result changes the block
    // that copies of the leaf share.
    return const_cast<void*>(static_cast<const Leaf_data_block*>(this)->get_field(name));
}

} // namespace TRAVERSE
} // namespace QV

// ---------------------------------------------------------------------------------------------
// Shader-graph values

namespace QV {
namespace TRAVERSE {

namespace {

// Code, array size and members: what decides how a value is laid out and walked.
bool same_layout(const ATTR::Type& a, const ATTR::Type& b)
{
    // Works on copies, because siblings, const and the flag are stripped first: they do not change
    // where the bytes of this value lie, yet could make equal layouts compare as different.
    ATTR::Type x(a), y(b);
    x.clear_next();
    y.clear_next();
    x.set_const(false);
    y.set_const(false);
    x.set_flag(false);
    y.set_flag(false);
    return x == y && x.sizeof_all() == y.sizeof_all();
}

// The offset counts from the start of its node; collect_shader_graph_values adds the node's base.
// source points into a database element, and null means the value is left at zero.
struct Placed_value {
    std::uint32_t offset;
    ATTR::Type type;
    const char* source;
};

// One graph node's share: its values laid out with the top-level rules, attached ones left out.
struct Node_data {
    std::uint64_t len = 0;
    std::vector<Placed_value> values;
    Leaf_func::Param_map offsets;
    // Keeps the elements the sources point into.
    DB::Access_base element;
    // Defaults are read out of the declaration, so it needs a pin of its own until the values are
    // in the block.
    DB::Access_base declaration;

    void collect(DB::Tag node, DB::Transaction* transaction, const std::string& prefix,
                 Shader_db_link* link)
    {
        // An element that cannot be read, or is of neither class below, adds nothing: len stays 0
        // and no entries are made.
        const DB::Element_base* e = element.set_access(node, transaction, 0);
        if (!e || element.is_empty_stand_in())
            return;
        DB::Tag decl;
        const ATTR::Attribute_set* values = nullptr;
        if (e->get_class_id() == MATERIAL::Material::CLASS_ID) {
            const auto* material = static_cast<const MATERIAL::Material*>(e);
            decl = material->get_decl();
            values = &material->get_input();
        } else if (e->get_class_id() == FUNCTION::Function::CLASS_ID) {
            const auto* function = static_cast<const FUNCTION::Function*>(e);
            decl = function->get_decl();
            values = &function->get_input();
        } else {
            return;
        }
        const ATTR::Attribute_set* declared = nullptr;
        if (decl.is_valid()) {
            const DB::Element_base* d = declaration.set_access(decl, transaction, 0);
            if (d && !declaration.is_empty_stand_in()) {
                if (d->get_class_id() == FUNCDECL::Function_decl::CLASS_ID)
                    declared = &static_cast<const FUNCDECL::Function_decl*>(d)->get_input();
                else if (d->get_class_id() == MATERIAL::Material_decl::CLASS_ID)
                    declared = &static_cast<const MATERIAL::Material_decl*>(d)->get_input();
            }
        }
        // A running offset of its own instead of the iterator's, because an attached input takes
        // no room here while the iterator would count it.
        std::uint64_t offset = 0;
        const Type_value_iterator end(decl, transaction, Type_value_iterator::END, nullptr,
                                      Type_value_iterator::TOP_LEVEL, Type_value_iterator::INPUTS);
        for (Type_value_iterator it(decl, transaction, Type_value_iterator::BEGIN, nullptr,
                                    Type_value_iterator::TOP_LEVEL, Type_value_iterator::INPUTS);
             it != end; ++it) {
            const ATTR::Type& type = *it;
            const std::string& name = type.get_name();
            if (name.empty())
                continue;
            const std::string joined =
                link ? link->make_parameter_name(prefix, name) : prefix + name;
            const ATTR::Attribute* attribute = values->lookup(name.c_str());
            if (!attribute && declared)
                attribute = declared->lookup(name.c_str());
            // A single attachment without a member name replaces the whole value. With a member
            // named, or with several attachments, the value keeps its room in the block.
            if (attribute && attribute->get_attachments().size() == 1) {
                const char* member = attribute->get_attachments()[0].get_name();
                if (!member || !*member) {
                    // The whole value comes from another shader: no room, and its entry says
                    // where the next input begins.
                    offsets[id_of(joined.c_str())] =
                        Leaf_func::Param_info(std::int32_t(offset), type.get_code());
                    continue;
                }
            }
            const std::uint64_t alignment = std::max<std::uint64_t>(type.align_all(), 1);
            // With offset 20, alignment 16 and size 24, the value sits at 32 and the next offset
            // is 32 + 32 = 64.
            const std::uint64_t position = ATTR::layout::align_up(offset, alignment);
            offsets[id_of(joined.c_str())] =
                Leaf_func::Param_info(std::int32_t(position), type.get_code());
            const char* source = nullptr;
            // The bytes are taken over without conversion, so the source must be laid out like the
            // declared type. Without a match source stays null, yet the value keeps its place.
            if (attribute && same_layout(attribute->get_type(), type))
                source = attribute->get_values(0);
            else if (declared) {
                // An instance value of another type is not read: the declared default is.
                const ATTR::Attribute* fallback = declared->lookup(name.c_str());
                if (fallback && same_layout(fallback->get_type(), type))
                    source = fallback->get_values(0);
            }
            ATTR::Type node_type(type);
            node_type.clear_next();
            values_push(std::uint32_t(position), node_type, source);
            offset = position + ATTR::layout::align_up(type.sizeof_all(), alignment);
        }
        len = offset;
    }

    void values_push(std::uint32_t offset, const ATTR::Type& type, const char* source)
    {
        values.push_back(Placed_value{offset, type, source});
    }
};

// The most bytes one leaf's block may take; a declaration past it is no shader anyone runs.
const std::uint64_t MAX_BLOCK = std::uint64_t(1) << 30;

} // namespace

void collect_shader_graph_values(Leaf_func* leaf, DB::Transaction* transaction)
{
    Shader_db_link* link = get_shader_db_link();
    DB::Tag root = leaf->m_function;
    bool graph = false;
    if (root.is_valid() && transaction->get_class_id(root) == FUNCTION::Function::CLASS_ID) {
        DB::Access<FUNCTION::Function> function(root, transaction);
        // A function made from a material is walked as that material's graph, so the root moves to
        // the material.
        if (function.get_ptr() && !function.is_empty_stand_in() &&
            function->get_material().is_valid()) {
            root = function->get_material();
            graph = true;
        }
    }
    if (!graph && link && root.is_valid())
        graph = link->is_shadergraph(root, transaction);
    std::vector<DB::Tag> nodes;
    if (graph && link)
        nodes = link->shadergraph_nodes(root, transaction);
    // With no graph or no link the root is the single node, and its names get no prefix.
    if (nodes.empty())
        nodes.push_back(root);

    // The parts are kept until the block is filled, since their handles pin the elements that the
    // value sources point into.
    std::vector<std::unique_ptr<Node_data>> parts;
    std::vector<std::uint64_t> bases;
    std::uint64_t total = 0;
    for (DB::Tag node : nodes) {
        std::unique_ptr<Node_data> part(new Node_data);
        const std::string prefix =
            graph && link ? link->get_shader_name_prefix(transaction, node) : std::string();
        part->collect(node, transaction, prefix, link);
        // Each node starts at a multiple of 8: parts of 12 and 20 bytes get the bases 0 and 16,
        // and the total is 36.
        total = ATTR::layout::align_up(total, 8);
        bases.push_back(total);
        total += part->len;
        parts.push_back(std::move(part));
        if (total > MAX_BLOCK)
            break;
    }
    leaf->m_inputs.clear();
    // The limit of 1 << 30 keeps every offset within a signed 32-bit value. Past it the leaf gets
    // no inputs and a block of 0 bytes, so lookups fail instead of reading a layout that was cut
    // short.
    if (total > MAX_BLOCK) {
        leaf->m_input_size = 0;
        leaf->m_data = std::make_shared<Parameter_block>(0);
        return;
    }
    auto block = std::make_shared<Parameter_block>(std::size_t(total));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::uint32_t base = std::uint32_t(bases[i]);
        // Offsets move from node to block: an entry at 8 in a part with base 16 becomes 24. If two
        // nodes yield the same id, the later one replaces the earlier.
        for (const auto& entry : parts[i]->offsets)
            leaf->m_inputs[entry.first] =
                Leaf_func::Param_info(std::int32_t(base + entry.second.first), entry.second.second);
        for (const Placed_value& value : parts[i]->values)
            if (value.source)
                block->copy_value(base + value.offset, value.type, value.source);
    }
    // Size and block are set together, because serialize sends the block's values only if its size
    // equals m_input_size.
    leaf->m_input_size = std::uint32_t(total);
    leaf->m_data = block;
}

bool make_function_leaf(Leaf_func* record, DB::Tag tag, DB::Transaction* transaction,
                        const SSHAD::IRule_evaluator* rules)
{
    *record = Leaf_func();
    // The record was reset before these tests, so a false result leaves an empty leaf, whatever it
    // held earlier.
    if (!tag.is_valid() || transaction->get_class_id(tag) != FUNCTION::Function::CLASS_ID)
        return false;
    DB::Access<FUNCTION::Function> function(tag, transaction);
    if (!function.get_ptr() || function.is_empty_stand_in() || !function->get_decl().is_valid())
        return false;
    record->m_version.set_next();
    // The walks and init below read the tag from the record, so it has to be set before them.
    record->m_function = tag;
    // The sizes cover the aligned layouts, which is what the offsets are checked against.
    std::uint64_t outputs = 0;
    {
        Type_value_iterator it = record->begin_output(transaction, true);
        const Type_value_iterator end = record->end_output(transaction, true);
        // The loop has no body: stepping to the end adds up the layout, and get_offset then gives
        // its length.
        for (; it != end; ++it) {
        }
        outputs = it.get_offset();
    }
    record->m_output_size = std::uint32_t(std::min<std::uint64_t>(outputs, MAX_BLOCK));
    record->init(transaction);
    // Without rules a default one is stored, because the built-in getters return null for an empty
    // slot when m_simplified is missing.
    record->m_simplified = rules ? std::make_shared<SSHAD::Simplify_shader>(
                                       rules, transaction, tag, function->get_input())
                                 : std::make_shared<SSHAD::Simplify_shader>();
    collect_shader_graph_values(record, transaction);
    return true;
}

} // namespace TRAVERSE
} // namespace QV
