/*
 * Puts reference-counted interface objects over a shader graph library, so that a host can load,
 * edit, merge and save graphs without owning model memory. An object pairs a raw model pointer
 * with a shared holder, which keeps the library's memory alive for as long as some object needs it
 * and whose get() tells whether the library may still be used. Nodes and classes taken out are not
 * freed but move to the holder's removed lists, and adding a node again takes it from there. Calls
 * that join two objects compare their holders first, since pointers of different libraries must
 * not be wired together. Loads gather the installed readers into read options, collect messages as
 * records and end with the intrinsics added and the library wrapped in a new holder.
 */
#include "compiler/driver/vesk_graph_impl.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <algorithm>
#include <set>
#include <string>

namespace QV {
namespace VSDK {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_library;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;

// Sole ownership passes to the holder. Wrappers then share the holder, not the library, so the
// library cannot be freed while one of them is left.
Graph_library_holder::Graph_library_holder(std::unique_ptr<Graph_library> made) : library(std::move(made)) {}

Graph_library_holder::~Graph_library_holder()
{
    // Removed nodes are instances of the library's classes, which must outlive them; the
    // libraries merged into stay until after both.
    COMPILER::destroy_newest_first(removed_nodes);
    // The language does not fix the order in which a vector destroys its elements. Popping from
    // the back does: the class removed last goes first.
    while (!removed_classes.empty())
        removed_classes.pop_back();
    // Reset by hand, after the removed nodes and classes and before the members are destroyed, so
    // that the order does not hang on how the members are declared.
    library.reset();
}

// Compares addresses only, so the pointer is not followed and a null one simply matches nothing.
// The search is linear in the number of nodes set aside.
bool Graph_library_holder::was_removed(const Graph_node* node) const
{
    return std::any_of(removed_nodes.begin(), removed_nodes.end(),
                       [&](const std::unique_ptr<Graph_node>& removed) { return removed.get() == node; });
}

// Hands ownership of a set-aside node back to the caller, or null when the node is not on the
// list. Once this returns a node the holder no longer protects it: host objects still point at it,
// so the caller has to place it in a graph and must not let it drop.
std::unique_ptr<Graph_node> Graph_library_holder::take_removed(const Graph_node* node)
{
    for (auto it = removed_nodes.begin(); it != removed_nodes.end(); ++it)
        if (it->get() == node) {
            // Moved out before the slot is erased, because erasing a slot that still owned the
            // node would delete it. The erase invalidates the loop's iterator, which is why the
            // function returns straight after it.
            std::unique_ptr<Graph_node> taken = std::move(*it);
            removed_nodes.erase(it);
            return taken;
        }
    return nullptr;
}

// The class counterpart of was_removed(). create_node() asks it, so that no new instance is made
// of a class that has left the library.
bool Graph_library_holder::was_removed_class(const Graph_node_class* node_class) const
{
    return std::any_of(removed_classes.begin(), removed_classes.end(),
                       [&](const std::unique_ptr<Graph_node_class>& removed) { return removed.get() == node_class; });
}

// Tells whether this holder keeps the other alive through any chain of merged_into links. After B
// was merged into A, B's list holds A: B.keeps(A) is true and A.keeps(B) is false. A holder is not
// reported as keeping itself unless a link leads to it.
bool Graph_library_holder::keeps(const Graph_library_holder* other) const
{
    std::vector<const Graph_library_holder*> pending{this};
    std::set<const Graph_library_holder*> seen;
    while (!pending.empty()) {
        const Graph_library_holder* at = pending.back();
        pending.pop_back();
        // One holder can be reached by several chains; the set makes sure its links are followed
        // once and that the walk ends.
        if (!seen.insert(at).second)
            continue;
        for (const auto& kept : at->merged_into) {
            if (kept.get() == other)
                return true;
            pending.push_back(kept.get());
        }
    }
    return false;
}

// Tells whether a packaged graph contains the target class at some depth, or is the target itself.
// Say graph B holds an instance of A. class_reaches(B, A) starts with B, pushes A as the class of
// B's inner node and finds it, so putting a B node into A is refused.
bool class_reaches(const Graph_node_class* from, const Graph_node_class* target)
{
    std::vector<const Graph_node_class*> pending{from};
    std::set<const Graph_node_class*> seen;
    while (!pending.empty()) {
        const Graph_node_class* at = pending.back();
        pending.pop_back();
        // Nodes without a class push null here and are skipped. The set cuts repeated visits when
        // many inner nodes share one class.
        if (!at || !seen.insert(at).second)
            continue;
        if (at == target)
            return true;
        // Only packaged graphs have inner nodes, so the cast is valid under this test and a class
        // of another kind ends its branch.
        if (at->get_kind() == Graph_node_class::Kind::Ambrel)
            for (const auto& inner : static_cast<const Ambrel_node_class*>(at)->nodes())
                pending.push_back(inner->get_class());
    }
    return false;
}

namespace {
// Shared by the whole process, not owned, and null until a host installs them. The loading code
// tests each for null before use, so a host that sets none of them can still load graphs, though
// without toolboxes, editor data or render data.
Toolbox_loader s_toolbox_loader = nullptr;
Gui_data_reader s_gui_data_reader_cb = nullptr;
IVesk_renderer* s_renderer = nullptr;
Render_data_reader s_render_data_reader_cb = nullptr;
} // namespace

// Null is accepted and uninstalls the loader; load_toolbox() then answers null.
void set_toolbox_loader_callback(Toolbox_loader loader) { s_toolbox_loader = loader; }

void set_vesk_graph_gui_data_callbacks(Gui_data_reader reader, Gui_data_writer_cb writer)
{
    // Writing gets its writer from whoever saves.
    (void)writer;
    s_gui_data_reader_cb = reader;
}

void set_vesk_graph_render_data(IVesk_renderer* renderer, Render_data_reader reader)
{
    // Both are stored as given, but read_options() passes render data on only when a reader and a
    // renderer are present together.
    s_renderer = renderer;
    s_render_data_reader_cb = reader;
}

namespace {

// Where a parameter list lives: a node's or a class's inputs or outputs. Looked up afresh on
// every use, since the owner may add and remove parameters between two calls.
struct List_owner {
    // Keeps the library's memory alive for as long as an iterator or an annotation object made
    // from this owner exists, even if the host has let go of the library object itself.
    Graph_library_handle holder;
    // Either node or node_class must be set. The node is looked at first, and without one the
    // class pointer is followed with no further test.
    Graph_node* node = nullptr;
    Graph_node_class* node_class = nullptr;
    bool outputs = false;

    // Null means that the library is gone, which callers treat like an empty list. The pointer is
    // for use within one call: keeping it would defeat the fresh lookup.
    Graph_parameter_list* list() const
    {
        if (!holder->get())
            return nullptr;
        if (node)
            return outputs ? &node->outputs() : &node->inputs();
        return outputs ? &node_class->outputs() : &node_class->inputs();
    }
};

// Walks the attachments of one parameter, held as a position in its owner's list and a position in
// the attachments. Both are checked again on every access, so a list that shrinks between two
// calls leads to the end state and not to a stale pointer. An index of -1 is the end state and
// also where a new iterator starts.
class Attachment_iterator_imp : public Interface_impl<IAttachment_iterator> {
public:
    Attachment_iterator_imp(List_owner owner, size_t parameter) : m_owner(std::move(owner)), m_parameter(parameter) {}

    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        // The pointer handed out is this same object, so the caller gets a reference of its own to
        // release.
        reference();
        return this;
    }
    void to_first() override { m_index = count() > 0 ? 0 : -1; }
    void to_next(int n) override
    {
        // Added in 64 bits so that a large step cannot overflow. With three attachments, index 2
        // and n 1 give 3, which is out of range and becomes -1; index 2 and n -1 give 1. A new
        // iterator stands at -1, so a step of 1 lands on the first attachment.
        const long long next = static_cast<long long>(m_index) + n;
        m_index = next >= 0 && next < count() ? static_cast<int>(next) : -1;
    }
    // Searches forward from the element after the current one, so repeated calls with the same
    // name visit its matches in turn. Running out sets -1, and the next search therefore begins at
    // the first attachment again. A null name leaves the position as it is.
    void to_next(const char* member) override
    {
        if (!member)
            return;
        const std::vector<COMPILER::Graph_attachment>* list = attachments();
        for (int i = m_index + 1; list && i < static_cast<int>(list->size()); ++i)
            if ((*list)[static_cast<size_t>(i)].member == member) {
                m_index = i;
                return;
            }
        m_index = -1;
    }
    bool at_end() const override { return current() == nullptr; }
    const char* get_member_name() const override
    {
        const COMPILER::Graph_attachment* a = current();
        return a ? a->member.c_str() : nullptr;
    }
    const char* get_target_name() const override
    {
        const COMPILER::Graph_attachment* a = current();
        return a ? a->target.c_str() : nullptr;
    }
    // An attachment may name a target without having a node, as when an inner node feeds on an
    // input of its packaged graph. The answer is then null although get_target_name() still gives
    // the name, so null here does not mean the end; at_end() tells that.
    IGraph_node* get_target_node() const override
    {
        const COMPILER::Graph_attachment* a = current();
        return a && a->node ? wrap_graph_node(m_owner.holder, a->node) : nullptr;
    }

private:
    // The parameter is known by its position, not its name, so the position is tested against the
    // list's present size. Null stands for a lost library as well as for a parameter that is no
    // longer there.
    std::vector<COMPILER::Graph_attachment>* attachments() const
    {
        Graph_parameter_list* list = m_owner.list();
        return list && m_parameter < list->size() ? &(*list)[m_parameter].attachments() : nullptr;
    }
    int count() const
    {
        const std::vector<COMPILER::Graph_attachment>* list = attachments();
        return list ? static_cast<int>(list->size()) : 0;
    }
    // The single place where the index becomes an element. The accessors above go through it, so
    // they all answer null at the end.
    const COMPILER::Graph_attachment* current() const
    {
        const std::vector<COMPILER::Graph_attachment>* list = attachments();
        return list && m_index >= 0 && m_index < static_cast<int>(list->size()) ? &(*list)[static_cast<size_t>(m_index)]
                                                                                 : nullptr;
    }

