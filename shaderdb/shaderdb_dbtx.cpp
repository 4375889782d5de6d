/*
 * Stores shader sources and class declarations as elements of a database transaction and hands
 * back their tags. A packaged graph takes two rounds, because declaration and component functions
 * refer to each other: the declaration is stored first to get its tag, then it is opened for
 * editing while each function is stored and entered in its slot. Parameters become attributes on
 * the way, and those without an attribute form are left out. Without a transaction nothing is
 * stored.
 */
#include "shaderdb/shaderdb_dbtx.h"

#include "base/disk/disk.h"
#include "base/path/spath/search_path_context.h"
#include "db/core/access.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_detail.h"
#include "shaderdb/shaderdb_log.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <list>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

using VSDK::IAmbrel_node_class;
using VSDK::IGraph_node_class;
using VSDK::IParameter_iterator;

Tag store_source_in_db(const char* name, const char* source, DB::Transaction* transaction, Tag context,
                       const char* source_type)
{
    if (!transaction)
        return Tag();
    // Created only after the transaction test, so no element is allocated that no store would
    // take.
    auto* element = new FUNCSOURCE::Function_source_code;
    element->set_source_code(source);
    element->set_source_type(source_type);
    element->set_context(context);
    return transaction->store(element, name, Tag(), 0, 255);
}

Tag store_source_in_db(const char* file, DB::Transaction* transaction, Tag context, const char* source_type)
{
    std::string found;
    if (file && *file) {
        std::vector<std::string> directories;
        SYSTEM::Module_registration_entry* entry = SYSTEM::Module_registration_entry::find("SPATH");
        // The search path module is used only once it is registered and initialised. Until then
        // the directory list stays empty and the file is looked for without it.
        if (entry && entry->get_status() == SYSTEM::INITIALIZED) {
            SYSTEM::Access_module<SEARCH_PATH::Search_path_module> search;
            if (search.get())
                search->get_current_dirs(transaction, context, directories);
        }
        found = DISK::find_file_on_paths(file, std::list<std::string>(directories.begin(), directories.end()));
    }
    std::string text;
    // The element gets the name the caller passed, not the path at which the file was found.
    if (!found.empty() && DISK::read_file_to_string(found, text))
        return store_source_in_db(file, text.c_str(), transaction, context, source_type);
    QV_SHDB_WARNING(2, "Unable to open source file: %s", file ? file : "<invalid_name>");
    return Tag();
}

void update_fdecl_source_code_tag(Tag source, DB::Transaction* transaction, Tag declaration)
{
    // Only a function declaration is edited: any other element keeps its version.
    if (!transaction || !declaration.is_valid() ||
        transaction->get_class_id(declaration) != FUNCDECL::Function_decl::CLASS_ID)
        return;
    DB::Edit<FUNCDECL::Function_decl> edit(declaration, transaction, DB::JOURNAL_ALL);
    if (FUNCDECL::Function_decl* decl = edit.get_ptr())
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source));
}

namespace {
// Calls f once per parameter of the given kind with a newly made attribute. That is null when the
// parameter's type has no attribute form, which is why the callers test it before adding it to a
// declaration.
template <class F>
void for_each_parameter(IGraph_node_class* node_class, int type, F f)
{
    Interface_ptr<IParameter_iterator> it(node_class->get_parameters(type));
    if (!it)
        return;
    for (it->to_first(); !it->at_end(); it->to_next(1))
        f(DETAIL::iparameter_iter_to_attribute(it.get()));
}
} // namespace

Tag store_graph_node_class_in_db(Tag source, DB::Transaction* transaction, IGraph_node_class* node_class)
{
    if (!node_class || !transaction)
        return Tag();
    const std::string name = node_class->get_class_name() ? node_class->get_class_name() : "";
    Interface_ptr<IAmbrel_node_class> ambrel(
        static_cast<IAmbrel_node_class*>(node_class->get_interface(IAmbrel_node_class::INTERFACE_ID)));
    // A class without the Ambrel interface, or one that is not a graph, is stored as a function
    // declaration below.
    if (ambrel && ambrel->is_graph()) {
        auto* decl = new MATERIAL::Material_decl;
        decl->set_name(name);
        for_each_parameter(node_class, IGraph_node_class::INPUTS, [decl](ATTR::Attribute* a) {
            if (a)
                decl->add_input(a);
        });
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source));
        const Tag tag = transaction->store(decl, name.c_str(), Tag(), 0, 255);
        // Has to follow the store: each component function records the declaration's tag, and the
        // declaration is opened for editing by that tag.
        fill_material_shader_slots(tag, ambrel.get(), transaction);
        return tag;
    }
    auto* decl = new FUNCDECL::Function_decl;
    for_each_parameter(node_class, IGraph_node_class::INPUTS, [decl](ATTR::Attribute* a) {
        if (a)
            decl->add_input(a);
    });
    for_each_parameter(node_class, IGraph_node_class::OUTPUTS, [decl](ATTR::Attribute* a) {
        if (a)
            decl->add_output(a);
    });
    // Outputs whose type could not be converted were dropped above, so a class that does have
    // outputs can end up here as well. It is stored all the same.
    if (decl->get_output().get_attributes().empty())
        QV_SHDB_WARNING(53, "Shader class with no output: '%s'.", name.c_str());
    decl->set_name(name);
    decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source));
    return transaction->store(decl, name.c_str(), Tag(), 0, 255);
}

void fill_material_shader_slots(Tag material_decl, IAmbrel_node_class* node_class, DB::Transaction* transaction)
{
    if (!transaction || !node_class)
        return;
    DB::Edit<MATERIAL::Material_decl> edit(material_decl, transaction, DB::JOURNAL_ALL);
    MATERIAL::Material_decl* decl = edit.get_ptr();
    if (!decl)
        return;
    // Component functions are named after material and node: a node N inside the material wood is
    // stored as wood_N.
    const std::string prefix = decl->get_name() + "_";
    for (int i = 0; i < node_class->get_node_count(); ++i) {
        Interface_ptr<VSDK::IGraph_node> node(node_class->get_node(i));
        if (!node || !node->get_name())
            continue;
        const int type = MATERIAL::name_to_shader_type(node->get_name());
        // A negative type marks an inner node whose name is no material shader type; such nodes
        // get no function.
        if (type < 0)
            continue;
        Interface_ptr<IGraph_node_class> inner_class(node->get_class());
        const char* class_name = inner_class ? inner_class->get_class_name() : nullptr;
        // The declaration is found by the inner class's name, so it has to be stored before the
        // material. Without a class name the function is stored with an empty declaration tag.
        const Tag declaration = class_name ? transaction->name_to_tag(class_name) : Tag();
        auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration));
        function->set_material_decl(DB::Typed_tag<MATERIAL::Material_decl>(material_decl));
        const Tag function_tag = transaction->store(function, (prefix + node->get_name()).c_str(), Tag(), 0, 255);
        decl->set_shader_node(static_cast<MATERIAL::Shader_type>(type),
                              DB::Typed_tag<FUNCTION::Function>(function_tag));
    }
}

} // namespace SHADERDB
} // namespace QV
