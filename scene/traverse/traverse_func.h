// The layout of a function's parameter values in one contiguous block: a walk over the typed
// values of a function or material declaration that gives each value's offset in the block.
// The traversal lays a function leaf's input block out with it, and the software shaders read
// the block at the same offsets.
//
//   for (Type_value_iterator it(decl, t, Type_value_iterator::BEGIN, block,
//                               Type_value_iterator::TOP_LEVEL, Type_value_iterator::INPUTS),
//            end(decl, t, Type_value_iterator::END, block, Type_value_iterator::TOP_LEVEL,
//                Type_value_iterator::INPUTS);
//        it != end; ++it)
//       copy(it->sizeof_all(), it.get_value());
#ifndef SCENE_TRAVERSE_TRAVERSE_FUNC_H
#define SCENE_TRAVERSE_TRAVERSE_FUNC_H

#include "base/attr/attribute_set.h"
#include "base/attr/type.h"
#include "db/core/access.h"
#include "db/core/element.h"
#include "db/pager/pager.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "scene/traverse/korvid_deleters.h"
#include "scene/traverse/traverse_version.h"
#include "softshader/runtime/shader_eval.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SHADERDB {
class IShader_db;
}
namespace SSHAD {
class Simplify_shader;
class IRule_evaluator;
} // namespace SSHAD
namespace TRAVERSE {

class Type_value_iterator {
public:
    enum Position { BEGIN = 0, END = 1 };
    // Top-level values only, or every nested member of structs and arrays.
    enum Traversal { TOP_LEVEL = 0, NESTED = 1 };
    enum Site { INPUTS = 0, OUTPUTS = 1 };

    // No block, offset 0, no declaration.
    Type_value_iterator() = default;
    // declaration names a function declaration or a material declaration (which has no
    // outputs); any other tag gives an empty walk. block may be null when only offsets are
    // wanted.
    Type_value_iterator(DB::Tag declaration, DB::Transaction* transaction, Position position,
                        char* block, Traversal traversal, Site site);
    Type_value_iterator(const Type_value_iterator& other);
    Type_value_iterator& operator=(const Type_value_iterator& other);

    // The current value's type; only before the end.
    const ATTR::Type& operator*() const { return *m_types; }
    const ATTR::Type* operator->() const { return m_types.operator->(); }
    // The running offset aligned for the current value.
    std::uint64_t get_offset() const;
    char* get_value() const { return m_block ? m_block + get_offset() : nullptr; }
    Type_value_iterator& operator++();
    Type_value_iterator operator++(int);
    // Blocks and positions; offsets play no part.
    bool operator==(const Type_value_iterator& other) const
    {
        return m_block == other.m_block && m_types == other.m_types;
    }
    bool operator!=(const Type_value_iterator& other) const { return !(*this == other); }

private:
    void start(Position position);

