// Scene shader graphs made from untrusted bytes: functions and materials whose attributes
// carry attachments in any shape (cycles, wide diamonds, tag 0 targets, interface links,
// short material groups). Every walk must end, and descriptions and component queries must
// answer.
#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/material.h"
#include "shaderdb/shaderdb_iteration.h"
#include "shaderdb/shaderdb_utils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Hands out the input byte by byte. Past the end byte() yields 0, so a record cut short is
// completed with zeros and more() then stops the loop.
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

const char* const NAMES[] = {"a", "b", "c", "colour", "", "x"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace QV;
    static bool started = (LOG::TESTING::start_quiet_logger(), true);
    (void)started;
    Reader in(data, size);
    const unsigned count = 1 + in.byte() % 64;
    const unsigned materials = in.byte() % 4;
    DB::TESTING::Map_transaction t;
    std::vector<DB::Tag> tags;
    // Tags are reserved before any element is stored, so attachments can point forward and form
    // cycles. Functions come first, then materials, then the declaration: with 3 functions and 2
    // materials, tags 0 to 2, 3 to 4 and 5.
    for (unsigned i = 0; i < count + materials + 1; ++i)
        tags.push_back(t.reserve_tag());
    const DB::Tag decl = tags.back();
    t.store(decl, new FUNCDECL::Function_decl, "decl");

    std::vector<FUNCTION::Function*> functions;
    std::vector<MATERIAL::Material*> material_elements;
    for (unsigned i = 0; i < count; ++i)
        functions.push_back(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(decl)));
    for (unsigned i = 0; i < materials; ++i)
        material_elements.push_back(new MATERIAL::Material);
    // Byte 255 gives the default tag; others wrap around the list, so with 6 tags byte 8 picks
    // index 2. The declaration can be a target as well, although it is not a shader instance.
    auto target_of = [&](unsigned b) { return b == 255 ? DB::Tag() : tags[b % (count + materials + 1)]; };

    // Each record: owner, target, parameter name, flags (interface, member).
    while (in.more()) {
        const unsigned owner = in.byte() % (count + materials);
        const DB::Tag target = target_of(in.byte());
        const char* name = NAMES[in.byte() % 6];
        const unsigned flags = in.byte();
        // Bit 3 selects the kind of record. The whole flags byte modulo 13 then picks the group,
        // so 27 selects group 1.
        if (flags & 8) {
            // A group entry of a material instead of an attachment.
            if (materials) {
                // Owners wrap onto the materials, and a function owner is also given that same
                // material. With 3 materials, function 7 gets material 1, whose group may in turn
                // hold function 7 and close a loop.
                MATERIAL::Material* m = material_elements[owner % materials];
                m->edit_group(static_cast<MATERIAL::Shader_type>(flags % 13))->attach(target);
                if (owner < count)
                    functions[owner]->set_material(DB::Typed_tag<MATERIAL::Material>(tags[count + owner % materials]));
            }
            continue;
        }
        ATTR::Attribute_set& set = owner < count ? functions[owner]->get_input()
                                                 : material_elements[owner - count]->get_input();
        ATTR::Attribute* attribute = const_cast<ATTR::Attribute*>(set.lookup(name));
        // The attribute is created on first use and looked up again to edit the entry the set
        // holds. Later records with the same owner and name add further attachments to it.
        if (!attribute) {
            set.attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_SCALAR, name)));
            attribute = const_cast<ATTR::Attribute*>(set.lookup(name));
        }
        if (attribute)
            attribute->add_attachment(ATTR::Attachment((flags & 2) ? "x" : nullptr, target, "result", flags & 1));
    }
    // All edits are finished by now; from here on the elements are reached through the transaction
    // by tag. Every third function is stored with the name "f", so names repeat.
    for (unsigned i = 0; i < count; ++i)
        t.store(tags[i], functions[i], i % 3 ? nullptr : "f");
    for (unsigned i = 0; i < materials; ++i)
        t.store(tags[count + i], material_elements[i], "m");

    // Every tag serves as a root once, including the materials and the declaration.
    for (DB::Tag root : tags) {
        std::size_t steps = 0;
        // Visiting each tag at most once bounds the walk by the number of tags, so one step more
        // proves a repeat. The trap turns that into a crash the fuzzer reports.
        for (SHADERDB::Shadergraph_iterator it(root, &t); !it.at_end(); it.next())
            if (++steps > tags.size())
                __builtin_trap(); // each tag is visited once
        std::vector<DB::Tag> both;
        // The same vector is passed for both lists, so the two results share one container. The
        // contents are not checked, only that the call returns.
        SHADERDB::get_shadertree_functions_in_order(root, &t, &both, &both);
        (void)SHADERDB::get_shader_info("f", root, &t);
        (void)SHADERDB::get_material_component(root, &t);
    }
    return 0;
}
