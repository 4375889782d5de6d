#include "compiler/driver/vesk_graph_impl.h"

#include "compiler/driver/compiler_options.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/compiler_library.h"

#include <algorithm>
#include <string>

namespace QV {
namespace VSDK {

using COMPILER::Graph_library;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using COMPILER::Graph_parameter_list;

Graph_library_holder::Graph_library_holder(std::unique_ptr<Graph_library> made) : library(std::move(made)) {}

Graph_library_holder::~Graph_library_holder()
{
    // Removed nodes are instances of the library's classes, which must outlive them.
    COMPILER::destroy_newest_first(removed_nodes);
    library.reset();
}

bool Graph_library_holder::was_removed(const Graph_node* node) const
{
    return std::any_of(removed_nodes.begin(), removed_nodes.end(),
                       [&](const std::unique_ptr<Graph_node>& removed) { return removed.get() == node; });
}

namespace {

// Where a parameter list lives: a node's or a class's inputs or outputs. Looked up afresh on
// every use, since the owner may add and remove parameters between two calls.
struct List_owner {
    Graph_library_handle holder;
    Graph_node* node = nullptr;
    Graph_node_class* node_class = nullptr;
    bool outputs = false;

    Graph_parameter_list* list() const
    {
        if (!holder->get())
            return nullptr;
        if (node)
            return outputs ? &node->outputs() : &node->inputs();
        return outputs ? &node_class->outputs() : &node_class->inputs();
    }
};

class Attachment_iterator_imp : public Interface_impl<IAttachment_iterator> {
public:
    Attachment_iterator_imp(List_owner owner, size_t parameter) : m_owner(std::move(owner)), m_parameter(parameter) {}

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
    IGraph_node* get_target_node() const override
    {
        const COMPILER::Graph_attachment* a = current();
        return a && a->node ? wrap_graph_node(m_owner.holder, a->node) : nullptr;
    }

private:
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
    const GRAPH_COMPILER::AST::Value_block block(type.get(), value);
    if (!block.get() && type->size_of() > 0)
        return nullptr;
    return new Value_iterator_imp(type.get(), block.get(), owner ? owner->node : nullptr,
                                  owner ? owner->node_class : nullptr);
}

class Graph_annotations_wrapper : public Interface_impl<IGraph_annotations> {
public:
    Graph_annotations_wrapper(List_owner owner, size_t parameter) : m_owner(std::move(owner)), m_parameter(parameter) {}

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
    const char* get_name(int index) const override
    {
        const COMPILER::Graph_annotation* a = at(index);
        return a && a->type ? a->get_name().c_str() : nullptr;
    }
    int find(const char* name) const override
    {
        const std::vector<COMPILER::Graph_annotation>* list = annotations();
        for (size_t i = 0; name && list && i < list->size(); ++i)
            if ((*list)[i].type && (*list)[i].get_name() == name)
                return static_cast<int>(i);
        return -1;
    }
    IValue_iterator* get_value_iterator(int index) override
    {
        const COMPILER::Graph_annotation* a = at(index);
        return a && a->type ? value_iterator_over(COMPILER::to_itype(*a->type), a->value, nullptr) : nullptr;
    }

private:
    const std::vector<COMPILER::Graph_annotation>* annotations() const
    {
        Graph_parameter_list* list = m_owner.list();
        return list && m_parameter < list->size() ? &(*list)[m_parameter].annotations() : nullptr;
    }
    const COMPILER::Graph_annotation* at(int index) const
    {
        const std::vector<COMPILER::Graph_annotation>* list = annotations();
        return list && index >= 0 && index < static_cast<int>(list->size()) ? &(*list)[static_cast<size_t>(index)]
                                                                           : nullptr;
    }

    List_owner m_owner;
    size_t m_parameter;
};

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
        // Only the system's own iterators are read: their bytes are laid out as their type.
        Value_iterator_imp* own = dynamic_cast<Value_iterator_imp*>(value);
        if (!p || !own || own->at_end())
            return false;
        const COMPILER::Itype_ref mine = p->get_itype();
        const COMPILER::Itype_ref theirs(own->get_type());
        if (!mine || !theirs || !theirs->equals(mine.get()))
            return false;
        COMPILER::Graph_value stored;
        if (!COMPILER::graph_value_from_block(mine.get(), own->get_current_val(), stored))
            return false;
        const std::string name = p->get_name();
        if (!m_owner.outputs && m_owner.node)
            return m_owner.node->set_input_value(name, stored);
        if (!m_owner.outputs && m_owner.node_class)
            return m_owner.node_class->set_input_value(name, stored);
        p->set_value(std::move(stored));
        return true;
    }
    IGraph_annotations* get_annotations() override
    {
        return current() ? new Graph_annotations_wrapper(m_owner, static_cast<size_t>(m_index)) : nullptr;
    }

private:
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
};

IParameter_iterator* make_parameter_iterator(List_owner owner, int parameter_type)
{
    if (parameter_type != IGraph_node_class::INPUTS && parameter_type != IGraph_node_class::OUTPUTS)
        return nullptr;
    if (!owner.holder->get())
        return nullptr;
    owner.outputs = parameter_type == IGraph_node_class::OUTPUTS;
    return new Parameter_iterator_imp(std::move(owner));
}

class Graph_node_class_wrapper : public Interface_impl<IGraph_node_class> {
public:
    Graph_node_class_wrapper(Graph_library_handle holder, Graph_node_class* node_class)
        : m_holder(std::move(holder)), m_class(node_class)
    {
    }