    char* m_block = nullptr;
    std::uint64_t m_offset = 0;
    Traversal m_traversal = TOP_LEVEL;
    Site m_site = INPUTS;
    DB::Access<FUNCDECL::Function_decl> m_function_decl;
    DB::Access<MATERIAL::Material_decl> m_material_decl;
    // The parameters walked; null for no declaration.
    const ATTR::Attribute_set* m_set = nullptr;
    mutable ATTR::Attribute_set_type_iterator m_types;
};

// What the traversal asks of the shader database, which stands above this folder: the shader
// database installs it when it starts (Shaderdb_module) and removes it when it stops. `db` is
// the database the software-shader module hands out; null means the installer's own.
class Shader_db_link {
public:
    virtual ~Shader_db_link() = default;
    // "" when the database knows no shader for the tag.
    virtual std::string get_name_from_shader(SHADERDB::IShader_db* db, DB::Tag tag) = 0;
    virtual bool load_shader_instance(SHADERDB::IShader_db* db, DB::Tag tag,
                                      DB::Transaction* transaction) = 0;
    // The internal name of each declared parameter name of the shader (the declared name
    // itself where the shader maps none), in the order given.
    virtual std::vector<std::string> get_internal_names(SHADERDB::IShader_db* db,
                                                        const std::string& shader,
                                                        const std::vector<std::string>& declared) = 0;
    // The name made legal for generated code.
    virtual std::string fix_shadername(const std::string& name) = 0;
    virtual bool is_shadergraph(DB::Tag tag, DB::Transaction* transaction) = 0;
    // The nodes of the graph headed by root, in the order the shader database walks them.
    virtual std::vector<DB::Tag> shadergraph_nodes(DB::Tag root, DB::Transaction* transaction) = 0;
    virtual std::string get_shader_name_prefix(DB::Transaction* transaction, DB::Tag tag) = 0;
    virtual std::string make_parameter_name(const std::string& prefix, const std::string& name) = 0;
};

// The software shading runtime's factories of the built-in shaders that run from a simplified
// shader instead of generated code; a null entry makes nothing. The runtime that holds them
// installs them; null removes them.
struct Builtin_shader_factories {
    SHADER::Shader* (*surface)(int surface_type, const SSHAD::Simplify_shader* simplified);
    SHADER::Shader* (*displace)(const SSHAD::Simplify_shader* simplified);
    SHADER::Brdf* (*brdf)(const SSHAD::Simplify_shader* simplified);
};
void set_builtin_shader_factories(const Builtin_shader_factories* factories);

// Null removes it. The link must outlive every traversal that runs while it is installed.
void set_shader_db_link(Shader_db_link* link);
Shader_db_link* get_shader_db_link();

// A function leaf's input values in one block. Values that point to storage of their own
// (texts, dynamic arrays, at any depth) are listed with their types: the block owns that
// storage, and the stream form carries it by value, so that a block survives swap files and
// other hosts.
class Parameter_block {
public:
    struct Owned_value {
        std::uint32_t offset;
        ATTR::Type type; // one node, without siblings
    };

    explicit Parameter_block(std::size_t size) : m_bytes(size, 0) {}
    Parameter_block(const Parameter_block&) = delete;
    Parameter_block& operator=(const Parameter_block&) = delete;
    ~Parameter_block();

