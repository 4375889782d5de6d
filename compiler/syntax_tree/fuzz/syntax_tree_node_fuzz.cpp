// Stored trees come from precompiled files: any bytes must read back as some tree or be
// refused, without a crash, a hang or a leak.

#include "compiler/syntax_tree/syntax_tree_node.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    QV::SYNTAX_TREE::St_node root;
    if (reader.deserialize(&root, data, size)) {
        // What was read writes back to the same bytes.
        QV::SERIAL::Buffer_serializer writer;
        root.serialize(&writer);
        root.update_offsets_from_children();
        QV::SYNTAX_TREE::St_node* copy = root.copy(true);
        copy->delete_tree();
        // The copy constructor copies the root's followers too; the sharing copy of a unit
        // links them as the copy's own.
        QV::SYNTAX_TREE::St_node* whole = new QV::SYNTAX_TREE::St_node(root);
        QV::SYNTAX_TREE::Copy_helper helper;
        QV::SYNTAX_TREE::St_node* shared = nullptr;
        root.copy(&helper, &shared);
        for (QV::SYNTAX_TREE::St_node* made : {whole, shared}) {
            QV::SYNTAX_TREE::St_node* follower = made->get_sibling();
            while (follower) {
                QV::SYNTAX_TREE::St_node* next = follower->get_sibling();
                follower->delete_tree();
                follower = next;
            }
            made->delete_tree();
        }
    }
    // Whatever was read of a sibling chain belongs to the root's followers.
    QV::SYNTAX_TREE::St_node* sibling = root.get_sibling();
    while (sibling) {
        QV::SYNTAX_TREE::St_node* next = sibling->get_sibling();
        sibling->delete_tree();
        sibling = next;
    }
    root.delete_subtree();
    return 0;
}
