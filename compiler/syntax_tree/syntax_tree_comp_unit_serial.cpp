// The unit's stored form (import names and the tree; the rest is computed again on reading),
// the precompiled-unit files, and the renaming of user names.
#include "base/disk/disk.h"
#include "base/log/log.h"
#include "compiler/bkvd/bin_file.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "shadergraph/model/kvd_node_class.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

namespace {

const char standard_import[] = "standard";

} // namespace

const SERIAL::Serializable* Compilation_unit::serialize(SERIAL::Serializer* serializer) const
{
    SERIAL::u32 count = 0;
    for (const Module_import_decl& import : m_imports)
        if (import.name != standard_import)
            ++count;
    serializer->write(count);
    for (const Module_import_decl& import : m_imports) {
        if (import.name == standard_import)
            continue;
        // The reader takes names up to its buffer size; longer ones are cut here so that the
        // file stays readable.
        const size_t length = std::min(std::strlen(import.name.c_str()), MAX_IMPORT_NAME);
        serializer->write(static_cast<SERIAL::u32>(length + 1));
        std::string name(import.name.c_str(), length);
        serializer->write(name.c_str(), length + 1);
    }
    serializer->write(static_cast<SERIAL::i32>(m_root ? 1 : 0));
    if (m_root)
        m_root->serialize(serializer);
    serializer->write(static_cast<SERIAL::u8>(m_type_definitions.get_count() & 0xFF));
    return this + 1;
}

SERIAL::Serializable* Compilation_unit::deserialize(SERIAL::Deserializer* deserializer)
{
    // One use for the whole read: the compiler that compiles the imports also runs the passes.
    const Compiler_call services = compiler();
    add_import_decl(standard_import, services.get_std_cunit());

    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // Every stored import takes at least its length and one byte.
    if (!deserializer->check_count(count, 5, "import list"))
        return this + 1;
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i) {
        SERIAL::u32 length = 0;
        deserializer->read(&length);
        if (!deserializer->is_valid())
            break;
        if (length == 0 || length > MAX_IMPORT_NAME + 1) {
            deserializer->fail("import name of %u bytes (at most %u allowed)", length,
                               static_cast<unsigned>(MAX_IMPORT_NAME + 1));
            break;
        }
        if (!deserializer->can_read(length)) {
            deserializer->fail("import name of %u bytes past the end of the input", length);
            break;
        }
        char buffer[MAX_IMPORT_NAME + 2];
        deserializer->read(buffer, length);
        if (!deserializer->is_valid())
            break;
        buffer[length] = '\0';
        const std::string name(buffer);
        std::vector<Compiler_error> errors;
        Compilation_unit* unit = services.get_compiled_module(name.c_str(), &errors, nullptr);
        if (unit && errors.empty()) {
            add_import_decl(name.c_str(), unit);
        } else {
            St_node where;
            log_error(Compiler_error(&where, Compiler_error::IMPORT_HAS_ERRORS,
                                     name.c_str(), static_cast<const char*>(nullptr)));
        }
    }
    if (!deserializer->is_valid())
        return this + 1;

    SERIAL::i32 present = 0;
    deserializer->read(&present);
    if (!deserializer->is_valid())
        return this + 1;
    if (m_root)
        m_root->delete_tree();
    m_root = nullptr;
    if (present != 0) {
        // A tree cut short or refused fails the reader itself.
        m_root = new St_node;
        m_root->deserialize(deserializer);
        if (m_root->get_sibling()) {
            // A unit's tree has one root. A holder makes the stray siblings its children so
            // that one deletion frees them all.
            St_node* holder = new St_node;
            holder->add_child(m_root);
            holder->delete_tree();
            m_root = nullptr;
            deserializer->fail("the stored syntax tree has more than one root");
        }
        if (!deserializer->is_valid())
            return this + 1;
        m_root->set_compilation_unit(this);
    }

    const bool use_new_semantic = services.use_new_semantic();
    Tree_traverser_prepass prepass(use_new_semantic, this, false);
    prepass.start_traverse();

    // Only the low byte of the writer's count is stored and no type data with it; the types
    // are those the prepass rebuilt from the tree.
    SERIAL::u8 type_count = 0;
    deserializer->read(&type_count);
    if (!deserializer->is_valid())
        return this + 1;

    if (use_new_semantic) {
        services.run_semantic_analyses(this);
    } else {
        Tree_traverser_semantic_pass pass(this);
        pass.start_traverse();
    }
    apply_dot_nd_rule();
    return this + 1;
}

// ---------------------------------------------------------------------------------------------
// Precompiled-unit files

void Compilation_unit::write_binary(const char* path)
{
    VSDK::check_global_vsdk_lock();
    const char* shown = path ? path : "";
    BKVD::Bin_file_serializer writer(path);
    if (!writer.write_header()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 5,
                                "failed to write header of %s", shown);
        return;
    }
    serialize(&writer);
    if (!writer.write_footer() && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 6, "failed to write footer of %s",
                            shown);
}

void Compilation_unit::read_binary(const char* path)
{
    VSDK::check_global_vsdk_lock();
    const char* shown = path ? path : "";
    std::string resolved = shown;
    if (!DISK::is_path_absolute(shown)) {
        resolved = compiler().find_shaderfile(shown);
        if (resolved.empty()) {
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::COMP, 7,
                                    "can not find path '%s'", shown);
            return;
        }
    }
    BKVD::Bin_file_deserializer reader(resolved.c_str(),
                                       mod_syntax_tree ? mod_syntax_tree->get_deserialization_manager()
                                                       : nullptr);
    if (!reader.read_header()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 3,
                                "failed to read header of %s", shown);
        return;
    }
    reader.read_body(this);
    if (reader.read_footer())
        return;
    if (LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 4, "failed to read footer of %s",
                            shown);
    // What a damaged file gave is not to be trusted: the unit keeps none of it.
    *this = Compilation_unit();
}