    char* data() { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    const char* data() const { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    // Copies the value at source of type into the block at offset, its storage duplicated;
    // false, copying nothing, when it does not fit or would overlap a value owning storage.
    bool copy_value(std::uint32_t offset, const ATTR::Type& type, const char* source);
    const std::vector<Owned_value>& owned_values() const { return m_owned; }

    void serialize(SERIAL::Serializer* serializer) const;
    // Reads the form serialize writes for a block of `size` bytes; false (the reader failed)
    // for owned values outside the block, overlapping, or of types past the limits.
    bool deserialize(SERIAL::Deserializer* deserializer);

private:
    bool fits(std::uint32_t offset, std::size_t size) const;

    std::vector<char> m_bytes;
    std::vector<Owned_value> m_owned;
};

// The function leaf: what a renderer needs of one shader function of the scene without opening
// it again (its input values, where each input and output lies, its simplified form), and the
// software shaders made from it on first use. Records of one shader list are chained through
// m_next; index 0 of the function table names no function.
class Leaf_func : public DB::Element<Leaf_func, 0>, public SWSHADER::Output_layout {
public:
    // Offset in the block and type code.
    typedef std::pair<std::int32_t, ATTR::Type_code> Param_info;
    typedef std::map<std::int32_t, Param_info> Param_map;
    enum Param_name_scope { INTERNAL_NAMES = 0, DECLARED_NAMES = 1 };

    Leaf_func() = default;
    // Shared members are shared, maps copied; a copy has a lock of its own.
    Leaf_func(const Leaf_func& other);
    Leaf_func& operator=(const Leaf_func& other);
    ~Leaf_func() override;

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string get_class_name() const override { return "Leaf_func"; }
    Element_base* copy() const override { return new Leaf_func(*this); }
    void get_references(std::set<DB::Tag>* result) const override { (void)result; }

    // Fills the output maps from the declaration's outputs, keyed by declared names and by the
    // names the generated code uses, then the special outputs. Nothing for function 0.
    void init(DB::Transaction* transaction);
    void cache_special_outputs();

    const Param_info* get_info_for_in_parameter(const char* name) const;
    std::int32_t get_offset_for_in_parameter(const char* name) const;
    // The very pointers of SHADER::get_result_string and get_transparency_string answer from
    // the cached special outputs; other names are looked up by attribute id.
    const Param_info* get_info_for_out_parameter(const char* name, Param_name_scope scope) const;
    std::int32_t get_offset_for_out_parameter(const char* name, Param_name_scope scope) const;
    // The out-parameters as a shader run's output block sees them.
    bool get_output(const char* name, bool declared, std::int32_t* offset, ATTR::Type_code* type) const override;
    std::size_t get_output_size() const override { return m_output_size; }

    Type_value_iterator begin_input(DB::Transaction* transaction, bool top_level) const;
    Type_value_iterator end_input(DB::Transaction* transaction, bool top_level) const;
    Type_value_iterator begin_output(DB::Transaction* transaction, bool top_level) const;
    Type_value_iterator end_output(DB::Transaction* transaction, bool top_level) const;

    // Makes the software shader or BSDF of the function; true when one is present afterwards.
    bool cache_sw_shaders(DB::Transaction* transaction);
    // Null when the function is a BSDF or its shader cannot be made (tried once).
    SHADER::Shader* get_sw_shader(DB::Transaction* transaction);
    SHADER::Brdf* get_sw_brdf_shader(DB::Transaction* transaction);
    bool is_brdf(DB::Transaction* transaction);
    bool has_sw_shader_failed() const { return m_sw_shader_failed.load(); }
    // The built-in objects made from the simplified shader on first use; a later call with
    // another surface type returns the one made first. A factory that makes nothing leaves
    // the slot empty, and the next call tries again.
    SHADER::Shader* get_sw_builtin_shader(DB::Transaction* transaction, int surface_type);
    SHADER::Shader* get_displace_builtin_shader(DB::Transaction* transaction);
    SHADER::Brdf* get_sw_builtin_brdf(DB::Transaction* transaction);

    DB::Tag m_function;
    std::uint32_t m_next = 0;
    std::uint32_t m_output_size = 0;
    std::uint32_t m_input_size = 0;
    Leaf_func_version m_version;
    std::shared_ptr<Parameter_block> m_data;
    std::shared_ptr<SSHAD::Simplify_shader> m_simplified;
    Param_map m_inputs;
    Param_map m_outputs[2];
    Param_info m_result_output[2] = {{-1, ATTR::TYPE_ILLEGAL}, {-1, ATTR::TYPE_ILLEGAL}};
    Param_info m_transparency_output[2] = {{-1, ATTR::TYPE_ILLEGAL}, {-1, ATTR::TYPE_ILLEGAL}};

private:
    // Ends the creation step of the getters: runs it once unless a shader is present or it
    // failed before.
    void ensure_sw_shaders(DB::Transaction* transaction);
    Type_value_iterator iterator(DB::Transaction* transaction, Type_value_iterator::Position position,
                                 Type_value_iterator::Site site, bool top_level) const;

    // Guards the creation of the shader slots; readers load the slots atomically without it.
    std::mutex m_lock;
    std::shared_ptr<SHADER::Shader> m_sw_shader;
    std::shared_ptr<SHADER::Brdf> m_sw_brdf;
    std::shared_ptr<SHADER::Shader> m_builtin_shader;
    std::shared_ptr<SHADER::Shader> m_displace_shader;
    std::shared_ptr<SHADER::Brdf> m_builtin_brdf;
    std::atomic<bool> m_sw_shader_failed{false};
};

typedef PAGER::Set<Leaf_func, 1024, 0x5F536333u> Function_set; // '_Sc3'

// Fills the leaf's input block, its size and its input map from its function element: one
// node's values after the other for a shader graph (a function of a material, or one wired to
// others), each parameter under its node-prefixed name. Inputs attached as a whole to another
// shader take no room; each node's values start 8-aligned, so every value keeps its alignment.
void collect_shader_graph_values(Leaf_func* leaf, DB::Transaction* transaction);

// Makes the record anew for a function element with a declaration: a default record with a new
// version, the sizes, the output maps, the simplified form (by rules, when given) and the input
// block. False, the record left default, when the tag holds no such function.
bool make_function_leaf(Leaf_func* record, DB::Tag function, DB::Transaction* transaction,
                        const SSHAD::IRule_evaluator* rules);

} // namespace TRAVERSE
} // namespace QV

#endif