    List_owner m_owner;
    size_t m_parameter;
    int m_index = -1;
};

// A new root value iterator over a copy of a model value; null when the value has no block
// of the type's layout.
IValue_iterator* value_iterator_over(const COMPILER::Itype_ref& type, const COMPILER::Graph_value& value,
                                     const List_owner* owner)
{
    if (!type)
        return nullptr;
    // Turns the model's value tree into flat bytes in the layout of the type, which is the form
    // the value iterator works on.
    const GRAPH_COMPILER::AST::Value_block block(type.get(), value);
    // A type of size zero has no bytes to lay out, so a missing block counts as failure only when
    // the type has a size.
    if (!block.get() && type->size_of() > 0)
        return nullptr;
    // Without an owner the iterator gets neither node nor class, which is the case for annotation
    // values. Parameter values pass their owner along.
    return new Value_iterator_imp(type.get(), block.get(), owner ? owner->node : nullptr,
                                  owner ? owner->node_class : nullptr);
}

// The system's own value iterator positioned on a value of exactly the type, read into the
// model's value form; the bytes of any other implementation are not read.
bool read_value(const IType* type, IValue_iterator* value, COMPILER::Graph_value& stored)
{
    // The cast also turns a null iterator into null, so callers need not test for it. An iterator
    // at its end has no current value and is refused too.
    Value_iterator_imp* own = dynamic_cast<Value_iterator_imp*>(value);
    if (!own || own->at_end())
        return false;
    const COMPILER::Itype_ref theirs(own->get_type());
    // The types must be equal, with no conversion between them. The bytes are then read with a
    // layout known to be theirs. On failure the caller drops what it passed as the target, so a
    // half-filled result does not reach the model.
    return theirs && theirs->equals(type) && COMPILER::graph_value_from_block(type, own->get_current_val(), stored);
}

// Letters, digits and "_", not starting with a digit.
bool is_identifier(const char* name)
{
    // An empty name stops here, since its first character is the terminator. The pointer must not
    // be null. "x_1" passes, "1x" fails on its first character and "a.b" on the dot.
    if (!*name || (*name >= '0' && *name <= '9'))
        return false;
    // Compared against plain ranges and not with the character functions of the library, whose
    // answer can depend on the locale and which need care with negative char values.
    for (const char* c = name; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_'))
            return false;
    return true;
}

// The annotations of a parameter of a list, or (`own`) those of the node or class itself.
class Graph_annotations_wrapper : public Interface_impl<IGraph_annotations> {
public:
    Graph_annotations_wrapper(List_owner owner, size_t parameter) : m_owner(std::move(owner)), m_parameter(parameter) {}
    explicit Graph_annotations_wrapper(List_owner owner) : m_owner(std::move(owner)), m_parameter(0), m_own(true) {}

    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    int get_count() const override
    {
        const std::vector<COMPILER::Graph_annotation>* list = annotations();
        return list ? static_cast<int>(list->size()) : 0;
    }
    // An annotation without a type has no name, yet it is counted and keeps its index. Null can
    // therefore come back for an index below get_count().
    const char* get_name(int index) const override
    {
        const COMPILER::Graph_annotation* a = at(index);
        return a && a->type ? a->get_name().c_str() : nullptr;
    }
    // Gives the first match or -1. Annotations without a type are passed over, and a null name
    // ends the loop before its first round.
    int find(const char* name) const override
    {
        const std::vector<COMPILER::Graph_annotation>* list = annotations();
        for (size_t i = 0; name && list && i < list->size(); ++i)
            if ((*list)[i].type && (*list)[i].get_name() == name)
                return static_cast<int>(i);
        return -1;
    }
    // The iterator works on a copy, so changing a value through it does not alter the annotation.
    // The change arrives only when the iterator is given to set_value().
    IValue_iterator* get_value_iterator(int index) override
    {
        const COMPILER::Graph_annotation* a = at(index);
        return a && a->type ? value_iterator_over(COMPILER::to_itype(*a->type), a->value, nullptr) : nullptr;
    }
    IType* get_type(int index) const override
    {
        const COMPILER::Graph_annotation* a = at(index);
        COMPILER::Itype_ref type = a && a->type ? COMPILER::to_itype(*a->type) : COMPILER::Itype_ref();
        if (!type)
            return nullptr;
        // The local handle lets go of its reference on return; this one is the caller's.
        type->reference();
        return type.get();
    }
    bool set_value(int index, IValue_iterator* value) override
    {
        COMPILER::Graph_annotation* a = at(index);
        const COMPILER::Itype_ref mine = a && a->type ? COMPILER::to_itype(*a->type) : COMPILER::Itype_ref();
        COMPILER::Graph_value stored;
        // The value is read into a local first, so a wrong type or a foreign iterator leaves the
        // annotation as it was.
        if (!mine || !read_value(mine.get(), value, stored))
            return false;
        a->value = std::move(stored);
        return true;
    }
    // Builds a new block on each successful call, which frees the one before. The pointer is thus
    // good until the next such call on this object or until the object goes, and a later
    // set_value() does not show in bytes already handed out. Whoever needs two annotations at once
    // has to copy the first.
    const void* get_value(int index) const override
    {
        const COMPILER::Graph_annotation* a = at(index);
        const COMPILER::Itype_ref type = a && a->type ? COMPILER::to_itype(*a->type) : COMPILER::Itype_ref();
        // An empty value means that the annotation has no arguments, which is answered with null
        // and not with a block of defaults.
        if (!type || a->value == COMPILER::Graph_value())
            return nullptr;
        m_block = std::make_unique<GRAPH_COMPILER::AST::Value_block>(type.get(), a->value);
        return m_block->get();
    }
    // The raw form: the bytes must be laid out as the annotation's type and cover its full size,
    // as nothing here can check that. Null is allowed and empties the value, after which
    // get_value() answers null.
    bool set_value(int index, const void* value) override
    {
        COMPILER::Graph_annotation* a = at(index);
        const COMPILER::Itype_ref type = a && a->type ? COMPILER::to_itype(*a->type) : COMPILER::Itype_ref();
        if (!type)
            return false;
        COMPILER::Graph_value stored;
        if (value && !COMPILER::graph_value_from_block(type.get(), static_cast<const char*>(value), stored))
            return false;
        a->value = std::move(stored);
        return true;
    }
    // Later annotations move down by one, so a caller that removes several by index should go from
    // the highest to the lowest. An index out of range is ignored.
    void remove(int index) override
    {
        std::vector<COMPILER::Graph_annotation>* list = annotations();
        if (list && index >= 0 && index < static_cast<int>(list->size()))
            list->erase(list->begin() + index);
    }
    // Adds an annotation in one of two forms. A struct type whose own name equals the given one is
    // taken as the annotation itself. Any other type is wrapped: the name "range" with a float
    // type and the value 2 becomes a struct "range" with one field "param1" and one element 2. A
    // null value gives an annotation without arguments. Names are not checked for duplicates, and
    // find() returns the earlier one.
    bool append(const char* name, IType* type, IValue_iterator* value) override
    {
        std::vector<COMPILER::Graph_annotation>* list = annotations();
        if (!list || !name || !*name || !type)
            return false;
        COMPILER::Graph_value stored;
        if (value && !read_value(type, value, stored))
            return false;
        COMPILER::Graph_annotation made;
        const IType_struct* as_struct = type->as_struct();
        if (as_struct && std::string(type->get_name()) == name) {
            made.type = COMPILER::from_itype(type);
            made.value = std::move(stored);
        } else {
            // A bare value becomes the single argument of an annotation struct of that name.
            COMPILER::Graph_type_ptr field = COMPILER::from_itype(type);
            if (!field)
                return false;
            auto wrapped = std::make_shared<COMPILER::Graph_type>();
            wrapped->kind = COMPILER::Graph_type_kind::Struct;
            wrapped->name = name;
            wrapped->fields.push_back(COMPILER::Graph_field{"param1", field});
            made.type = wrapped;
            // Without a value the element list stays empty, which is the same state as an
            // annotation whose value was cleared.
            if (value)
                made.value.elements.push_back(std::move(stored));
        }
        // The first branch can also end without a type when the model has no form for the given
        // one. Nothing has been added to the list by then.
        if (!made.type)
            return false;
        list->push_back(std::move(made));
        return true;
    }

private:
    // The two constructors choose the branch: annotations of the node or class itself, or those of
    // one parameter in its list. Only the second uses m_parameter and the owner's outputs flag.
    std::vector<COMPILER::Graph_annotation>* annotations() const
    {
        if (m_own) {
            if (!m_owner.holder->get())
                return nullptr;
            return m_owner.node ? &m_owner.node->annotations() : &m_owner.node_class->annotations();
        }
        Graph_parameter_list* list = m_owner.list();
        return list && m_parameter < list->size() ? &(*list)[m_parameter].annotations() : nullptr;
    }
    COMPILER::Graph_annotation* at(int index) const
    {
        std::vector<COMPILER::Graph_annotation>* list = annotations();
        return list && index >= 0 && index < static_cast<int>(list->size()) ? &(*list)[static_cast<size_t>(index)]
                                                                           : nullptr;
    }

    List_owner m_owner;
    size_t m_parameter;
    bool m_own = false;
    // What get_value() last handed out.
    mutable std::unique_ptr<GRAPH_COMPILER::AST::Value_block> m_block;
};

// Walks one parameter list by index and gives access to the parameter it stands on, with the same
// end state of -1 as the attachment iterator. The model parameter is found anew on each call.
// Objects made for attachments and annotations receive the current index, so moving this iterator
// on does not move them.
class Parameter_iterator_imp : public Interface_impl<IParameter_iterator> {
public:
    explicit Parameter_iterator_imp(List_owner owner) : m_owner(std::move(owner)) {}

    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    void to_first() override { m_index = count() > 0 ? 0 : -1; }
    void to_next(int n) override
    {
        const long long next = static_cast<long long>(m_index) + n;
        m_index = next >= 0 && next < count() ? static_cast<int>(next) : -1;
    }
    // Starts behind the current parameter. To look up a name in the whole list, call to_first()
    // and compare it yourself, or use a new iterator: from index 0 a search for the first
    // parameter's name would pass it by.
    void to_next(const char* name) override
    {
        if (!name)
            return;
        const Graph_parameter_list* list = m_owner.list();
        for (int i = m_index + 1; list && i < static_cast<int>(list->size()); ++i)
            if ((*list)[static_cast<size_t>(i)].get_name() == name) {
                m_index = i;
                return;
            }
        m_index = -1;
    }
    bool at_end() const override { return current() == nullptr; }
    const char* get_name() const override
    {
        const Graph_parameter* p = current();
        return p ? p->get_name().c_str() : nullptr;
    }
    IType* get_type() const override
    {
        const Graph_parameter* p = current();
        COMPILER::Itype_ref type = p ? p->get_itype() : COMPILER::Itype_ref();
        if (!type)
            return nullptr;
        type->reference();
        return type.get();
    }
    const char* get_external_name() const override
    {
        const Graph_parameter* p = current();
        return p ? p->get_external_name().c_str() : nullptr;
    }
    bool set_external_name(const char* name) override
    {
        Graph_parameter* p = current();
        if (!p || !name)
            return false;
        p->set_external_name(name);
        return true;
    }
    int get_attachment_count() const override
    {
        const Graph_parameter* p = current();
        return p ? static_cast<int>(p->attachments().size()) : 0;
    }
    IAttachment_iterator* get_attachments() override
    {
        return current() ? new Attachment_iterator_imp(m_owner, static_cast<size_t>(m_index)) : nullptr;
    }
    // Null also for a parameter that has no value, which differs from a value of zeros. The owner
    // goes along, unlike for annotations.
    IValue_iterator* get_value_iterator() override
    {
        const Graph_parameter* p = current();
        if (!p || !p->has_value())
            return nullptr;
        return value_iterator_over(p->get_itype(), p->get_value(), &m_owner);
    }
    bool set_value(IValue_iterator* value) override
    {
        Graph_parameter* p = current();
        const COMPILER::Itype_ref mine = p ? p->get_itype() : COMPILER::Itype_ref();
        COMPILER::Graph_value stored;
        // The three steps run in order and stop at the first failure, so the model is touched only
        // once the value has been read in full with the parameter's own type.
        return mine && read_value(mine.get(), value, stored) && store(*p, std::move(stored));
    }
    // The pointer belongs to this object and is replaced by its next successful get_value(), even
    // when the iterator has moved to another parameter in between. Copy the bytes to keep them.
    const void* get_value() const override
    {
        const Graph_parameter* p = current();
        const COMPILER::Itype_ref type = p && p->has_value() ? p->get_itype() : COMPILER::Itype_ref();
        if (!type)
            return nullptr;
        m_block = std::make_unique<GRAPH_COMPILER::AST::Value_block>(type.get(), p->get_value());
        return m_block->get();
    }
    // Null is refused here, whereas an annotation takes null as a request to empty its value. The
    // bytes must have the layout of the parameter's type.
    bool set_value(const void* value) override
    {
        Graph_parameter* p = current();
        const COMPILER::Itype_ref mine = p && value ? p->get_itype() : COMPILER::Itype_ref();
        COMPILER::Graph_value stored;
        return mine && COMPILER::graph_value_from_block(mine.get(), static_cast<const char*>(value), stored) &&
               store(*p, std::move(stored));
    }
    IGraph_annotations* get_annotations() override
    {
        return current() ? new Graph_annotations_wrapper(m_owner, static_cast<size_t>(m_index)) : nullptr;
    }

private:
    // Inputs change through their owner, which tells its event handler first.
    bool store(Graph_parameter& parameter, COMPILER::Graph_value&& stored)
    {
        Graph_parameter* p = &parameter;
        // A copy, so that the name does not refer into the parameter while the owner is changing
        // it.
        const std::string name = p->get_name();
        if (!m_owner.outputs && m_owner.node)
            return m_owner.node->set_input_value(name, stored);
        if (!m_owner.outputs && m_owner.node_class)
            return m_owner.node_class->set_input_value(name, stored);
        // Reached for outputs alone. They are set directly, with no owner involved, and so this
        // cannot fail; for inputs the owner's answer decides.
        p->set_value(std::move(stored));
        return true;
    }
    int count() const
    {
        const Graph_parameter_list* list = m_owner.list();
        return list ? static_cast<int>(list->size()) : 0;
    }
    Graph_parameter* current() const
    {
        Graph_parameter_list* list = m_owner.list();
        return list && m_index >= 0 && m_index < static_cast<int>(list->size()) ? &(*list)[static_cast<size_t>(m_index)]
                                                                                 : nullptr;
    }

    List_owner m_owner;
    int m_index = -1;
    // What get_value() last handed out.
    mutable std::unique_ptr<GRAPH_COMPILER::AST::Value_block> m_block;
};

// Translates the requested kind into a list of the owner and makes an iterator over it. The list
// may be empty, which still gives an iterator, standing at its end. Null means that the library is
// gone or the kind does not apply to this owner.
IParameter_iterator* make_parameter_iterator(List_owner owner, int parameter_type)
{
    if (!owner.holder->get())
        return nullptr;
    switch (parameter_type) {
    case IGraph_node_class::INPUTS:
    case IGraph_node_class::OUTPUTS:
        owner.outputs = parameter_type == IGraph_node_class::OUTPUTS;
        break;
    case IGraph_node_class::INTERNAL_INPUTS:
    case IGraph_node_class::INTERNAL_OUTPUTS:
        // Seen from inside a packaged graph: its outputs receive, its inputs feed.
        if (!owner.node_class || owner.node_class->get_kind() != Graph_node_class::Kind::Ambrel)
            return nullptr;
        // The kinds swap sides here. INTERNAL_INPUTS selects the outputs list, because a graph's
        // output is where an inner node's result arrives, and INTERNAL_OUTPUTS selects the inputs
        // list.
        owner.outputs = parameter_type == IGraph_node_class::INTERNAL_INPUTS;
        break;
    default:
        return nullptr;
    }
    return new Parameter_iterator_imp(std::move(owner));
}

IAmbrel_node_class* wrap_ambrel_node_class(const Graph_library_handle& holder, Ambrel_node_class* node_class);

// The general view of a node class of either kind. It holds no state of the class, so two wrappers
// of one class see each other's changes. Compare classes through the unwrapped model, since every
// request makes a new wrapper.
class Graph_node_class_wrapper : public Interface_impl<IGraph_node_class> {
public:
    Graph_node_class_wrapper(Graph_library_handle holder, Graph_node_class* node_class)
        : m_holder(std::move(holder)), m_class(node_class)
    {
    }

    // Asking for the packaged-graph interface gives a separate object on the same class, not this
    // one with another reference. The two are released independently, and their addresses say
    // nothing about whether they mean the same class.
    Interface* get_interface(int id) override
    {
        if (id == IAmbrel_node_class::INTERFACE_ID)
            return m_holder->get() && m_class->get_kind() == Graph_node_class::Kind::Ambrel
                       ? wrap_ambrel_node_class(m_holder, static_cast<Ambrel_node_class*>(m_class))
                       : nullptr;
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    const char* get_class_name() const override { return m_holder->get() ? m_class->get_name().c_str() : nullptr; }
    Class_type get_class_type() const override
    {
        return m_class->get_kind() == Graph_node_class::Kind::Ambrel ? PACKAGED_GRAPH : SOURCE_CODE;
    }
    IParameter_iterator* get_parameters(int parameter_type) override
    {
        List_owner owner;
        owner.holder = m_holder;
        owner.node_class = m_class;
        return make_parameter_iterator(std::move(owner), parameter_type);
    }
    int get_instance_count() const override
    {
        return m_holder->get() ? static_cast<int>(m_class->instances().size()) : 0;
    }
    // get_instance_count() answers 0 once the library is gone, so this bound check also covers
    // that case.
    IGraph_node* get_instance(int index) override
    {
        if (index < 0 || index >= get_instance_count())
            return nullptr;
        return wrap_graph_node(m_holder, m_class->instances()[static_cast<size_t>(index)]);
    }
    // Appends a parameter to a class and brings its instances in line. Everything that can fail is
    // settled before the class is touched: the kind, the name, its uniqueness within the same
    // list, the type and the optional default. An input and an output may share a name, as only
    // one list is searched.
    bool add_parameter(int parameter_type, const char* name, IType* type, IValue_iterator* value) override
    {
        Graph_node_class* node_class = model();
        if (!node_class || !name || !type ||
            (parameter_type != INPUTS && parameter_type != OUTPUTS))
            return false;
        // A compiled class's parameters are its source's, derived anew on every reload.
        if (node_class->get_kind() == Graph_node_class::Kind::Source_code &&
            static_cast<const COMPILER::Source_node_class*>(node_class)->get_source())
            return false;
        // Attachment names ("in.x", "c[2]") and generated code take the name as it is; a
        // reserved word is wrapped where code is generated, as for names read from files.
        if (!is_identifier(name))
            return false;
        const bool is_input = parameter_type == INPUTS;
        Graph_parameter_list& list = is_input ? node_class->inputs() : node_class->outputs();
        if (list.find(name))
            return false;
        Graph_parameter parameter(type, name);
        // The constructor cannot return a failure. A type the model cannot express shows as a
        // parameter without a type.
        if (!parameter.get_type())
            return false;
        if (value) {
            COMPILER::Graph_value stored;
            if (!read_value(type, value, stored))
                return false;
            parameter.set_value(std::move(stored));
        }
        // Inserting at the list's present size puts the parameter last, so the indices of existing
        // parameters stay valid for iterators in use.
        node_class->insert_parameter(is_input, static_cast<int>(list.size()), parameter);
        // Has to follow the insertion. Until then existing nodes lack the new parameter and could
        // not be wired or given a value for it.
        node_class->sync_instances();
        return true;
    }
    IGraph_annotations* get_annotations() override
    {
        if (!model())
            return nullptr;
        List_owner owner;
        owner.holder = m_holder;
        owner.node_class = m_class;
        return new Graph_annotations_wrapper(std::move(owner));
    }
    // Only a class compiled from source has code of its own to ask.
    bool is_state_variable_referenced(const char* name) const override
    {
        const COMPILER::Source_node_class* source = source_class();
        return name && source && source->is_state_variable_referenced(name);
    }
    bool is_state_function_referenced(const char* name) const override
    {
        const COMPILER::Source_node_class* source = source_class();
        return name && source && source->is_state_function_referenced(name);
    }
    // Null for a packaged graph and after the library is gone. The two queries above turn that
    // into false, so false can also mean that there is no code to ask.
    const COMPILER::Source_node_class* source_class() const
    {
        return model() && m_class->get_kind() == Graph_node_class::Kind::Source_code
                   ? static_cast<const COMPILER::Source_node_class*>(m_class)
                   : nullptr;
    }

    const Graph_library_handle& holder() const { return m_holder; }
    // Null once the library can no longer be used, although the pointer is still stored. Other
    // wrappers reach the class through this and therefore test one result for both conditions.
    Graph_node_class* model() const { return m_holder->get() ? m_class : nullptr; }

private:
    Graph_library_handle m_holder;
    Graph_node_class* m_class;
};

// One node, at the library's top level or inside a packaged graph. Reading works for a node that
// was removed as well, because the holder still owns it; wiring goes through in_library() and is
// refused for such a node.
class Graph_node_wrapper : public Interface_impl<IGraph_node> {
public:
    Graph_node_wrapper(Graph_library_handle holder, Graph_node* node) : m_holder(std::move(holder)), m_node(node) {}

    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    const char* get_name() const override { return m_holder->get() ? m_node->get_name().c_str() : nullptr; }
    IGraph_node_class* get_class() override
    {
        return m_holder->get() && m_node->get_class() ? wrap_graph_node_class(m_holder, m_node->get_class()) : nullptr;
    }
    IParameter_iterator* get_parameters(int parameter_type) override
    {
        List_owner owner;
        owner.holder = m_holder;
        owner.node = m_node;
        return make_parameter_iterator(std::move(owner), parameter_type);
    }
    // Wires an input to an output of another node, or to an input of the enclosing graph when the
    // source is null. The input name may address a part, as in "in.x": the part before the dot
    // finds the parameter, while the full name goes to the model. Both ends must have the same
    // holder and the same owner, so a top-level node cannot feed one inside a packaged graph.
    bool set_input_attachment(const char* input, IGraph_node* source, const char* output) override
    {
        Graph_node_wrapper* from = dynamic_cast<Graph_node_wrapper*>(source);
        if (!input || !output || !in_library())
            return false;
        // Without a source an inner node feeds on an input of its packaged graph.
        if (!source) {
            // A node at the top level has no enclosing graph whose input it could read.
            if (!m_node->get_owner())
                return false;
            return m_node->set_input_attachment(input, nullptr, output, false);
        }
        // The source is known to be non-null here, so a failed cast means an object of another
        // implementation. The holders are compared before any model pointer is looked at.
        if (!from || from->m_holder != m_holder || !from->in_library())
            return false;
        // Both ends lie in the same graph: the library's top level or one packaged graph.
        if (from->m_node->get_owner() != m_node->get_owner())
            return false;
        std::string head, member;
        Graph_parameter::split_attachment_name(input, head, member);
        // May be null for an unknown input. No reference is assumed then, and the model's own
        // answer becomes the result.
        const Graph_parameter* parameter = m_node->inputs().find(head);
        // A shader or BSDF input takes the source as a reference, not as a value.
        bool is_reference = false;
        if (parameter && parameter->get_type())
            is_reference = parameter->get_type()->kind == COMPILER::Graph_type_kind::Shader ||
                           parameter->get_type()->kind == COMPILER::Graph_type_kind::Bsdf;
        return m_node->set_input_attachment(input, from->m_node, output, is_reference);
    }
    bool remove_input_attachment(const char* input) override
    {
        if (!input || !in_library())
            return false;
        std::string head, member;
        Graph_parameter::split_attachment_name(input, head, member);
        // Only the input's existence is checked. The result is true for a known input even when
        // nothing was attached to it.
        if (!m_node->inputs().find(head))
            return false;
        m_node->remove_attachment(input, true);
        return true;
    }
    IGraph_annotations* get_annotations() override
    {
        if (!m_holder->get())
            return nullptr;
        List_owner owner;
        owner.holder = m_holder;
        owner.node = m_node;
        return new Graph_annotations_wrapper(std::move(owner));
    }
    const char* get_shader_type() const override
    {
        if (!m_holder->get())
            return nullptr;
        // Stored in the wrapper because the model's answer is only a value for this call, and the
        // returned characters need somewhere to live. They stay valid until the next call on this
        // object. An empty answer is given out as null.
        m_shader_type = m_node->get_shader_type();
        return m_shader_type.empty() ? nullptr : m_shader_type.c_str();
    }

    const Graph_library_handle& holder() const { return m_holder; }
    Graph_node* model() const { return m_holder->get() ? m_node : nullptr; }

private:
    mutable std::string m_shader_type;

    // A removed node is still shown but no longer wired.
    bool in_library() const { return m_holder->get() && !m_holder->was_removed(m_node); }

    Graph_library_handle m_holder;
    Graph_node* m_node;
};

// True for inputs and outputs that stand for a shader or BSDF, the same test that
// set_input_attachment() makes for a node's input. A parameter without a type counts as a value.
bool is_reference_type(const Graph_parameter& parameter)
{
    return parameter.get_type() && (parameter.get_type()->kind == COMPILER::Graph_type_kind::Shader ||
                                    parameter.get_type()->kind == COMPILER::Graph_type_kind::Bsdf);
}

// The second view of a packaged graph, for its inner nodes and the wiring of its outputs. It
// points at the same class object as Graph_node_class_wrapper, so edits through either are seen by
// both. Inner nodes are owned by the class, while nodes taken out go to the holder that is shared
// with the library.
class Ambrel_node_class_wrapper : public Interface_impl<IAmbrel_node_class> {
public:
    Ambrel_node_class_wrapper(Graph_library_handle holder, Ambrel_node_class* node_class)
        : m_holder(std::move(holder)), m_class(node_class)
    {
    }

    Interface* get_interface(int id) override
    {
        if (id == IGraph_node_class::INTERFACE_ID)
            return model() ? wrap_graph_node_class(m_holder, m_class) : nullptr;
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    int get_node_count() const override { return model() ? static_cast<int>(m_class->nodes().size()) : 0; }
    IGraph_node* get_node(int index) override
    {
        if (index < 0 || index >= get_node_count())
            return nullptr;
        return wrap_graph_node(m_holder, m_class->nodes()[static_cast<size_t>(index)].get());
    }
    // Accepts only a node that was removed before, from the library or from a packaged graph.
    // Moving a node into a graph is therefore remove_node() where it is now, followed by this
    // call. The host's object for the node stays valid throughout, as the node keeps its address.
    bool add_node(IGraph_node* node) override
    {
        Graph_node_wrapper* wrapper = dynamic_cast<Graph_node_wrapper*>(node);
        if (!model() || !wrapper || wrapper->holder() != m_holder)
            return false;
        Graph_node* inner = wrapper->model();
        // Tested before ownership is taken from the holder. Were the node taken first and then
        // refused, it would be freed while the host's object still points at it.
        if (!m_holder->was_removed(inner) || m_class->find_node(inner->get_name()))
            return false;
        // A graph that held an instance of itself would have no end.
        if (class_reaches(inner->get_class(), m_class))
            return false;
        m_class->add_node(m_holder->take_removed(inner));
        return true;
    }
    bool remove_node(IGraph_node* node) override
    {
        Graph_node_wrapper* wrapper = dynamic_cast<Graph_node_wrapper*>(node);
        if (!model() || !wrapper || wrapper->holder() != m_holder)
            return false;
        Graph_node* inner = wrapper->model();
        if (inner->get_owner() != m_class)
            return false;
        // Comes before the removal, so that no neighbour in the graph is left attached to a node
        // that is no longer in it.
        inner->detach_all();
        std::unique_ptr<Graph_node> removed = m_class->remove_node(inner);
        if (!removed)
            return false;
        // The host still holds the object it passed in. Keeping the node here leaves that object
        // valid and lets add_node() put the node back.
        m_holder->removed_nodes.push_back(std::move(removed));
        m_class->internal_input_changed();
        return true;
    }
    bool set_internal_input_attachment(const char* output, IGraph_node* node, const char* source) override
    {
        if (!model() || !output || !source)
            return false;
        std::string head, member;
        Graph_parameter::split_attachment_name(output, head, member);
        Graph_parameter* graph_output = m_class->outputs().find(head);
        if (!graph_output)
            return false;
        Graph_node* inner = nullptr;
        if (node) {
            Graph_node_wrapper* wrapper = dynamic_cast<Graph_node_wrapper*>(node);
            // A node that was passed but is foreign, from another library or from another graph is
            // refused. It must not be treated as null, because null has a meaning of its own and
            // goes on to the class as it is.
            inner = wrapper && wrapper->holder() == m_holder ? wrapper->model() : nullptr;
            if (!inner || inner->get_owner() != m_class)
                return false;
        }
        // The graph output decides whether the feed is a reference, just as the receiving input
        // does between two nodes.
        return m_class->set_internal_input_attachment(output, inner, source, is_reference_type(*graph_output));
    }
    bool remove_internal_input_attachment(const char* output) override
    {
        if (!model() || !output)
            return false;
        return m_class->remove_internal_input_attachment(output);
    }
    void add_user_type(IType* type) override
    {
        if (!model() || !type)
            return;
        COMPILER::Graph_type_ptr made = COMPILER::from_itype(type);
        // There is no result to report with, so a type that is neither a struct nor an enum is
        // dropped without notice.
        if (made && (made->kind == COMPILER::Graph_type_kind::Struct || made->kind == COMPILER::Graph_type_kind::Enum))
            m_class->add_user_type(std::move(made));
    }
    bool is_graph() const override { return model() && m_class->is_graph(); }
    Ambrel_node_class* get_model() const { return model(); }
    bool set_class_name(const char* name) override
    {
        Graph_library* library = m_holder->get();
        if (!library || !name || !*name)
            return false;
        Graph_node_class* other = library->lookup_class(name);
        // Finding the class itself is no clash, so setting the name it already has succeeds.
        if (other && other != m_class)
            return false;
        m_class->set_name(name);
        return true;
    }

private:
    Ambrel_node_class* model() const { return m_holder->get() ? m_class : nullptr; }
    // Removes the feeds of the member (every feed when `all`) with their mirrors on the inner
    // nodes' outputs.
    Graph_library_handle m_holder;
    Ambrel_node_class* m_class;
};

IAmbrel_node_class* wrap_ambrel_node_class(const Graph_library_handle& holder, Ambrel_node_class* node_class)
{
    return new Ambrel_node_class_wrapper(holder, node_class);
}

// Declared ahead because the library wrapper's merge from a file needs it, while its definition
// stands with the other loading helpers.
COMPILER::Graph_read_options read_options();

// The node and every node upstream of it, each once, however the graph loops.
std::set<Graph_node*> collect_graph_nodes(Graph_node* start)
{
    std::set<Graph_node*> found;
    std::vector<Graph_node*> pending{start};
    while (!pending.empty()) {
        Graph_node* node = pending.back();
        pending.pop_back();
        // Inputs fed by the enclosing graph carry no node and arrive here as null. If A reads B
        // and C and both read D, D is pushed twice but its inputs are followed once.
        if (!node || !found.insert(node).second)
            continue;
        for (const Graph_parameter& input : node->inputs())
            for (const COMPILER::Graph_attachment& attachment : input.attachments())
                pending.push_back(attachment.node);
    }
    return found;
}

// The library as a whole: its classes, its nodes, and the transfer of both between libraries.
// Taking out and putting back work through the holder's removed lists. Operations that bring in
// outside content test for a read-only library themselves, while creating a class or node leaves
// refusal to the model.
class Graph_library_wrapper : public Interface_impl<IGraph_library> {
public:
    explicit Graph_library_wrapper(Graph_library_handle holder) : m_holder(std::move(holder)) {}

    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    int get_class_count() const override
    {
        return m_holder->get() ? static_cast<int>(m_holder->get()->all_classes().size()) : 0;
    }
    // The index refers to a list built for this call. Adding or removing a class may shift it, so
    // an index from before such a change should not be reused.
    IGraph_node_class* get_class(int index) override
    {
        if (!m_holder->get() || index < 0)
            return nullptr;
        const std::vector<Graph_node_class*> classes = m_holder->get()->all_classes();
        return static_cast<size_t>(index) < classes.size()
                   ? wrap_graph_node_class(m_holder, classes[static_cast<size_t>(index)])
                   : nullptr;
    }
    IGraph_node_class* get_class(const char* name) override
    {
        Graph_node_class* found = name && m_holder->get() ? m_holder->get()->lookup_class(name) : nullptr;
        return found ? wrap_graph_node_class(m_holder, found) : nullptr;
    }
    IGraph_node_class* create_class(IGraph_node_class::Class_type type, const char* name) override
    {
        Graph_library* library = m_holder->get();
        if (!library || !name || !*name)
            return nullptr;
        std::unique_ptr<Graph_node_class> made;
        // PACKAGED_GRAPH makes an empty graph and any other type a source class. The wrapper gets
        // the pointer the library returns, since the ownership has moved by then.
        if (type == IGraph_node_class::PACKAGED_GRAPH)
            made = std::make_unique<Ambrel_node_class>(name, false);
        else
            made = std::make_unique<COMPILER::Source_node_class>(name, std::string());
        Graph_node_class* added = library->add_class(std::move(made));
        return added ? wrap_graph_node_class(m_holder, added) : nullptr;
    }
    bool add_class(IGraph_node_class* node_class) override
    {
        Graph_node_class_wrapper* wrapper = dynamic_cast<Graph_node_class_wrapper*>(node_class);
        Graph_library* library = m_holder->get();
        // A class of this same library is refused, as is one whose own library is gone. The two
        // libraries stay independent afterwards: editing one class does not change its copy.
        if (!library || !wrapper || wrapper->holder() == m_holder || !wrapper->model())
            return false;
        // The class belongs to its own library: this one gets a copy that shares nothing.
        const Graph_node_class* model = wrapper->model();
        COMPILER::Graph_class_map map;
        // A packaged graph needs the classes of its inner nodes as well, so deep_clone() gets the
        // target library and enters the results itself. A source class stands alone: it is cloned
        // and then added here. If the library refuses it, the copy is freed with its owning
        // pointer.
        if (model->get_kind() == Graph_node_class::Kind::Ambrel)
            return static_cast<const Ambrel_node_class*>(model)->deep_clone(*library, map) != nullptr;
        std::unique_ptr<Graph_node_class> copy = model->clone(map);
        return copy && library->add_class(std::move(copy)) != nullptr;
    }
    bool remove_class(IGraph_node_class* node_class) override
    {
        Graph_node_class_wrapper* wrapper = dynamic_cast<Graph_node_class_wrapper*>(node_class);
        Graph_library* library = m_holder->get();
        if (!library || !wrapper || wrapper->holder() != m_holder || !wrapper->model())
            return false;
        Graph_node_class* model = wrapper->model();
        // Nodes, wherever they are, must not outlive their class.
        if (!library->contains(model) || !model->instances().empty())
            return false;
        std::unique_ptr<Graph_node_class> removed = library->remove_class(model);
        if (!removed)
            return false;
        // Host objects for the class may still exist. The class stays with the holder until the
        // holder itself goes.
        m_holder->removed_classes.push_back(std::move(removed));
        return true;
    }
    int get_node_count() const override
    {
        return m_holder->get() ? static_cast<int>(m_holder->get()->all_nodes().size()) : 0;
    }
    IGraph_node* get_node(int index) override
    {
        if (!m_holder->get() || index < 0)
            return nullptr;
        const std::vector<Graph_node*> nodes = m_holder->get()->all_nodes();
        return static_cast<size_t>(index) < nodes.size() ? wrap_graph_node(m_holder, nodes[static_cast<size_t>(index)])
                                                          : nullptr;
    }
    IGraph_node* get_node(const char* name) override
    {
        Graph_node* found = name && m_holder->get() ? m_holder->get()->find_node(name, false) : nullptr;
        return found ? wrap_graph_node(m_holder, found) : nullptr;
    }
    IGraph_node* create_node(IGraph_node_class* node_class, const char* name) override
    {
        Graph_node_class_wrapper* wrapper = dynamic_cast<Graph_node_class_wrapper*>(node_class);
        Graph_library* library = m_holder->get();
        // With the library present and the holders equal, the wrapper's model() cannot be null, so
        // it is used below without another test. The removed-class test is needed because a
        // wrapper of a removed class still gives its model.
        if (!library || !name || !wrapper || wrapper->holder() != m_holder ||
            m_holder->was_removed_class(wrapper->model()))
            return nullptr;
        Graph_node* made = library->add_node(wrapper->model()->create_instance(name));
        return made ? wrap_graph_node(m_holder, made) : nullptr;
    }
    bool remove_node(IGraph_node* node) override
    {
        Graph_node_wrapper* wrapper = dynamic_cast<Graph_node_wrapper*>(node);
        Graph_library* library = m_holder->get();
        if (!library || !wrapper || wrapper->holder() != m_holder)
            return false;
        Graph_node* model = wrapper->model();
        // Searches the nodes the library owns directly. A node inside a packaged graph is not
        // among them and has to be removed through that graph's own object.
        const auto& own = library->nodes();
        if (std::none_of(own.begin(), own.end(), [&](const std::unique_ptr<Graph_node>& n) { return n.get() == model; }))
            return false;
        // Both directions of wiring are cut while the node is still in the library. A node put
        // back later with add_node() therefore returns unconnected.
        model->detach_all();
        std::unique_ptr<Graph_node> removed = library->remove_node(model);
        if (!removed)
            return false;
        m_holder->removed_nodes.push_back(std::move(removed));
        return true;
    }
    // The way back for a node taken out by remove_node(). The name is looked up before the holder
    // gives the node up, because a refusal by the library after that would free a node the host
    // still has an object for.
    bool add_node(IGraph_node* node) override
    {
        Graph_node_wrapper* wrapper = dynamic_cast<Graph_node_wrapper*>(node);
        Graph_library* library = m_holder->get();
        if (!library || !wrapper || wrapper->holder() != m_holder || library->is_read_only())
            return false;
        Graph_node* model = wrapper->model();
        if (!m_holder->was_removed(model) || library->lookup_node(model->get_name()))
            return false;
        return library->add_node(m_holder->take_removed(model)) != nullptr;
    }
    // Moves the other library's content into this one. All the conditions are tested before
    // anything moves, so a refusal leaves both as they were. A library cannot be merged into
    // itself.
    bool merge(IGraph_library* other) override
    {
        Graph_library_wrapper* from = dynamic_cast<Graph_library_wrapper*>(other);
        Graph_library* library = m_holder->get();
        if (!library || !from || !from->m_holder->get() || from->m_holder == m_holder || library->is_read_only())
            return false;
        // The other library's objects that its host still holds then live here; a library
        // that already keeps this one alive would make the two keep each other forever.
        if (m_holder->keeps(from->m_holder.get()))
            return false;
        // An import this library would not take is freed by the model with all its nodes and
        // classes, which the other library's host may hold.
        for (const auto& import : from->m_holder->get()->imports())
            if (!takes_import(*library, *import))
                return false;
        take_in(*from->m_holder);
        // Host objects made from the other library keep its holder, yet the nodes they point at
        // now belong to this one. The link keeps this library alive for them, even after the host
        // has released it.
        from->m_holder->merged_into.push_back(m_holder);
        return true;
    }
    // Reads a file into the library, choosing by extension: ".kvd" is compiled as source into the
    // library, ".xkvd" is read as a library of its own and then merged. The match is
    // case-sensitive and other extensions are refused. Messages are treated differently: source
    // records are added to the error object, while those of a library file replace its content.
    bool merge(const char* file, ICompiler_errors* errors) override
    {
        Graph_library* library = m_holder->get();
        if (!library || !file || library->is_read_only())
            return false;
        const std::string path = file;
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        // A dot counts only within the last path part. In "lib.v2/materials" the dot is at 3 and
        // the slash at 6, so there is no extension; in "lib/a.kvd" the dot at 5 follows the slash
        // at 3 and gives ".kvd".
        const std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                          ? std::string()
                                          : path.substr(dot);
        COMPILER::Compiler_errors_wrapper* target = dynamic_cast<COMPILER::Compiler_errors_wrapper*>(errors);
        if (extension == ".kvd") {
            // Records the caller already holds count: a source read among errors adds nothing.
            if (target && !target->get_records().empty())
                return false;
            std::vector<COMPILER::Korvid_error> records;
            const bool read = library->read_korvid(path, records);
            if (target)
                for (COMPILER::Korvid_error& record : records)
                    target->get_records().push_back(std::move(record));
            return read;
        }
        if (extension != ".xkvd")
            return false;
        std::vector<COMPILER::Korvid_error> records;
        std::unique_ptr<Graph_library> read = COMPILER::graph_library_from_file(path, read_options(), &records);
        // An error object is cleared only when there is something to put in. Records may also
        // accompany a successful read, so their presence is not a failure; the result tells that.
        if (target && !records.empty()) {
            target->clear_messages();
            for (COMPILER::Korvid_error& record : records)
                target->get_records().push_back(std::move(record));
        }
        if (!read)
            return false;
        read->add_intrinsics();
        // Merged without take_in(): no wrapper was made for this library, so what the merge leaves
        // behind can go with it at the end of the call.
        library->merge(*read);
        return true;
    }
    // Copies a node with everything upstream of it from another library. It checks the names, then
    // copies each node with its class, and finally turns the copies' attachments from source nodes
    // to copies. The last step has to wait until all copies exist, since graphs may loop and no
    // order would have each source copied before its readers.
    bool clone_graph(IGraph_library* source, const char* node_name) override
    {
        Graph_library_wrapper* from = dynamic_cast<Graph_library_wrapper*>(source);
        Graph_library* library = m_holder->get();
        Graph_library* other = from ? from->m_holder->get() : nullptr;
        if (!library || !other || other == library || !node_name || library->is_read_only())
            return false;
        Graph_node* start = other->find_node(node_name, false);
        if (!start)
            return false;
        const std::set<Graph_node*> nodes = collect_graph_nodes(start);
        // A copy the library refused would leave the others wired into the source.
        for (const Graph_node* node : nodes)
            if (!node->get_class() || library->lookup_node(node->get_name()))
                return false;
        // Shared by all the nodes of this call, so nodes of one class get one copied class and not
        // a copy each.
        COMPILER::Graph_class_map classes;
        std::map<const Graph_node*, Graph_node*> copies;
        for (Graph_node* node : nodes) {
            Graph_node_class* copy_class = copied_class(*library, node->get_class(), classes);
            if (!copy_class)
                break;
            std::unique_ptr<Graph_node> copy = node->clone();
            // The clone comes from the source library and must be tied to this library's class
            // before it is added here.
            copy->set_class(copy_class);
            copies[node] = library->add_node(std::move(copy));
        }
        std::set<const Graph_node*> made;
        for (const auto& entry : copies)
            made.insert(entry.second);
        for (const auto& entry : copies) {
            Graph_node* copy = entry.second;
            if (!copy)
                continue;
            // Say A feeds B and C, and B is cloned: A and B are copied. A's copy still records C
            // as a reader after this step, because C has no copy. The erasing below drops that
            // entry and keeps the one for B's copy.
            copy->retarget_attachments(copies);
            // Outputs also record the source's other readers, which were not copied.
            for (Graph_parameter_list* list : {&copy->inputs(), &copy->outputs()})
                for (Graph_parameter& parameter : *list) {
                    std::vector<COMPILER::Graph_attachment>& attachments = parameter.attachments();
                    attachments.erase(std::remove_if(attachments.begin(), attachments.end(),
                                                     [&](const COMPILER::Graph_attachment& a) {
                                                         // Attachments without a node refer to nothing in the
                                                         // source library and are kept.
                                                         return a.node && !made.count(a.node);
                                                     }),
                                      attachments.end());
                }
        }
        // False when a class could not be provided, which leaves fewer copies than nodes, or when
        // the library refused a node, which leaves a null among them. Copies made before that stay
        // in the library, wired among themselves.
        return copies.size() == nodes.size() && !made.count(nullptr);
    }
    bool save(const char* file) override
    {
        Graph_library* library = m_holder->get();
        if (!library || !file || !*file || library->is_read_only())
            return false;
        COMPILER::Xml_graph_library_writer writer(*library);
        if (!writer.write_file(file))
            return false;
        // Set only after the file was written, so that a failed save keeps the earlier name.
        library->set_file_path(file);
        return true;
    }
    const char* get_file_name() const override
    {
        return m_holder->get() ? m_holder->get()->get_file_path().c_str() : "";
    }
    COMPILER::Graph_event_handler* get_event_handler() const override
    {
        return m_holder->get() ? m_holder->get()->get_event_handler() : nullptr;
    }
    void set_event_handler(COMPILER::Graph_event_handler* handler) override
    {
        if (Graph_library* library = m_holder->get())
            library->set_event_handler(handler);
    }
    // The host may free its handler once the library is gone for it; the memory stays until
    // its last object does.
    void destroy() override
    {
        // The handler is taken out while the library can still be reached through get(); the mark
        // follows.
        if (Graph_library* library = m_holder->get())
            library->set_event_handler(nullptr);
        m_holder->destroyed = true;
    }

    const Graph_library_handle& holder() const { return m_holder; }

private:
    // The copy of a source class that this library uses: one made earlier in the same copy,
    // a new one, or, when the library refuses the new one for its name, its own of the name.
    static Graph_node_class* copied_class(Graph_library& library, Graph_node_class* node_class,
                                          COMPILER::Graph_class_map& classes)
    {
        // The map is consulted first. It makes later nodes of a class share its copy, and
        // deep_clone() uses the same map for the classes of inner nodes.
        auto known = classes.find(node_class);
        if (known != classes.end())
            return known->second;
        Graph_node_class* copy = nullptr;
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel) {
            copy = static_cast<const Ambrel_node_class*>(node_class)->deep_clone(library, classes);
        } else if (std::unique_ptr<Graph_node_class> made = node_class->clone(classes)) {
            copy = library.add_class(std::move(made));
        }
        // A refused copy falls back to the class of the same name that is already here. The two
        // are matched by name only; their parameters are not compared.
        if (!copy)
            copy = library.lookup_class(node_class->get_name());
        if (copy)
            classes[node_class] = copy;
        return copy;
    }

    // Decides whether an import of the other library can move here. It is refused when it imports
    // this library, which would close a circle, when it is the same file, or when this library
    // already imports that object or path. merge() asks for each import before moving anything.
    static bool takes_import(const Graph_library& library, const Graph_library& import)
    {
        if (import.has_import(library.get_file_path()) || import.get_file_path() == library.get_file_path())
            return false;
        for (const auto& own : library.imports())
            if (own.get() == &import || own->get_file_path() == import.get_file_path())
                return false;
        return true;
    }

    // Before the model moves the other library's content here, what it would leave behind
    // and free (nodes of names this library has, classes of names it has) goes to the other
    // holder's keeping, so that the host's objects of them stay valid.
    void take_in(Graph_library_holder& other)
    {
        Graph_library* library = m_holder->get();
        Graph_library* from = other.get();
        // Collected first and removed in a second loop, because removing a node changes the list
        // that is being walked. The classes below are handled in the same way.
        std::vector<Graph_node*> clashing;
        for (const auto& node : from->nodes())
            if (library->lookup_node(node->get_name()))
                clashing.push_back(node.get());
        for (Graph_node* node : clashing) {
            // The other nodes are about to move to this library, so their attachments to a node
            // that stays behind are cut first.
            node->detach_all();
            if (std::unique_ptr<Graph_node> removed = from->remove_node(node))
                other.removed_nodes.push_back(std::move(removed));
        }
        std::vector<const Graph_node_class*> kept;
        for (const auto& node_class : from->classes())
            for (const auto& own : library->classes())
                if (own->get_name() == node_class->get_name())
                    kept.push_back(node_class.get());
        for (const Graph_node_class* node_class : kept)
            if (std::unique_ptr<Graph_node_class> removed = from->remove_class(node_class))
                other.removed_classes.push_back(std::move(removed));
        // By now the nodes and classes whose names clash are in the other holder's lists, so the
        // model finds nothing of those names to drop.
        library->merge(*from);
    }

    Graph_library_handle m_holder;
};

// Null for a null pointer and for an error object of another implementation. Callers then skip the
// reporting but still do their work.
COMPILER::Compiler_errors_wrapper* own_errors(ICompiler_errors* errors)
{
    return dynamic_cast<COMPILER::Compiler_errors_wrapper*>(errors);
}

// A read with messages replaces what the error object held; one without leaves it alone.
void hand_over(std::vector<COMPILER::Korvid_error>& records, ICompiler_errors* errors)
{
    COMPILER::Compiler_errors_wrapper* target = own_errors(errors);
    if (!target || records.empty())
        return;
    target->clear_messages();
    for (COMPILER::Korvid_error& record : records)
        target->get_records().push_back(std::move(record));
}

// The editor's readers as installed when the load starts.
COMPILER::Graph_read_options read_options()
{
    COMPILER::Graph_read_options options;
    if (COMPILER::mod_compiler)
        options.services = COMPILER::mod_compiler->get_graph_library_services();
    // The callbacks are captured by value. If the host installs others while a load is running,
    // that load keeps the ones it started with.
    if (Gui_data_reader reader = s_gui_data_reader_cb)
        options.gui_data_callback = [reader](Graph_node* node, const std::string& text) { reader(node, text.c_str()); };
    if (Render_data_reader reader = s_render_data_reader_cb) {
        IVesk_renderer* renderer = s_renderer;
        // The reader needs a renderer to deliver to. Without one the callback stays unset and
        // render data in the file is not passed on.
        if (renderer)
            options.render_data_callback = [reader, renderer](const std::string& text) { reader(renderer, text.c_str()); };
    }
    return options;
}

// Wraps a manager in one of two ways. From a plain pointer it only refers to it, and the caller
// must keep the manager alive longer than the wrapper; from an owning pointer it frees the manager
// together with itself.
class Graph_library_mgr_wrapper : public Interface_impl<IGraph_library_manager> {
public:
    explicit Graph_library_mgr_wrapper(COMPILER::Graph_library_manager* manager) : m_manager(manager) {}
    // Takes the manager over: it goes with the wrapper.
    explicit Graph_library_mgr_wrapper(std::unique_ptr<COMPILER::Graph_library_manager> owned)
        : m_manager(owned.get()), m_owned(std::move(owned))
    {
    }

    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    COMPILER::Graph_library_manager* get_manager() const { return m_manager; }

private:
    // Must stay declared before m_owned. Members are initialised in the order of declaration, and
    // the owning constructor reads the pointer from its argument before moving the argument away;
    // in the reverse order this would be null.
    COMPILER::Graph_library_manager* m_manager;
    std::unique_ptr<COMPILER::Graph_library_manager> m_owned;
};

// The common end of creating and loading. A failed read passes through as null, and a good one
// gets its intrinsics before the host can see it.
IGraph_library* loaded(std::unique_ptr<Graph_library> library)
{
    if (!library)
        return nullptr;
    library->add_intrinsics();
    return wrap_graph_library(std::move(library));
}

// A file, or with `text` a text, read with these options.
IGraph_library* load_library(const char* path, const char* text, IGraph_library_manager* toolbox,
                             ICompiler_errors* errors, COMPILER::Graph_read_options options)
{
    std::vector<COMPILER::Korvid_error> records;
    // A null or foreign toolbox gives no manager, and the library is read without one.
    options.manager = unwrap_graph_lib_mgr(toolbox);
    // The text decides: when it is given, the path is not used.
    std::unique_ptr<Graph_library> library = text ? COMPILER::graph_library_from_string(text, options, &records)
                                                  : COMPILER::graph_library_from_file(path, options, &records);
    // Handed over before the result is tested, as a failed read is when the messages matter most.
    hand_over(records, errors);
    return loaded(std::move(library));
}

// The entry point for a host: it makes types and libraries and keeps no state of its own. Type
// requests test their arguments first and answer null for ones out of range, so the type factories
// see only codes and sizes that passed.
class Vesk_graph_impl : public Interface_impl<IVesk_graph> {
public:
    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    IType* create_type_any() override { return Type_any::get_instance(); }
    IType* create_type_atomic(IType_atomic::Code code) override
    {
        // The code is used to select an instance, and a host can pass any number in the enum's
        // place, so both ends of the range are tested.
        return code >= 0 && code < IType_atomic::CODE_COUNT ? Type_atomic::get_instance(code) : nullptr;
    }
    IType* create_type_vector(IType_atomic::Code code, int size) override
    {
        return size >= 2 && size <= 4 ? Type_vector::get_instance(code, size) : nullptr;
    }
    IType* create_type_matrix(IType_atomic::Code code, int rows, int columns) override
    {
        return Type_matrix::get_instance(code, rows, columns);
    }
    IType* create_type_color() override { return Type_alias::get_instance_color(); }
    IType* create_type_color3() override { return Type_alias::get_instance_color3(); }
    IType* create_type_alias(IType* type, const char* name) override
    {
        return type && name ? Type_alias::get_instance(type, name, 0) : nullptr;
    }
    IType* create_type_array(IType* element) override
    {
        return element ? Type_array::get_instance(element) : nullptr;
    }
    // Size 0 is accepted and is still a request for a sized array. The form without a size is made
    // by the overload above.
    IType* create_type_array(IType* element, int size) override
    {
        return element && size >= 0 ? Type_array::get_instance(element, size) : nullptr;
    }
    IType* create_type_constructor(const char* name) override
    {
        return name ? Type_function::get_instance(name) : nullptr;
    }
    IType* create_type_function(IType* return_type, const char* name) override
    {
        return return_type && name ? Type_function::get_instance(return_type, name) : nullptr;
    }
    IType* create_type_struct(const char* name) override { return name ? Type_struct::get_instance(name) : nullptr; }
    IType* create_type_enum(const char* name) override { return name ? Type_enum::get_instance(name) : nullptr; }
    IType* create_type_texture_sampler(IType_atomic::Code texture, IType* return_type) override
    {
        if (!return_type || texture < 0 || texture >= IType_atomic::CODE_COUNT)
            return nullptr;
        return Type_texture_sampler::get_instance(texture, return_type);
    }
    IType* create_type_ray() override { return Type_struct::get_instance_ray(); }
    IType* create_type_light_profile() override { return Type_struct::get_instance_light_profile(); }
    IType* create_type_particle_map() override { return Type_struct::get_instance_particle_map(); }
    IType* create_type_particle_map_options() override { return Type_struct::get_instance_particle_map_options(); }
    IType* create_type_trace_options() override { return Type_struct::get_instance_trace_options(); }
    IType* create_type_occlusion_options() override { return Type_struct::get_instance_occlusion_options(); }
    IType* create_type_irradiance_options() override { return Type_struct::get_instance_irradiance_options(); }
    IType* create_type_light_iterator() override { return Type_struct::get_instance_light_iterator(); }
    IType* create_type_light_iterator_options() override
    {
        return Type_struct::get_instance_light_iterator_options();
    }
    IType* create_type_sample_iterator() override { return Type_struct::get_instance_sample_iterator(); }
    IGraph_library_manager* load_toolbox(const char* path, ICompiler_errors* errors) override
    {
        COMPILER::Compiler_errors_wrapper* target = own_errors(errors);
        // Cleared even when the request fails straight away, so old messages are not mistaken for
        // its result. The graph loads behave differently: they leave the error object alone unless
        // they have messages.
        if (target)
            target->clear_messages();
        if (!s_toolbox_loader || !path)
            return nullptr;
        std::vector<COMPILER::Korvid_error> records;
        COMPILER::Graph_library_manager* manager = s_toolbox_loader(path, records);
        if (target)
            for (COMPILER::Korvid_error& record : records)
                target->get_records().push_back(std::move(record));
        // The loader made the manager for this request only.
        return manager ? new Graph_library_mgr_wrapper(std::unique_ptr<COMPILER::Graph_library_manager>(manager))
                       : nullptr;
    }
    IGraph_library* create_graph_library() override
    {
        // Works without the compiler module too, with services that are empty defaults. The new
        // library goes through the same final step as a loaded one and thus has the intrinsics
        // from the start.
        return loaded(std::make_unique<Graph_library>(
            COMPILER::mod_compiler ? COMPILER::mod_compiler->get_graph_library_services() : COMPILER::Graph_library_services()));
    }
    IGraph_library* load_graph_library(const char* file, ICompiler_errors* errors) override
    {
        return load_graph_library(file, nullptr, errors);
    }
    IGraph_library* load_graph_library_from_string(const char* text, ICompiler_errors* errors) override
    {
        return load_graph_library_from_string(text, nullptr, errors);
    }
    IGraph_library* load_graph_library(const char* file, IGraph_library_manager* toolbox,
                                       ICompiler_errors* errors) override
    {
        return file ? load_library(file, nullptr, toolbox, errors, read_options()) : nullptr;
    }
    IGraph_library* load_graph_library_from_string(const char* text, IGraph_library_manager* toolbox,
                                                   ICompiler_errors* errors) override
    {
        return text ? load_library(nullptr, text, toolbox, errors, read_options()) : nullptr;
    }
};

} // namespace

// The form for callers within the system. It starts from the host's installed readers, so a load
// through here reads as one through the interface would, except where the request says otherwise.
IGraph_library* load_graph_library(const Graph_library_load& load)
{
    if (!load.path && !load.text)
        return nullptr;
    COMPILER::Graph_read_options options = read_options();
    // Replaces the installed reader for this load only; the process-wide one stays in place.
    if (load.gui_data)
        options.gui_data_callback = load.gui_data;
    return load_library(load.path, load.text, load.manager, load.errors, std::move(options));
}

// The start of a holder's life. Taking the library by owning pointer means that it cannot be given
// to two holders, each of which would free it. Objects made later for its nodes and classes must
// use this same holder.
IGraph_library* wrap_graph_library(std::unique_ptr<Graph_library> library)
{
    if (!library)
        return nullptr;
    return new Graph_library_wrapper(std::make_shared<Graph_library_holder>(std::move(library)));
}

// Each call makes a new object, so two requests for one node give different addresses. To learn
// whether they mean the same node, compare the results of unwrap_graph_node().
IGraph_node* wrap_graph_node(const Graph_library_handle& holder, Graph_node* node)
{
    return holder && node ? new Graph_node_wrapper(holder, node) : nullptr;
}

IGraph_node_class* wrap_graph_node_class(const Graph_library_handle& holder, Graph_node_class* node_class)
{
    return holder && node_class ? new Graph_node_class_wrapper(holder, node_class) : nullptr;
}

// Null for a null or foreign object and also when the library is gone for its host. The library
// stays owned by its holder, so the pointer is good only while some object keeps that holder.
Graph_library* unwrap_graph_library(IGraph_library* library)
{
    Graph_library_wrapper* wrapper = dynamic_cast<Graph_library_wrapper*>(library);
    return wrapper ? wrapper->holder()->get() : nullptr;
}

// For callers that have a model node and its library's object but no holder. The node must belong
// to that library, which is not checked: a foreign node would be kept alive by the wrong holder.
IGraph_node* wrap_library_node(IGraph_library* library, Graph_node* node)
{
    Graph_library_wrapper* wrapper = dynamic_cast<Graph_library_wrapper*>(library);
    if (!wrapper || !node || !wrapper->holder()->get())
        return nullptr;
    return wrap_graph_node(wrapper->holder(), node);
}

// A removed node is still returned, as the holder owns it. A caller that needs a node in use has
// to check that separately.
Graph_node* unwrap_graph_node(IGraph_node* node)
{
    Graph_node_wrapper* wrapper = dynamic_cast<Graph_node_wrapper*>(node);
    return wrapper ? wrapper->model() : nullptr;
}

Graph_node_class* unwrap_graph_node_class(IGraph_node_class* node_class)
{
    Graph_node_class_wrapper* wrapper = dynamic_cast<Graph_node_class_wrapper*>(node_class);
    return wrapper ? wrapper->model() : nullptr;
}

// Only refers to the manager, in contrast to load_toolbox(), whose wrapper owns the one it was
// given.
IGraph_library_manager* wrap_graph_lib_mgr(COMPILER::Graph_library_manager* manager)
{
    return manager ? new Graph_library_mgr_wrapper(manager) : nullptr;
}

COMPILER::Graph_library_manager* unwrap_graph_lib_mgr(IGraph_library_manager* manager)
{
    Graph_library_mgr_wrapper* wrapper = dynamic_cast<Graph_library_mgr_wrapper*>(manager);
    return wrapper ? wrapper->get_manager() : nullptr;
}

Ambrel_node_class* unwrap_ambrel_node_class(IAmbrel_node_class* node_class)
{
    Ambrel_node_class_wrapper* wrapper = dynamic_cast<Ambrel_node_class_wrapper*>(node_class);
    return wrapper ? wrapper->get_model() : nullptr;
}

IVesk_graph* get_vesk_graph_interface()
{
    return new Vesk_graph_impl;
}

} // namespace VSDK
} // namespace QV
