// Attachment names and free-form names from outside (files, users): splitting a name must
// give back its pieces, the member type lookup must end on any path, and every name must map
// to a legal identifier that maps to itself.
#include "shadergraph/model/compiler_graph_identifier.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/graph_type.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace QV::COMPILER;

namespace {

bool legal(const std::string& id)
{
    if (id.empty() || !((id[0] >= 'a' && id[0] <= 'z') || (id[0] >= 'A' && id[0] <= 'Z')))
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return !is_reserved_korvid_word(id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);

    const int index = Graph_parameter::parse_attachment_name(name);
    std::string head, member;
    Graph_parameter::split_attachment_name(name, head, member);
    if (index < 0) {
        if (head != name || !member.empty())
            std::abort();
    } else {
        if (static_cast<size_t>(index) >= name.size() || (name[static_cast<size_t>(index)] != '.' && name[static_cast<size_t>(index)] != '['))
            std::abort();
        if (head != name.substr(0, static_cast<size_t>(index)))
            std::abort();
        // Joining the pieces again gives the name back.
        if (Graph_parameter::join_member(head, member) != name && name[static_cast<size_t>(index)] == '[')
            std::abort();
        if (name[static_cast<size_t>(index)] == '.' && head + "." + member != name)
            std::abort();
    }

    // Member paths into a nested type resolve or fail, never loop or read out of bounds.
    const Graph_type_table& types = Graph_type_table::builtins();
    auto inner = std::make_shared<Graph_type>();
    inner->kind = Graph_type_kind::Struct;
    inner->name = "Inner";
    inner->fields.push_back({"color", types.find("Color")});
    inner->fields.push_back({"weights", Graph_type_table::make_array(types.find("float3"), 4)});
    Graph_type_ptr outer = Graph_type_table::make_array(inner, -1);
    (void)member_type(outer, name);
    (void)member_type(outer, member);

    const std::string id = make_legal_korvid_identifier(name);
    if (!legal(id) || make_legal_korvid_identifier(id) != id)
        std::abort();
    return 0;
}
