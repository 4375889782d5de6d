// Constant expressions of any text: the front end parses the bytes as one expression, and the
// evaluator computes the tree for a row of target types, first as parsed (only literals and
// constructor calls typed) and then with types handed to the other nodes at random, as a tree
// whose analysis went wrong or a stored unit might give them. Every outcome must be a value
// or false, without a crash, a write outside the value, a leak or unbounded recursion.

#include "Korvid_lexer.hpp"
#include "Korvid_parser.hpp"
#include "base/log/testing/log_capture.h"
#include "compiler/front12/token_filter.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_eval.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <antlr/ANTLRException.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV;
using SYNTAX_TREE::St_node;
using VSDK::IType;

// Types of the module's table and a few built here, alive for the whole run.
struct Fixture {
    Fixture()
    {
        LOG::TESTING::start_quiet_logger();
        SYNTAX_TREE::Mod_syntax_tree::init();
        const char* names[] = {"int",    "float",  "double", "bool",     "String", "half",
                               "float3", "int2",   "bool2",  "float2x2", "float4x4", "Color",
                               "Ray",    "Event_type", "Spectrum", "void"};
        for (const char* name : names)
            types.push_back(SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type(name));
        IType* f = types[1];
        made.push_back(VSDK::Type_array::get_instance(f, 3));
        made.push_back(VSDK::Type_array::get_instance(f));
        made.push_back(VSDK::Type_array::get_instance(types[4]));
        made.push_back(VSDK::Type_array::get_instance(f, 0x7fffffff));
        VSDK::Type_struct* s = VSDK::Type_struct::get_instance("S");
        s->add_field(types[6], "p");
        s->add_field(types[4], "name");
        s->add_field(made[1], "list");
        made.push_back(s);
        VSDK::Type_enum* e = VSDK::Type_enum::get_instance("S::E");
        e->add_value("A", 1);
        e->add_value("B", 2);
        made.push_back(e);
        types.insert(types.end(), made.begin(), made.end());
        unit = new SYNTAX_TREE::Compilation_unit();
        SYNTAX_TREE::Type_list& list =
            const_cast<SYNTAX_TREE::Type_list&>(unit->get_instance_type_list());
        for (IType* type : types)
            indexes.push_back(list.add(type));
        names_table["x"] = {types[6], x};
        names_table["n"] = {types[0], &n};
        names_table["t"] = {types[4], &text};
    }

    std::vector<IType*> types;
    std::vector<IType*> made;
    std::vector<int> indexes;
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
    SYNTAX_TREE::Constant_name_table names_table;
    float x[3] = {1, 2, 3};
    std::int32_t n = 4;
    const char* text = "named";
};

Fixture& fixture()
{
    static Fixture* f = new Fixture;
    return *f;
}

struct Tree_deleter {
    void operator()(St_node* node) const
    {
        if (node)
            node->delete_tree();
    }
};

void evaluate_all(const St_node* root)
{
    Fixture& f = fixture();
    for (const IType* type : f.types) {
        const long long size = type->size_of();
        if (size > (1 << 20))
            continue; // no caller allocates such a value; the evaluator refuses it anyway
        // Room beyond the value shows writes past it to the address sanitizer as well.
        std::vector<std::uint64_t> block(static_cast<size_t>(size) / 8 + 3, 0);
        char* out = reinterpret_cast<char*>(block.data());
        std::vector<char> guard(out + size, out + block.size() * 8);
        SYNTAX_TREE::mod_syntax_tree->evaluate_ast(f.unit, f.names_table, root, type, out);
        if (std::memcmp(guard.data(), out + size, guard.size()) != 0)
            __builtin_trap();
        // Whatever was written, whole or partial, is the caller's to free.
        SYNTAX_TREE::free_dynamic_members(type, out);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    FRONT12::Korvid_lexer lexer(in);
    FRONT12::Without_blanks filtered(lexer);
    FRONT12::Korvid_parser parser(filtered);
    parser.file_name = "fuzz.kvd";
    std::unique_ptr<St_node, Tree_deleter> root;
    try {
        root.reset(parser.expression());
    } catch (antlr::ANTLRException&) {
        return 0;
    }
    if (!root)
        return 0;
    evaluate_all(root.get());

    // Types at random, from a seed the text gives.
    std::uint32_t seed = 2166136261u;
    for (size_t k = 0; k < size; ++k)
        seed = (seed ^ data[k]) * 16777619u;
    std::vector<St_node*> pending{root.get()};
    while (!pending.empty()) {
        St_node* node = pending.back();
        pending.pop_back();
        seed = seed * 1103515245u + 12345u;
        const std::uint32_t pick = (seed >> 8) % (f.indexes.size() + 2);
        if (pick < f.indexes.size())
            node->set_user_value(f.indexes[pick]);
        for (St_node* c = node->get_first_child(); c; c = c->get_sibling())
            pending.push_back(c);
    }
    evaluate_all(root.get());
    return 0;
}
