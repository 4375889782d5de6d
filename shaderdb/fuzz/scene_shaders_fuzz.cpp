// Scene shader elements made from untrusted bytes loaded into a graph library: declarations
// compiled from Korvid source or packaged around instance trees (packaged graphs inside one
// another and inside themselves), instances and materials whose attachments come in any shape
// (cycles, wide diamonds, tag 0 targets, interface links, members, short material lists), and
// struct outputs as deep as the bytes say. Every load must end, leave its node state empty,
// and the change records of every element must be built. The Korvid source is compiled once,
// so that runs stay quick; its declarations count as loaded.
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_version.h"
#include "shaderdb/shaderdb_tree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_pos < m_size; }
    unsigned byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

const char* const SOURCE = "shader Fz_a { input: float x = 1.0; Color c = Color(1.0, 1.0, 1.0, 1.0);\n"
                           "  output: float result; void main() { result = x * c.r; } };\n"
                           "shader Fz_b { input: float x = 0.5; output: Color result;\n"
                           "  void main() { result = Color(x, x, x, 1.0); } };\n";

const char* const NAMES[] = {"x", "c", "result", "", "x.y", "missing"};

// A struct type as deep as the bytes say, built from the innermost member out.
QV::ATTR::Type struct_type(Reader& in)
{
    const unsigned depth = in.byte() % 40;
    QV::ATTR::Type type(QV::ATTR::TYPE_SCALAR, "leaf", 1 + in.byte() % 3);
    for (unsigned i = 0; i < depth; ++i) {
        QV::ATTR::Type outer(QV::ATTR::TYPE_STRUCT, NAMES[in.byte() % 6]);
        outer.set_child(type);
        type = outer;
    }
    return type;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static bool started = (LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    static SYSTEM::Access_module<SHADERDB::Shaderdb_module> module;
    if (!module.get())
        return 0;
    Reader in(data, size);
    const unsigned count = 1 + in.byte() % 24;
    const unsigned ambrels = in.byte() % 4;
    const unsigned materials = in.byte() % 3;
    SHADERDB::Graph_library_manager manager(module.get());
    if (!manager.get_library())
        return 0;
    DB::TESTING::Map_transaction t;

    auto* source = new FUNCSOURCE::Function_source_code;
    source->set_source_code(SOURCE);
    source->set_source_type(".kvd");
    const DB::Tag source_tag = t.store(source);
    std::vector<DB::Tag> decls;
    // The source is compiled once; each input's manager takes its classes as loaded.
    static SHADERDB::Interface_ptr<VSDK::ICompilation_unit> unit;
    {
        SHADERDB::Vesk_block block;
        if (!unit && SHADERDB::get_vesk_access().get_compiler())
            unit.reset(SHADERDB::get_vesk_access().get_compiler()->compile_string(SOURCE, nullptr, nullptr));
        if (!unit)
            return 0;
        manager.merge_graph_library(SHADERDB::library_from_compilation_unit(unit.get(), std::string()));
    }
    for (const char* name : {"Fz_a", "Fz_b"}) {
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name(name);
        decl->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(source_tag));
        decl->add_input(new ATTR::Attribute(ATTR::TYPE_SCALAR, "x"));
        if (in.byte() & 1)
            decl->add_output(new ATTR::Attribute(1, struct_type(in)));
        else
            decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "result"));
        decls.push_back(t.store(decl, name));
        manager.insert_tag_name(decls.back(), name);
    }
    std::vector<DB::Tag> tags;
    for (unsigned i = 0; i < count + ambrels + materials; ++i)
        tags.push_back(t.reserve_tag());
    auto any_tag = [&](unsigned b) { return b == 255 ? DB::Tag() : tags[b % tags.size()]; };

    std::vector<FUNCTION::Function*> functions;
    for (unsigned i = 0; i < count; ++i) {
        // An instance of a compiled declaration or of one of the packaged graphs.
        const unsigned pick = in.byte();
        const DB::Tag decl = ambrels && (pick & 1) ? tags[count + pick / 2 % ambrels] : decls[pick / 2 % 2];
        functions.push_back(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl)));
    }
    std::vector<MATERIAL::Material*> material_elements;
    for (unsigned i = 0; i < materials; ++i)
        material_elements.push_back(new MATERIAL::Material);
    // Each record: owner, target, parameter name, output name, flags.
    while (in.more()) {
        const unsigned owner = in.byte() % (count + materials);
        const DB::Tag target = any_tag(in.byte());
        const char* name = NAMES[in.byte() % 6];
        const char* output = NAMES[in.byte() % 6];
        const unsigned flags = in.byte();
        ATTR::Attribute_set& set =
            owner < count ? functions[owner]->get_input() : material_elements[owner - count]->get_input();
        ATTR::Attribute* attribute = const_cast<ATTR::Attribute*>(set.lookup(name));
        if (!attribute) {
            set.attach(ATTR::Attribute_ptr(flags & 16 ? new ATTR::Attribute(2, struct_type(in))
                                                      : new ATTR::Attribute(ATTR::TYPE_SCALAR, name)));
            attribute = const_cast<ATTR::Attribute*>(set.lookup(name));
        }
        if (attribute)
            attribute->add_attachment(ATTR::Attachment((flags & 2) ? "y" : nullptr, target, output, flags & 1));
    }
    for (unsigned i = 0; i < count; ++i)
        t.store(tags[i], functions[i], i % 2 ? nullptr : "f");
    for (unsigned i = 0; i < ambrels; ++i) {
        auto* decl = new FUNCDECL::Function_decl;
        decl->set_name("Amb");
        decl->set_ambr_root(DB::Typed_tag<FUNCTION::Function>(any_tag(in.byte())));
        decl->add_input(new ATTR::Attribute(ATTR::TYPE_SCALAR, "x"));
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "out"));
        t.store(tags[count + i], decl, i % 2 ? "Amb" : nullptr);
    }
    for (unsigned i = 0; i < materials; ++i)
        t.store(tags[count + ambrels + i], material_elements[i], "m");

    {
        SHADERDB::Vesk_block block;
        SHADERDB::Shader_tree_helper_imp helper(manager, false, module->get_temp_path_prefix());
        for (DB::Tag tag : tags) {
            helper.load_shader_tree(DB::Typed_tag<FUNCTION::Function>(tag), &t);
            helper.load_func_decl(DB::Typed_tag<FUNCDECL::Function_decl>(tag), &t);
            if (!helper.get_node_state().empty())
                __builtin_trap(); // every load ends what it started
        }
        for (unsigned i = 0; i < materials; ++i) {
            const DB::Tag material = tags[count + ambrels + i];
            SHADERDB::Interface_ptr<VSDK::IGraph_node_class> node_class(manager.get_library()->get_class("Fz_a"));
            SHADERDB::Interface_ptr<VSDK::IGraph_node> node(
                node_class ? manager.get_library()->create_node(node_class.get(),
                                                                SHADERDB::get_shader_inst_name(&t, material).c_str())
                           : nullptr);
            helper.load_material_tree(node.get(), DB::Typed_tag<MATERIAL::Material>(material), &t);
        }
    }
    for (DB::Tag tag : tags)
        (void)SHADERDB::Shader_tags_version(tag, &t).get_info();
    return 0;
}