// ---------------------------------------------------------------------------------------------
// Renaming

void Compilation_unit::obfuscate()
{
    VSDK::check_global_vsdk_lock();
    if (!m_root)
        return;
    obfuscate_push_scope();
    obfuscate(m_root);
    obfuscate_pop_scope();
}

namespace {

// The name node of a function declaration: the last child of its declarator.
St_node* function_name_node(const St_node* declaration)
{
    const St_node* declarator = declaration->get_child(Ist::FUNCTION_DECLARATOR);
    return declarator ? declarator->get_last_child() : nullptr;
}

// Sets the node's data unless the text is that data itself (a kept name).
void rename_to(St_node* node, const char* text)
{
    if (text && text != node_text(node))
        node->set_data(text, -1);
}

bool is_main(const St_node* name)
{
    return name && node_text(name) && std::strcmp(node_text(name), "main") == 0;
}

} // namespace

void Compilation_unit::obfuscate(St_node* node)
{
    if (!node)
        return;
    auto children = [this](St_node* parent) {
        for (St_node* child = parent->get_first_child(); child; child = child->get_sibling())
            obfuscate(child);
    };
    switch (node->get_node_type()) {
    case Ist::IDENTIFIER:
    case Ist::ENUM_MEMBER_REFERENCE:
    case Ist::VARIABLE_ID:
        if (const char* renamed = get_obfuscated_name(node_text(node)))
            rename_to(node, renamed);
        return;
    case Ist::FUNCTION_CALL:
        if (const char* renamed = get_obfuscated_name(node_text(node)))
            rename_to(node, renamed);
        children(node);
        return;
    case Ist::FUNCTION_DECLARATION:
        if (is_main(function_name_node(node)))
            return;
        children(node);
        return;
    case Ist::PARAMETER_DECLARATION:
        if (node_text(node))
            rename_to(node, obfuscate_name(node_text(node)));
        return;
    case Ist::FUNCTION_DEFINITION:
    case Ist::BLOCK:
        obfuscate_push_scope();
        children(node);
        obfuscate_pop_scope();
        return;
    case Ist::VARIABLE_DECLARATION: {
        St_node* names = node->get_child(Ist::INIT_IDENTIFIER_LIST);
        for (St_node* name = names ? names->get_first_child() : nullptr; name;
             name = name->get_sibling())
            if (node_text(name))
                rename_to(name, obfuscate_name(node_text(name)));
        children(node);
        return;
    }
    case Ist::CLASS_DECLARATION: {
        obfuscate_push_scope();
        St_node* blocks = node->get_child(Ist::CLASS_BLOCK_LIST);
        for (St_node* block = blocks ? blocks->get_first_child() : nullptr; block;
             block = block->get_sibling()) {
            if (block->get_node_type() != Ist::CLASS_BLOCK)
                continue;
            for (St_node* member = block->get_first_child(); member; member = member->get_sibling())
                if (member->get_node_type() == Ist::FUNCTION_DECLARATION ||
                    member->get_node_type() == Ist::FUNCTION_DEFINITION)
                    obfuscate_declaration(member);
            for (St_node* member = block->get_first_child(); member; member = member->get_sibling())
                if (member->get_node_type() == Ist::FUNCTION_DECLARATION ||
                    member->get_node_type() == Ist::FUNCTION_DEFINITION)
                    obfuscate(member);
        }
        obfuscate_pop_scope();
        return;
    }
    default:
        children(node);
        return;
    }
}

void Compilation_unit::obfuscate_declaration(St_node* node)
{
    if (!node)
        return;
    if (node->get_node_type() == Ist::FUNCTION_DECLARATION) {
        St_node* name = function_name_node(node);
        if (!name || !node_text(name) || is_main(name))
            return;
        const char* renamed = get_obfuscated_name_at_this_scope(node_text(name));
        rename_to(name, renamed ? renamed : obfuscate_name(node_text(name)));
        return;
    }
    for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
        obfuscate_declaration(child);
}

const char* Compilation_unit::obfuscate_name(const char* name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "state") == 0)
        return name;
    if (m_obfuscation_scopes.empty())
        obfuscate_push_scope();
    // Sized for every value of the counter, not only the seven digits of the usual form.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "X%07d", m_obfuscation_counter);
    if (m_obfuscation_counter < 0x7FFFFFFF)
        ++m_obfuscation_counter;
    std::string& recorded = m_obfuscation_scopes.back()[name];
    recorded = buffer;
    return recorded.c_str();
}

const char* Compilation_unit::get_obfuscated_name(const char* name) const
{
    if (!name)
        return nullptr;
    for (auto scope = m_obfuscation_scopes.rbegin(); scope != m_obfuscation_scopes.rend(); ++scope) {
        auto found = scope->find(name);
        if (found != scope->end())
            return found->second.c_str();
    }
    return nullptr;
}

const char* Compilation_unit::get_obfuscated_name_at_this_scope(const char* name) const
{
    if (!name || m_obfuscation_scopes.empty())
        return nullptr;
    auto found = m_obfuscation_scopes.back().find(name);
    return found == m_obfuscation_scopes.back().end() ? nullptr : found->second.c_str();
}

void Compilation_unit::obfuscate_push_scope()
{
    m_obfuscation_scopes.emplace_back();
}

void Compilation_unit::obfuscate_pop_scope()
{
    if (!m_obfuscation_scopes.empty())
        m_obfuscation_scopes.pop_back();
}

} // namespace SYNTAX_TREE
} // namespace QV