    Interface* get_interface(int id) override
    {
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
    IGraph_node* get_instance(int index) override
    {
        if (index < 0 || index >= get_instance_count())
            return nullptr;
        return wrap_graph_node(m_holder, m_class->instances()[static_cast<size_t>(index)]);
    }

    const Graph_library_handle& holder() const { return m_holder; }
    Graph_node_class* model() const { return m_holder->get() ? m_class : nullptr; }

private:
    Graph_library_handle m_holder;
    Graph_node_class* m_class;
};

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
    bool set_input_attachment(const char* input, IGraph_node* source, const char* output) override
    {
        Graph_node_wrapper* from = dynamic_cast<Graph_node_wrapper*>(source);
        if (!input || !output || !from || from->m_holder != m_holder || !in_library() || !from->in_library())
            return false;
        std::string head, member;
        Graph_parameter::split_attachment_name(input, head, member);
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
        if (!m_node->inputs().find(head))
            return false;
        m_node->remove_attachment(input, true);
        return true;
    }

    const Graph_library_handle& holder() const { return m_holder; }
    Graph_node* model() const { return m_holder->get() ? m_node : nullptr; }

private:
    // A removed node is still shown but no longer wired.
    bool in_library() const { return m_holder->get() && !m_holder->was_removed(m_node); }

    Graph_library_handle m_holder;
    Graph_node* m_node;
};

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
        if (!library || !name || !wrapper || wrapper->holder() != m_holder)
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
        const auto& own = library->nodes();
        if (std::none_of(own.begin(), own.end(), [&](const std::unique_ptr<Graph_node>& n) { return n.get() == model; }))
            return false;
        model->detach_all();
        std::unique_ptr<Graph_node> removed = library->remove_node(model);
        if (!removed)
            return false;
        m_holder->removed_nodes.push_back(std::move(removed));
        return true;
    }
    bool save(const char* file) override
    {
        Graph_library* library = m_holder->get();
        if (!library || !file || !*file || library->is_read_only())
            return false;
        COMPILER::Xml_graph_library_writer writer(*library);
        if (!writer.write_file(file))
            return false;
        library->set_file_path(file);
        return true;
    }
    const char* get_file_name() const override
    {
        return m_holder->get() ? m_holder->get()->get_file_path().c_str() : "";
    }
    void destroy() override { m_holder->destroyed = true; }

    const Graph_library_handle& holder() const { return m_holder; }

private:
    Graph_library_handle m_holder;
};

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

IGraph_library* loaded(std::unique_ptr<Graph_library> library)
{
    if (!library)
        return nullptr;
    library->add_intrinsics();
    return wrap_graph_library(std::move(library));
}

class Vesk_graph_impl : public Interface_impl<IVesk_graph> {
public:
    Interface* get_interface(int id) override
    {
        if (id != INTERFACE_ID)
            return nullptr;
        reference();
        return this;
    }
    IType* create_type_atomic(IType_atomic::Code code) override
    {
        return code >= 0 && code < IType_atomic::CODE_COUNT ? Type_atomic::get_instance(code) : nullptr;
    }
    IType* create_type_vector(IType_atomic::Code code, int size) override
    {
        return size >= 2 && size <= 4 ? Type_vector::get_instance(code, size) : nullptr;
    }
    IType* create_type_color() override { return Type_alias::get_instance_color(); }
    IGraph_library* create_graph_library() override { return loaded(std::make_unique<Graph_library>()); }
    IGraph_library* load_graph_library(const char* file, ICompiler_errors* errors) override
    {
        if (!file)
            return nullptr;
        std::vector<COMPILER::Korvid_error> records;
        std::unique_ptr<Graph_library> library = COMPILER::graph_library_from_file(file, &records);
        hand_over(records, errors);
        return loaded(std::move(library));
    }
    IGraph_library* load_graph_library_from_string(const char* text, ICompiler_errors* errors) override
    {
        if (!text)
            return nullptr;
        std::vector<COMPILER::Korvid_error> records;
        std::unique_ptr<Graph_library> library = COMPILER::graph_library_from_string(text, &records);
        hand_over(records, errors);
        return loaded(std::move(library));
    }
};

} // namespace

IGraph_library* wrap_graph_library(std::unique_ptr<Graph_library> library)
{
    if (!library)
        return nullptr;
    return new Graph_library_wrapper(std::make_shared<Graph_library_holder>(std::move(library)));
}

IGraph_node* wrap_graph_node(const Graph_library_handle& holder, Graph_node* node)
{
    return holder && node ? new Graph_node_wrapper(holder, node) : nullptr;
}

IGraph_node_class* wrap_graph_node_class(const Graph_library_handle& holder, Graph_node_class* node_class)
{
    return holder && node_class ? new Graph_node_class_wrapper(holder, node_class) : nullptr;
}

Graph_library* unwrap_graph_library(IGraph_library* library)
{
    Graph_library_wrapper* wrapper = dynamic_cast<Graph_library_wrapper*>(library);
    return wrapper ? wrapper->holder()->get() : nullptr;
}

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

IVesk_graph* get_vesk_graph_interface()
{
    return new Vesk_graph_impl;
}

} // namespace VSDK
} // namespace QV
