/*
 * Answers the scene traversal's questions by passing them to a shader database or to the free
 * functions of this namespace. Questions about loaded shaders go through pick, which chooses the
 * database; those about names and graphs need none. The link keeps only a plain pointer to the
 * module, so the module must outlive it.
 */
#include "shaderdb/shaderdb_traverse_link.h"

#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

namespace QV {
namespace SHADERDB {

namespace {

class Traverse_link : public TRAVERSE::Shader_db_link {
public:
    explicit Traverse_link(Shaderdb_module* module) : m_module(module) {}

    std::string get_name_from_shader(IShader_db* db, DB::Tag tag) override
    {
        IShader_db* use = pick(db);
        return use ? use->get_name_from_shader(tag) : std::string();
    }
    bool load_shader_instance(IShader_db* db, DB::Tag tag, DB::Transaction* transaction) override
    {
        IShader_db* use = pick(db);
        return use && use->load_shader_instance(tag, transaction);
    }
    std::vector<std::string> get_internal_names(IShader_db* db, const std::string& shader,
                                                const std::vector<std::string>& declared) override
    {
        // Starting from the declared names keeps their count and order, and makes them the answer
        // when there is no database or no shader name.
        std::vector<std::string> out = declared;
        IShader_db* use = pick(db);
        if (!use || shader.empty())
            return out;
        Shader_parameter_mapping mapping;
        use->add_parameter_mapping(mapping, shader);
        for (std::size_t i = 0; i < declared.size(); ++i)
            out[i] = mapping.get_internal_name(shader, declared[i]);
        return out;
    }
    std::string fix_shadername(const std::string& name) override
    {
        std::string out = name;
        // The qualification is needed: inside this class the bare name would find the member
        // function and not the free one, which edits its argument in place.
        SHADERDB::fix_shadername(out);
        return out;
    }
    bool is_shadergraph(DB::Tag tag, DB::Transaction* transaction) override
    {
        return SHADERDB::is_shadergraph(tag, transaction);
    }
    std::vector<DB::Tag> shadergraph_nodes(DB::Tag root, DB::Transaction* transaction) override
    {
        std::vector<DB::Tag> nodes;
        // The tags are listed in the order in which the iterator visits the graph.
        for (Shadergraph_iterator it(root, transaction); !it.at_end(); it.next())
            nodes.push_back(it.get_tag());
        return nodes;
    }
    std::string get_shader_name_prefix(DB::Transaction* transaction, DB::Tag tag) override
    {
        return SHADERDB::get_shader_name_prefix(transaction, tag);
    }
    std::string make_parameter_name(const std::string& prefix, const std::string& name) override
    {
        return SHADERDB::make_parameter_name(prefix, name);
    }

private:
    // The module is only asked when no database is handed over, and its answer may be null, so
    // callers test the result.
    IShader_db* pick(IShader_db* db) { return db ? db : m_module->get_shaderdb(); }

    Shaderdb_module* m_module;
};

} // namespace

std::unique_ptr<TRAVERSE::Shader_db_link> create_traverse_link(Shaderdb_module* module)
{
    return std::unique_ptr<TRAVERSE::Shader_db_link>(new Traverse_link(module));
}

} // namespace SHADERDB
} // namespace QV
