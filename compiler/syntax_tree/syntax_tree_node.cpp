/*
 * Implements the syntax tree's node, together with the fixed-size memory cells that nodes and
 * related records are taken from. A node links to its first child and its next sibling, keeps
 * short data inline and longer data in a block, and moves seldom-used fields into a cold block
 * that is made on first need. Setters, copies and the reader all go through the same few helpers
 * for file names, data and the cold block, so ownership is settled there. Building, editing,
 * copying, comparing and serialising follow the child and sibling links, mostly from explicit work
 * lists, and deleting a node frees only its own fields while delete_subtree and delete_tree free
 * what hangs below. Literal parsing and the classification methods read the node type and the
 * stored text, and some of them depend on the order of the enumerators.
 */
#include "compiler/syntax_tree/syntax_tree_node.h"

#include "compiler/syntax_tree/syntax_tree_builtin_names.h"
#include "compiler/syntax_tree/syntax_tree_cell_pool.h"
#include "compiler/syntax_tree/syntax_tree_cells_ahead.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_value.h"

#include "base/log/invariant.h"
#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "compiler/syntax_tree/syntax_tree_names.inc"

namespace QV {
namespace SYNTAX_TREE {

namespace {


// The no-data value of state references is also read as text (get_data_str), so a zero
// follows it.
const int no_state_number[2] = {-1, 0};
const char empty_text[] = "";

// The offset just behind `length` characters from `start`. Stored trees are outside input, so
// the sum saturates at the largest offset instead of overflowing.
int offset_after(int start, size_t length)
{
    // The sum is formed in 64 bits so that it cannot wrap. A start of 2147483640 and a length of
    // 10 would make 2147483650, which is cut to INT_MAX, 2147483647; a start of 10 and a length of
    // 3 give 13.
    const long long end = static_cast<long long>(start) +
                          static_cast<long long>(length > INT_MAX ? INT_MAX : length);
    return end > INT_MAX ? INT_MAX : static_cast<int>(end);
}

// Every node names its file and a parse names few files: nodes keep the number of the
// process's one copy of the name. The table never shrinks, so it takes at most FILE_NAMES
// names and FILE_NAME_BYTES of text (stored trees bring names from outside); a node whose name
// finds no room keeps a copy of its own.
const unsigned NO_FILE = 0;
// The top 16-bit value is reserved to mean that the name is held in the node's cold block, just as
// 0 means no file. It must never be handed out as a table number.
const unsigned OWN_FILE = 0xFFFF;
// 65534 names, numbered 1 to 65534: number() increments the count before using it, so 0 stays free
// for NO_FILE and 0xFFFF for OWN_FILE.
const unsigned FILE_NAMES = OWN_FILE - 1;
// 16 MiB of name text, counted without the terminating zeros.
const size_t FILE_NAME_BYTES = size_t(16) << 20;
// Zero until a name is entered; in static storage, so that untouched pages cost nothing.
const char* file_name_table[OWN_FILE + 1];

// Gives each distinct file name one number for the life of the process. Entries are neither
// removed nor renumbered, so a number in a node and a pointer returned by name() both stay valid,
// and two nodes with the same number have the same file.
class File_names {
public:
    // The name's number, or OWN_FILE when the table is full.
    unsigned number(const char* file)
    {
        // Nodes made one after another usually share a file, so each thread remembers its last
        // name and answers a repeat with one strcmp, without the lock or the hash. The pointer
        // goes to the table's text, not to the caller's, which may be gone by the next call.
        thread_local const char* last = nullptr;
        thread_local unsigned last_number = NO_FILE;
        if (last && strcmp(last, file) == 0)
            return last_number;
        // Held for both the lookup and the entry, so that two threads bringing the same new name
        // cannot give it two numbers.
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_numbers.find(file);
        if (found != m_numbers.end()) {
            last = file_name_table[found->second];
            last_number = found->second;
            return last_number;
        }
        const size_t length = strlen(file);
        // The subtraction cannot wrap, because m_bytes grows only by lengths that passed this
        // test. Both the count and the bytes only grow, so a name refused once is refused from
        // then on and never gets a number later.
        if (m_count >= FILE_NAMES || length > FILE_NAME_BYTES - m_bytes)
            return OWN_FILE;
        const unsigned made = ++m_count;
        // The table points into the key held by the map. An unordered_map does not move its
        // elements when it rehashes, so the text keeps its address as long as the entry is not
        // erased.
        auto inserted = m_numbers.emplace(std::string(file, length), made).first;
        m_bytes += length;
        // Written before any node holds the number, so readers need no lock.
        file_name_table[made] = inserted->first.c_str();
        last = file_name_table[made];
        last_number = made;
        return made;
    }

    // Reads the table without the lock and without a range check: the number must be one that
    // number() returned, and not OWN_FILE, whose table entry is never filled.
    const char* name(unsigned number) const { return file_name_table[number]; }

    // Never destroyed: nodes of static trees may name their file after every other static is
    // gone.
    static File_names& instance()
    {
        static File_names* names = new File_names;
        return *names;
    }

private:
    // Guards the map, the two counters and the writing of new table entries.
    std::mutex m_lock;
    std::unordered_map<std::string, unsigned> m_numbers;
    unsigned m_count = 0;
    size_t m_bytes = 0;
};

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Some compilers tell of a sanitizer through __has_feature and others through the __SANITIZE_
// macros, hence the two tests. Should both hold, the second definition has the same text as this
// one, which the preprocessor accepts.
#define ST_NODE_HEAP_CELLS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ST_NODE_HEAP_CELLS 1
#endif

// Sanitizer builds take every cell from the heap instead of the pools, so that they still see
// leaks and stale nodes.
template <size_t CELL_SIZE>
void* take_cell()
{
#ifndef ST_NODE_HEAP_CELLS
    return Cell_pool<CELL_SIZE>::instance().take();
#else
    return ::operator new(CELL_SIZE);
#endif
}

// CELL_SIZE must be the class the cell was taken with. The pools are separate per size, so a cell
// given to another class would later be handed out there with the wrong size.
template <size_t CELL_SIZE>
void give_cell(void* cell)
{
#ifndef ST_NODE_HEAP_CELLS
    Cell_pool<CELL_SIZE>::instance().give(cell);
#else
    ::operator delete(cell);
#endif
}

} // namespace

// Scopes are the most common record after nodes and declarations (one per function the
// standard unit declares, for its parameters), and the next class up from 128 would leave a
// third of each of their cells empty: the class above 128 is a scope's own size. The bound
// keeps the class between its neighbours where a scope would be smaller.
constexpr size_t SCOPE_CELL = std::max<size_t>(sizeof(Environment::Scope), 136);
// The tests in take_tree_cell and give_tree_cell go up in size and expect this class between 128
// and 256. A scope that outgrows 256 bytes needs a new class and a new place in both chains.
static_assert(SCOPE_CELL <= 256 && SCOPE_CELL % alignof(void*) == 0,
              "a scope's cell class lies between the 128- and 256-byte classes");
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
// The standard unit declares a record for every function and every parameter of one, more
// than any record but the nodes.
static_assert(sizeof(Declaration) <= 128, "a declaration fits a 128-byte cell");
#endif

// The entries of a scope's names are 56 bytes, a node's size, one per declaration: the nodes'
// class takes them rather than a 64-byte one, which would leave an eighth of each empty.
constexpr size_t NODE_CELL = sizeof(St_node);
static_assert(NODE_CELL > 32 && NODE_CELL <= 64 && NODE_CELL % alignof(void*) == 0,
              "the nodes' cell class lies between the 32- and 64-byte classes");

// A few classes: the records that use them fit one with little to spare.
void* take_tree_cell(size_t size)
{
    // The first class that holds the size wins. With 56-byte nodes, 20 bytes take a 32-byte cell,
    // 40 take a node's cell, 60 take a 64-byte one and 100 take a 128-byte one; more than 256
    // bytes go to the heap.
    if (size <= 32)
        return take_cell<32>();
    if (size <= NODE_CELL)
        return take_cell<NODE_CELL>();
    if (size <= 64)
        return take_cell<64>();
    if (size <= 96)
        return take_cell<96>();
    if (size <= 128)
        return take_cell<128>();
    if (size <= SCOPE_CELL)
        return take_cell<SCOPE_CELL>();
    if (size <= 256)
        return take_cell<256>();
    return ::operator new(size);
}

// Passes the request on to the pools of all cell sizes. In sanitizer builds there are no pools in
// use, so it does nothing.
void trim_tree_cells()
{
#ifndef ST_NODE_HEAP_CELLS
    Cell_pools::trim_all();
#endif
}

// `size` must fall in the same class as the size given to take_tree_cell, since the cell itself
// does not tell which pool it came from. The chain of tests has to stay the same as the one there.
void give_tree_cell(void* cell, size_t size)
{
    if (!cell)
        return;
    if (size <= 32)
        give_cell<32>(cell);
    else if (size <= NODE_CELL)
        give_cell<NODE_CELL>(cell);
    else if (size <= 64)
        give_cell<64>(cell);
    else if (size <= 96)
        give_cell<96>(cell);
    else if (size <= 128)
        give_cell<128>(cell);
    else if (size <= SCOPE_CELL)
        give_cell<SCOPE_CELL>(cell);
    else if (size <= 256)
        give_cell<256>(cell);
    else
        ::operator delete(cell);
}

namespace {

#ifndef ST_NODE_HEAP_CELLS
// A plain function per cell size, so that the lanes of Tree_cells_readier can hold pools of
// different sizes behind one type of function pointer.
template <size_t CELL_SIZE>
char* ready_cells(char* from, size_t bytes, size_t* covered)
{
    return Cell_pool<CELL_SIZE>::instance().ready_ahead(from, bytes, covered);
}
#endif

} // namespace

// Sets up one lane per cell class with the bytes its expected records will need: 1000 nodes of 56
// bytes make a need of 56000. The entries of counts.cells follow the classes in the order 32, 64,
// 96, 128, scope and 256, so the indices here must match whoever fills them.
Tree_cells_readier::Tree_cells_readier(const Tree_cell_counts& counts)
{
#ifndef ST_NODE_HEAP_CELLS
    m_lanes = {{{&ready_cells<sizeof(St_node)>, counts.nodes * sizeof(St_node), nullptr},
                {&ready_cells<32>, counts.cells[0] * 32, nullptr},
                {&ready_cells<64>, counts.cells[1] * 64, nullptr},
                {&ready_cells<96>, counts.cells[2] * 96, nullptr},
                {&ready_cells<128>, counts.cells[3] * 128, nullptr},
                {&ready_cells<SCOPE_CELL>, counts.cells[4] * SCOPE_CELL, nullptr},
                {&ready_cells<256>, counts.cells[5] * 256, nullptr}}};
#else
    (void)counts;
#endif
}

// The pools are made ready a step at a time in turn, in the order the build takes from them
// all at once, so that none of them is reached late.
bool Tree_cells_readier::step()
{
    // 64 KiB for each lane in a turn. A lane that needs less asks only for its need, such as the
    // 56000 bytes of 1000 nodes.
    constexpr size_t STEP_BYTES = 64 * 1024;
    bool more = false;
    for (Lane& lane : m_lanes) {
        // A need of zero marks a lane as finished or never wanted.
        if (!lane.need)
            continue;
        // Cells the build took meanwhile count too: the build may be well on when its pages
        // are first made ready, and pages past its need would only cost memory.
        size_t covered = 0;
        // The returned position is kept and passed back in, so the next turn goes on where this
        // one stopped. The need is not lowered on the way: `covered` is compared with the whole of
        // it.
        lane.at = lane.ready(lane.at, std::min(STEP_BYTES, lane.need), &covered);
        // A system that cannot make pages ready leaves them to fault in as before.
        if (!lane.at || covered >= lane.need)
            lane.need = 0;
        more = more || lane.need;
    }
    // True while at least one lane has work left, so the caller goes on calling until it gets
    // false.
    return more;
}

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(St_node) == 56, "a parse makes millions of nodes: keep them at 56 bytes");
#endif

void* St_node::operator new(size_t size)
{
    // Only objects of exactly this size fit the node pool. A larger derived class inherits this
    // operator and takes the general heap, and operator delete makes the same choice from the size
    // it is given.
    if (size == sizeof(St_node))
        return take_cell<sizeof(St_node)>();
    return ::operator new(size);
}

void St_node::operator delete(void* cell, size_t size)
{
    if (!cell)
        return;
    if (size == sizeof(St_node)) {
        give_cell<sizeof(St_node)>(cell);
        return;
    }
    ::operator delete(cell);
}

// Gives the small cold block, making it when the node has none. m_cold has three states: null, a
// head alone marked by the HEAD_ONLY bit in the pointer, or the whole block with the bit clear.
// The pointer must therefore not be followed before the bit has been looked at.
St_node::Node_cold_head& St_node::head()
{
    static_assert(alignof(Node_cold_head) > HEAD_ONLY,
                  "a cold block's address leaves the bit that tells the head alone clear");
    if (!m_cold) {
        Node_cold_head* made = new (take_cell<sizeof(Node_cold_head)>()) Node_cold_head;
        m_cold = reinterpret_cast<Node_cold*>(reinterpret_cast<uintptr_t>(made) | HEAD_ONLY);
    }
    return *block();
}

// Gives the whole cold block, making it or growing a head alone into it. Growing moves the head's
// fields to a new cell, so a reference obtained earlier from head() is no longer valid after this
// call.
St_node::Node_cold& St_node::cold()
{
    if (!m_cold) {
        m_cold = new (take_cell<sizeof(Node_cold)>()) Node_cold;
    } else if (head_only()) {
        Node_cold_head* old = block();
        // Allocated before the old head is touched: if it throws, the node still has its head
        // unchanged.
        Node_cold* whole = new (take_cell<sizeof(Node_cold)>()) Node_cold;
        static_cast<Node_cold_head&>(*whole) = *old;
        // The head goes back to its pool without a destructor call, here and in free_cold, so
        // Node_cold_head must not gain members that need one.
        give_cell<sizeof(Node_cold_head)>(old);
        m_cold = whole;
    }
    return *m_cold;
}

// Frees the cold block in whichever form it has. Of what it points to, only the counted type
// reference and the node's own file name are given up here; the declaration, definition, symbol,
// scope and unit are links that are simply dropped.
void St_node::free_cold()
{
    if (!m_cold)
        return;
    if (head_only()) {
        give_cell<sizeof(Node_cold_head)>(block());
        m_cold = nullptr;
        return;
    }
    if (m_cold->type)
        m_cold->type->release();
    delete[] m_cold->own_file;
    m_cold->~Node_cold();
    give_cell<sizeof(Node_cold)>(m_cold);
    m_cold = nullptr;
}

void St_node::release_file()
{
    // A file of its own is kept only in the whole block.
    if (m_file == OWN_FILE) {
        delete[] m_cold->own_file;
        m_cold->own_file = nullptr;
    }
    m_file = NO_FILE;
}

// Sets the file by name: null clears it, a name the table takes is kept as its number, and any
// other is copied into the cold block. `file` is not kept, so the caller may free it afterwards.
void St_node::share_file(const char* file)
{
    if (!file) {
        release_file();
        return;
    }
    const unsigned number = File_names::instance().number(file);
    if (number != OWN_FILE) {
        release_file();
        m_file = number;
        return;
    }
    // `file` may be this node's own copy: the new one is made before the old one goes, and a
    // failed allocation leaves the node as it was.
    std::unique_ptr<char[]> copy(STRING::dup(file));
    // Taken before the old name is released, because making the block may throw. After it nothing
    // can fail.
    Node_cold& block = cold();
    release_file();
    block.own_file = copy.release();
    m_file = OWN_FILE;
}

// Copying from another node needs no lookup when its name is in the table, as the number alone
// says it all. An own copy belongs to one node, so it has to be duplicated.
void St_node::take_file_of(const St_node& other)
{
    if (other.m_file == OWN_FILE) {
        share_file(other.m_cold->own_file);
        return;
    }
    release_file();
    m_file = other.m_file;
}

const char* St_node::get_file() const
{
    if (m_file == NO_FILE)
        return nullptr;
    if (m_file == OWN_FILE)
        return m_cold->own_file;
    return File_names::instance().name(m_file);
}

// Sets the fields without freeing what they held, so it is for constructors only. Constructors run
// it first, because setters such as share_file and set_data release the old value and would
// otherwise read garbage.
void St_node::init_defaults()
{
    m_first_child = nullptr;
    m_sibling = nullptr;
    m_data = nullptr;
    m_cold = nullptr;
    m_line = -1;
    m_start_offset = -1;
    m_end_offset = -1;
    m_node_type = STATE_VARIABLE_REFERENCE;
    m_data_form = DATA_NONE;
    m_file = NO_FILE;
}

// A field beyond the head left at null needs no whole block: the head alone reads it as null.

void St_node::set_declaration(Declaration* declaration)
{
    // Null needs no block when there is none, but must be written when there is one, or the old
    // link would remain. The other setters below follow the same pattern, asking for the whole
    // block where their field lies beyond the head.
    if (declaration || m_cold)
        head().declaration = declaration;
}

void St_node::set_definition(Definition* definition)
{
    if (definition || whole_block())
        cold().definition = definition;
}

void St_node::set_symbol(Symbol* symbol)
{
    if (symbol || whole_block())
        cold().symbol = symbol;
}

void St_node::set_associated_scope(Environment_scope* scope)
{
    if (scope || whole_block())
        cold().associated_scope = scope;
}

void St_node::set_user_value(int value)
{
    // -1 is what a node without a cold block reads as its user value, so storing -1 in such a node
    // would only cost memory.
    if (value != -1 || m_cold)
        head().user_value = value;
}

void St_node::set_unit_field(Compilation_unit* unit)
{
    if (unit || whole_block())
        cold().unit = unit;
}

St_node::St_node()
{
    init_defaults();
}

St_node::St_node(Node_type type, const char* file)
{
    init_defaults();
    m_node_type = type;
    share_file(file);
}

St_node::St_node(Node_type type, const char* file, const char* data)
{
    init_defaults();
    m_node_type = type;
    try {
        share_file(file);
        set_data(data, -1);
    } catch (...) {
        // A constructor that throws does not run the destructor, so what the fields already hold
        // has to be freed by hand.
        free_fields();
        throw;
    }
}

// Makes a node that stands at the place of `where`: same file, line and offsets, but no data,
// children or unit.
St_node::St_node(Node_type type, const St_node& where)
{
    init_defaults();
    m_node_type = type;
    take_file_of(where);
    m_line = where.m_line;
    m_start_offset = where.m_start_offset;
    m_end_offset = where.m_end_offset;
}

St_node::St_node(Node_type type, const char* file, int line, int start_offset, const char* data,
                 int data_size, int length)
{
    init_defaults();
    m_node_type = type;
    try {
        share_file(file);
        set_data(data, data_size);
    } catch (...) {
        free_fields();
        throw;
    }
    m_line = line;
    m_start_offset = start_offset;
    m_end_offset = start_offset;
    // A length of zero or more gives the end directly; otherwise text data supplies it. With a
    // start of 10, a length of 4 ends at 14, and a length of -1 with the text "abc" ends at 13.
    // Binary or missing data without a length leaves the end at the start.
    if (length >= 0)
        m_end_offset = offset_after(start_offset, static_cast<size_t>(length));
    else if (get_data_size() < 0)
        m_end_offset = offset_after(start_offset, strlen(data_bytes()));
}

// Copies more than the node: its subtree and the siblings that follow it come along, as
// assign_from does it. For a node without its followers there is copy(bool).
St_node::St_node(const St_node& other) : VSDK::ISyntax_tree()
{
    init_defaults();
    try {
        assign_from(other);
    } catch (...) {
        free_fields();
        throw;
    }
}

St_node& St_node::operator=(const St_node& other)
{
    if (this != &other)
        assign_from(other);
    return *this;
}

// Copies the fields of one node but none of its links to children or siblings. The type is asked
// of own_type() and not get_type(), so a type worked out by the unit is not fixed in the copy.
void St_node::assign_fields(const St_node& other)
{
    m_node_type = other.m_node_type;
    set_user_value(other.get_user_value());
    take_file_of(other);
    const int size = other.get_data_size();
    set_data(size ? other.data_bytes() : nullptr, size);
    m_start_offset = other.m_start_offset;
    m_line = other.m_line;
    // The end is worked out again and not copied: text "abc" starting at 10 ends at 13, and binary
    // or missing data ends at its start. copy_node, by contrast, keeps the source's end.
    m_end_offset =
        size < 0 ? offset_after(m_start_offset, strlen(data_bytes())) : m_start_offset;
    set_declaration(other.get_declaration());
    set_type(other.own_type());
    set_definition(other.get_definition());
    set_symbol(other.get_symbol());
    set_associated_scope(other.get_associated_scope());
    set_unit_field(other.cunit());
}

void St_node::assign_from(const St_node& other)
{
    delete_subtree();
    assign_fields(other);
    // The source's sibling chain and every subtree below are copied node by node from a work
    // list: neither long lists nor deep trees reach the call stack.
    m_sibling = nullptr;
    m_first_child = nullptr;
    std::vector<std::pair<const St_node*, St_node**>> pending;
    if (other.m_first_child)
        pending.push_back({other.m_first_child, &m_first_child});
    if (other.m_sibling)
        pending.push_back({other.m_sibling, &m_sibling});
    try {
        // Each entry pairs a source node with the link that is to point to its copy. The new node
        // is linked in before its fields are filled, so a throw at any later point leaves it
        // reachable for the cleanup below.
        while (!pending.empty()) {
            const St_node* source = pending.back().first;
            St_node** link = pending.back().second;
            pending.pop_back();
            St_node* node = new St_node;
            *link = node;
            node->assign_fields(*source);
            if (source->m_first_child)
                pending.push_back({source->m_first_child, &node->m_first_child});
            if (source->m_sibling)
                pending.push_back({source->m_sibling, &node->m_sibling});
        }
    } catch (...) {
        // What was made so far is linked in: the children go with the subtree, the followers
        // under a holder that owns them for one deletion.
        delete_subtree();
        if (m_sibling) {
            // delete_subtree frees children, not siblings, so the copied followers become children
            // of a temporary node. The holder's own destructor frees only its fields.
            St_node holder;
            holder.m_first_child = m_sibling;
            m_sibling = nullptr;
            holder.delete_subtree();
        }
        throw;
    }
}

// Children and siblings are left alone. Deleting a node directly is right only when its children
// have been freed or moved; delete_tree takes care of both.
St_node::~St_node()
{
    free_fields();
}

void St_node::free_fields()
{
    // release_file comes before free_cold because an own file name is reached through the cold
    // block.
    release_file();
    free_data();
    free_cold();
}

St_node* St_node::new_with_children(Node_type type, const char* file, const char* data,
                                    int count, ...)
{
    // The number of arguments after `count` must match it, and each must be an St_node pointer,
    // since va_arg cannot check either. Null pointers among them are skipped by add_child.
    St_node* node = new St_node(type, file, data);
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        node->add_child(va_arg(args, St_node*));
    va_end(args);
    return node;
}

St_node* St_node::new_with_children(Node_type type, const char* file, int count, ...)
{
    St_node* node = new St_node(type, file);
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i)
        node->add_child(va_arg(args, St_node*));
    va_end(args);
    return node;
}

VSDK::Interface* St_node::get_interface(int id)
{
    if (id == INTERFACE_ID)
        return static_cast<ISyntax_tree*>(this);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Children

void St_node::add_child(St_node* child)
{
    // A null child is ignored, which lets callers pass optional parts without testing them.
    if (!child)
        return;
    VESK_INVARIANT(SYSTEM::M_SYNTAX_TREE, child != this);
    if (Compilation_unit* unit = cunit())
        child->set_compilation_unit(unit);
    if (!m_first_child) {
        m_first_child = child;
        return;
    }
    // Walks the whole list to find its end, so adding n children this way takes about n*n/2 steps.
    // append_child avoids this with its hint.
    get_last_child()->m_sibling = child;
}

// Adds `child` at the end and returns the last node of the list, to be passed back as the hint of
// the next call; a loop doing so need not walk from the start each time. The hint must be a child
// of this node, though not necessarily the last one. A null child returns the hint unchanged.
St_node* St_node::append_child(St_node* child, St_node* last_hint)
{
    St_node* last = last_hint ? last_hint : m_first_child;
    if (!child)
        return last;
    VESK_INVARIANT(SYSTEM::M_SYNTAX_TREE, child != this && child != last);
    if (Compilation_unit* unit = cunit())
        child->set_compilation_unit(unit);
    if (!last) {
        m_first_child = child;
    } else {
        while (last->m_sibling)
            last = last->m_sibling;
        last->m_sibling = child;
    }
    last = child;
    // `child` may bring followers of its own. Appending a, which is followed by b, returns b.
    while (last->m_sibling)
        last = last->m_sibling;
    return last;
}

void St_node::add_child(ISyntax_tree* child)
{
    add_child(static_cast<St_node*>(child));
}

// Puts one node in front of the list. The child's own sibling link is overwritten, so a chain
// cannot be inserted this way.
void St_node::insert_child(St_node* child)
{
    if (!child)
        return;
    VESK_INVARIANT(SYSTEM::M_SYNTAX_TREE, child != this && child != m_first_child);
    child->m_sibling = m_first_child;
    m_first_child = child;
}

bool St_node::insert_child_before(St_node* child, const St_node* before)
{
    if (!child || !before)
        return false;
    VESK_INVARIANT(SYSTEM::M_SYNTAX_TREE, child != this && child != before);
    // `link` is the pointer that leads to the current node, at first m_first_child itself.
    // Changing what it points to then works the same for the first child as for a later one.
    St_node** link = &m_first_child;
    while (*link && *link != before)
        link = &(*link)->m_sibling;
    // When `before` is not a child of this node, nothing has been changed and the caller still
    // owns `child`.
    if (!*link)
        return false;
    if (Compilation_unit* unit = cunit())
        child->set_compilation_unit(unit);
    child->m_sibling = *link;
    *link = child;
    return true;
}

// Unlinks the child without deleting it. Its sibling link keeps pointing to the next node, while
// acquire_child clears that link.
void St_node::remove_child(St_node* child)
{
    if (!child)
        return;
    St_node** link = &m_first_child;
    while (*link && *link != child)
        link = &(*link)->m_sibling;
    if (*link)
        *link = child->m_sibling;
}

// Takes the child at `index` out of the list and hands it over to the caller, who must delete it
// or link it elsewhere. A negative index or one past the end returns null and changes nothing.
St_node* St_node::acquire_child(int index)
{
    if (index < 0)
        return nullptr;
    St_node** link = &m_first_child;
    for (int i = 0; *link && i < index; ++i)
        link = &(*link)->m_sibling;
    St_node* child = *link;
    if (!child)
        return nullptr;
    *link = child->m_sibling;
    child->m_sibling = nullptr;
    return child;
}

void St_node::acquire_children(St_node* other)
{
    if (!other || other == this || !other->m_first_child)
        return;
    // The list changes owner as a whole and keeps its order, behind the children already here.
    // `other` is emptied first, so no node is reachable from two parents.
    St_node* moved = other->m_first_child;
    other->m_first_child = nullptr;
    if (!m_first_child)
        m_first_child = moved;
    else
        get_last_child()->m_sibling = moved;
}

// Puts one node in the place of another, or just takes the old one out when the replacement is
// null. The old child is detached and not deleted, so it belongs to the caller; if it is not a
// child of this node, nothing happens.
void St_node::replace_child(St_node* old_child, St_node* replacement)
{
    if (!old_child)
        return;
    St_node** link = &m_first_child;
    while (*link && *link != old_child)
        link = &(*link)->m_sibling;
    if (!*link)
        return;
    if (!replacement) {
        *link = old_child->m_sibling;
        old_child->m_sibling = nullptr;
        return;
    }
    // The replacement takes over the old child's followers, and a sibling link of its own is lost.
    // It must be a single node, unlike in set_child.
    replacement->m_sibling = old_child->m_sibling;
    old_child->m_sibling = nullptr;
    *link = replacement;
}

// Replaces the child at `index` by `node` and its followers, and returns the old child to the
// caller. With children a, b, c, set_child(1, x) where x is followed by y makes a, x, y, c and
// returns b.
St_node* St_node::set_child(int index, St_node* node)
{
    if (Compilation_unit* unit = cunit())
        if (node)
            node->set_compilation_unit(unit);
    if (index < 0 || !node)
        return nullptr;
    St_node* tail = node;
    while (tail->m_sibling)
        tail = tail->m_sibling;
    if (index == 0) {
        St_node* old = m_first_child;
        if (old) {
            tail->m_sibling = old->m_sibling;
            old->m_sibling = nullptr;
        }
        m_first_child = node;
        return old;
    }
    St_node* p = m_first_child;
    // Stops at the child before the wanted place. An index equal to the number of children appends
    // and returns null; a larger one also returns null but links nothing, so null does not tell
    // the two apart.
    for (int i = 0; p && i < index - 1; ++i)
        p = p->m_sibling;
    if (!p)
        return nullptr;
    St_node* c = p->m_sibling;
    if (c) {
        tail->m_sibling = c->m_sibling;
        c->m_sibling = nullptr;
    }
    p->m_sibling = node;
    return c;
}

VSDK::ISyntax_tree* St_node::set_child(int index, ISyntax_tree* node)
{
    return set_child(index, static_cast<St_node*>(node));
}

// Without deletion the children are cut loose from each other as well, so the caller must already
// hold a pointer to each one it wants to keep.
void St_node::clear_children(bool delete_children)
{
    if (delete_children) {
        delete_subtree();
        return;
    }
    St_node* child = m_first_child;
    while (child) {
        St_node* next = child->m_sibling;
        child->m_sibling = nullptr;
        child = next;
    }
    m_first_child = nullptr;
}

int St_node::get_child_count() const
{
    int count = 0;
    for (St_node* c = m_first_child; c; c = c->m_sibling)
        ++count;
    return count;
}

St_node* St_node::get_child(int index) const
{
    if (index < 0)
        return nullptr;
    St_node* c = m_first_child;
    for (int i = 0; c && i < index; ++i)
        c = c->m_sibling;
    return c;
}

St_node* St_node::get_child(Node_type type) const
{
    for (St_node* c = m_first_child; c; c = c->m_sibling)
        if (c->get_node_type() == type)
            return c;
    return nullptr;
}

St_node* St_node::get_last_child() const
{
    St_node* c = m_first_child;
    while (c && c->m_sibling)
        c = c->m_sibling;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Deletion. Trees can be deep (long chains of nested expressions) and child lists long, so
// nodes to delete are kept on an explicit list instead of the call stack.

void St_node::delete_subtree()
{
    std::vector<St_node*> pending;
    for (St_node* c = m_first_child; c; c = c->m_sibling)
        pending.push_back(c);
    m_first_child = nullptr;
    while (!pending.empty()) {
        St_node* node = pending.back();
        pending.pop_back();
        // The whole child list is entered before any of it is deleted, because the sibling links
        // are read from the nodes themselves.
        for (St_node* c = node->m_first_child; c; c = c->m_sibling)
            pending.push_back(c);
        node->m_first_child = nullptr;
        delete node;
    }
}

// The node must have been made with new and must no longer be linked from a parent or an earlier
// sibling. Its followers are not deleted.
void St_node::delete_tree()
{
    delete_subtree();
    delete this;
}

// ---------------------------------------------------------------------------------------------
// Data

void St_node::free_data()
{
    if (data_form() == DATA_BLOCK) {
        // A pooled block was taken with SMALL_BLOCK_BYTES whatever its contents need, so the same
        // size is given back. The flag is the only record of where the block came from.
        if (m_data_form & POOLED_BLOCK)
            give_tree_cell(m_data, SMALL_BLOCK_BYTES);
        else
            delete[] m_data;
    }
    m_data = nullptr;
    m_data_form = DATA_NONE;
}

// `count` is the number of data bytes with the closing zero, without the header. adopt_block must
// get the same count, as both decide from it whether the block is pooled.
char* St_node::new_block(size_t count)
{
    if (pooled_block(count))
        return static_cast<char*>(take_tree_cell(SMALL_BLOCK_BYTES));
    return new char[BLOCK_HEADER_BYTES + count];
}

// Makes `block` the node's data and writes its size into the header. The old data goes only now,
// after the caller has filled the block, since the bytes may have been copied from it.
void St_node::adopt_block(char* block, size_t count, int size)
{
    const SERIAL::i32 stored = size;
    memcpy(block, &stored, sizeof stored);
    free_data();
    m_data = block;
    m_data_form = DATA_BLOCK | (pooled_block(count) ? POOLED_BLOCK : 0u);
}

// Tells the kind of data as well as its size: 0 for none, a negative number for zero-terminated
// text, and a positive number for that many binary bytes.
int St_node::get_data_size() const
{
    switch (data_form()) {
    case DATA_NONE:
        return 0;
    case DATA_INLINE_TEXT:
        return -1;
    case DATA_INLINE_BINARY:
        return static_cast<int>(m_data_form >> 2);
    case DATA_BLOCK:
        break;
    }
    SERIAL::i32 size;
    // memcpy instead of a cast, as the block is a plain char array.
    memcpy(&size, m_data, sizeof size);
    return size;
}

void St_node::store_data(const char* bytes, size_t count, int size)
{
    // `bytes` may be this node's own data: the new copy is made before the old one goes.
    // Inline data is a text of size -1 or a binary block whose size fits the form's bits;
    // texts stored with another negative size keep it in a block.
    const bool inline_text = size == -1;
    // Only binary data with exactly one zero behind it qualifies: 4 bytes come with a count of 5.
    const bool inline_binary = size > 0 && static_cast<size_t>(size) + 1 == count;
    if (count <= INLINE_DATA_BYTES && (inline_text || inline_binary)) {
        char copy[INLINE_DATA_BYTES];
        memcpy(copy, bytes, count);
        free_data();
        memcpy(m_inline_data, copy, count);
        // The form takes the low two bits and an inline binary size the bits above. A size of 5
        // adds 5 << 2 = 20, and get_data_size shifts it back to 5.
        m_data_form = inline_text ? static_cast<unsigned>(DATA_INLINE_TEXT)
                                  : DATA_INLINE_BINARY | (static_cast<unsigned>(size) << 2);
        return;
    }
    char* block = new_block(count);
    memcpy(block + BLOCK_HEADER_BYTES, bytes, count);
    adopt_block(block, count, size);
}

// Stores a copy of `data`: a negative size means zero-terminated text, a positive one that many
// bytes. Null data or a size of 0 removes the data, while an empty text with size -1 is kept as a
// text and still reports -1.
void St_node::set_data(const char* data, int size)
{
    if (!data || size == 0) {
        free_data();
        return;
    }
    if (size < 0) {
        store_data(data, strlen(data) + 1, size);
        return;
    }
    // Binary blocks keep a zero behind their bytes too.
    const size_t count = static_cast<size_t>(size);
    if (count < INLINE_DATA_BYTES) {
        // The buffer starts zeroed, and count is below its length, so the byte behind the copied
        // ones is the closing zero that count + 1 then includes.
        char copy[INLINE_DATA_BYTES] = {};
        memcpy(copy, data, count);
        store_data(copy, count + 1, size);
        return;
    }
    char* block = new_block(count + 1);
    memcpy(block + BLOCK_HEADER_BYTES, data, count);
    block[BLOCK_HEADER_BYTES + count] = 0;
    adopt_block(block, count + 1, size);
}

void St_node::copy_data_of(const St_node& other)
{
    if (this == &other)
        return;
    if (other.data_form() == DATA_BLOCK) {
        set_data(other.data_bytes(), other.get_data_size());
        return;
    }
    // Inline data means the same in any node, so bytes and form are copied as they are. A block
    // has one owner and took the set_data path above.
    free_data();
    memcpy(m_inline_data, other.m_inline_data, INLINE_DATA_BYTES);
    m_data_form = other.m_data_form;
}

void St_node::set_data(int size, void* data)
{
    set_data(static_cast<const char*>(data), size);
}

void St_node::set_string_data(const char* text)
{
    set_data(text, -1);
}

void St_node::set_int_data(int value)
{
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%d", value);
    set_data(buffer, -1);
}

void St_node::set_scalar_data(double value)
{
    // The room is for the longest result: the largest double has 309 digits before the point, and
    // with sign, point, six decimals and the zero it takes 318 characters. "%f" rounds to six
    // decimals, so 0.1234567 is stored as 0.123457.
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%f", value);
    set_data(buffer, -1);
}

void St_node::set_bool_data(bool value)
{
    // The readers compare with exactly "true", and any other text counts as false.
    set_data(value ? "true" : "false", -1);
}

const void* St_node::get_data() const
{
    // Missing data is answered with a constant instead of null: the number -1 for state
    // references, whose data is read as an int, and an empty text for the rest.
    if (data_form() == DATA_NONE) {
        if (m_node_type == STATE_VARIABLE_REFERENCE || m_node_type == STATE_FUNCTION_REFERENCE)
            return no_state_number;
        return empty_text;
    }
    return data_bytes();
}

const char* St_node::get_data_str() const
{
    return static_cast<const char*>(get_data());
}

const char* St_node::get_string_value() const
{
    if (m_node_type == STATE_VARIABLE_REFERENCE)
        return get_state_variable_name(get_int_value());
    if (m_node_type == STATE_FUNCTION_REFERENCE)
        return get_state_function_name(get_int_value());
    if (get_data_size() < 0)
        return data_bytes();
    return "<binary data>";
}

bool St_node::get_bool_value() const
{
    // Unlike parse_to_bool it converts nothing: a node other than a BOOL_LITERAL gives false, even
    // the integer 1.
    return m_node_type == BOOL_LITERAL && get_data_size() < 0 && strcmp(data_bytes(), "true") == 0;
}

double St_node::get_scalar_value() const
{
    if (m_node_type != SCALAR_LITERAL && m_node_type != HALF_LITERAL &&
        m_node_type != DOUBLE_LITERAL)
        return 0;
    if (get_data_size() >= 0)
        return 0;
    // Reads at full double precision for all three literal kinds. parse_to_double reads scalar and
    // half literals as float first, so "0.1" gives 0.1 here and about 0.100000001490116 there.
    return strtod(data_bytes(), nullptr);
}

int St_node::get_int_value() const
{
    if (m_node_type == STATE_VARIABLE_REFERENCE || m_node_type == STATE_FUNCTION_REFERENCE) {
        // The number of a state reference is stored as the raw bytes of an int. Data too short for
        // one, or text, whose size is negative, yields -1, which the name lookups turn into their
        // unknown text.
        if (get_data_size() < static_cast<int>(sizeof(int)))
            return -1;
        int value;
        memcpy(&value, data_bytes(), sizeof value);
        return value;
    }
    // Every other node is read as the constant of its result type in its unit.
    Compilation_unit* unit = cunit();
    if (!unit)
        return 0;
    return node_int_value(this, &unit->get_instance_type_list(), &unit->get_enum_value_list());
}

// ---------------------------------------------------------------------------------------------
// Attributes and links

void St_node::set_file(const char* file)
{
    share_file(file);
}

void St_node::set_compilation_unit(Compilation_unit* unit)
{
    std::vector<St_node*> pending(1, this);
    while (!pending.empty()) {
        St_node* node = pending.back();
        pending.pop_back();
        // A node that has the unit already is taken to have passed it to its children, so its
        // subtree is skipped. This keeps repeated calls from add_child cheap; setting a single
        // node's unit without its subtree would break it.
        if (node->cunit() == unit)
            continue;
        node->set_unit_field(unit);
        for (St_node* c = node->m_first_child; c; c = c->m_sibling)
            pending.push_back(c);
    }
}

VSDK::IType* St_node::get_type() const
{
    if (VSDK::IType* type = own_type())
        return type;
    // Without a type object of its own the node's result type comes from its unit.
    Compilation_unit* unit = cunit();
    return unit ? unit->get_node_type(this) : nullptr;
}

void St_node::set_type(VSDK::IType* type)
{
    if (!type && !whole_block())
        return;
    // The new reference is taken before the old one is released, so setting the type the node
    // already has cannot drop its last reference.
    if (type)
        type->reference();
    if (VSDK::IType* old = own_type())
        old->release();
    cold().type = type;
}

void St_node::set_type(const VSDK::IType* type)
{
    set_type(const_cast<VSDK::IType*>(type));
}

// ---------------------------------------------------------------------------------------------
// Classification and names

bool St_node::is_expression_node() const
{
    // The ranges depend on the order of the enumerators: a node type added between their ends
    // becomes an expression, and one moved outside stops being one. is_literal_node depends on the
    // order in the same way.
    int t = m_node_type;
    return t == ARRAY_LITERAL || (t >= EXPRESSION_LIST && t <= CONSTRUCTOR_CALL) ||
           (t >= INT_LITERAL_DEC && t <= STATE_FUNCTION_REFERENCE);
}

bool St_node::is_literal_node() const
{
    return m_node_type >= INT_LITERAL_DEC && m_node_type <= STRING_LITERAL;
}

bool St_node::is_decl_node() const
{
    switch (m_node_type) {
    case FUNCTION_DECLARATION:
    case PARAMETER_DECLARATION:
    case VARIABLE_DECLARATION:
    case CONSTRUCTOR_DECLARATION:
    case DESTRUCTOR_DECLARATION:
        return true;
    default:
        return false;
    }
}

namespace {

// One row of the table that says which traits a node type has as a statement. Types without a row
// have none.
struct Statement_kind {
    St_node::Node_type type;
    unsigned traits;
};

constexpr unsigned every_trait = STATEMENT | ACTS | TRACED;
// A variable declaration lacks ACTS, a block lacks TRACED and a skip statement has neither; the
// other rows carry all three.
constexpr Statement_kind statement_kinds[] = {
    {St_node::EXPRESSION_STATEMENT, every_trait},
    {St_node::VARIABLE_DECLARATION, STATEMENT | TRACED},
    {St_node::RETURN_STATEMENT, every_trait},
    {St_node::BREAK_STATEMENT, every_trait},
    {St_node::CONTINUE_STATEMENT, every_trait},
    {St_node::CONDITIONAL_STATEMENT, every_trait},
    {St_node::DO_WHILE_LOOP, every_trait},
    {St_node::WHILE_LOOP, every_trait},
    {St_node::FOR_LOOP, every_trait},
    {St_node::FOREACH_LOOP, every_trait},
    {St_node::SWITCH_STATEMENT, every_trait},
    {St_node::BLOCK, STATEMENT | ACTS},
    {St_node::SKIP_STATEMENT, STATEMENT},
};

} // namespace

unsigned statement_traits(St_node::Node_type type)
{
    // Asked of every node a pass walks, so the table is spread out by node type once.
    static const std::array<unsigned char, 256> by_type = [] {
        std::array<unsigned char, 256> table{};
        // Both the type and its traits are narrowed to 8 bits, so the statement types must stay
        // below 256 and the traits within one byte.
        for (const Statement_kind& kind : statement_kinds)
            table[static_cast<unsigned char>(kind.type)] = static_cast<unsigned char>(kind.traits);
        return table;
    }();
    const unsigned index = static_cast<unsigned>(type);
    // The cast to unsigned turns a negative type into a large index, so one comparison rejects
    // both ends.
    return index < by_type.size() ? by_type[index] : 0;
}

bool St_node::is_statement_node() const
{
    return (statement_traits(m_node_type) & STATEMENT) != 0;
}

bool St_node::is_scoped_node() const
{
    switch (m_node_type) {
    case FUNCTION_DEFINITION:
    case CLASS_DECLARATION:
    case BLOCK:
    case CONSTRUCTOR_DEFINITION:
    case DESTRUCTOR_DEFINITION:
        return true;
    default:
        return false;
    }
}

namespace {

// A name node's data; null for no node, for binary data and for the number -1 that stands
// for a state reference's missing data, none of which is a name.
const char* name_of(const St_node* node)
{
    if (!node || node->get_data_size() > 0)
        return nullptr;
    const void* data = node->get_data();
    // The comparison is by address: get_data returns this very array for a state reference without
    // data, so a stored number of -1 is not mistaken for it.
    return data == no_state_number ? nullptr : static_cast<const char*>(data);
}

} // namespace

const char* St_node::get_simple_type_name() const
{
    const St_node* holder = nullptr;
    switch (m_node_type) {
    case FUNCTION_DECLARATION:
    case PARAMETER_DECLARATION:
    case CONSTRUCTOR_DECLARATION:
    case DESTRUCTOR_DECLARATION:
        holder = this;
        break;
    case VARIABLE_DECLARATION:
        // A variable declaration keeps its type one level down, under its specifiers; the other
        // declarations have it as a direct child.
        holder = get_child(VARIABLE_SPECIFIERS);
        break;
    default:
        return nullptr;
    }
    if (!holder)
        return nullptr;
    return name_of(holder->get_child(SIMPLE_TYPE));
}

const char* St_node::get_name() const
{
    switch (m_node_type) {
    case PARAMETER_DECLARATION:
        return name_of(this);
    case FUNCTION_DECLARATION:
    case CONSTRUCTOR_DECLARATION:
    case DESTRUCTOR_DECLARATION: {
        // The name is the declarator's last child, so where a declarator holds S and then f, the
        // result is f without its qualifier.
        const St_node* declarator = get_child(FUNCTION_DECLARATOR);
        return declarator ? name_of(declarator->get_last_child()) : nullptr;
    }
    default:
        return nullptr;
    }
}

const char* St_node::get_node_type_name(int type)
{
    if (type < 0 || type >= NODE_TYPE_COUNT)
        return "unknown";
    return node_type_names[type];
}

const char* St_node::get_state_variable_name(int index)
{
    if (index < 0 || index >= STATE_VARIABLE_COUNT)
        return "<unknown state variable>";
    return state_variable_names[index];
}

const char* St_node::get_state_function_name(int index)
{
    if (index < 0 || index >= STATE_FUNCTION_COUNT)
        return "<unknown state function>";
    return state_function_names[index];
}

// ---------------------------------------------------------------------------------------------
// Literal parsing

namespace {

// Reads an integer in the given format and returns 0 for null or unreadable text. %o and %x store
// an unsigned value, so they need a variable of their own: "017" in octal gives 15, and "FFFFFFFF"
// in hex is read as 4294967295 and becomes -1 in the cast.
int scan_int(const char* text, const char* format)
{
    if (!text)
        return 0;
    unsigned int u = 0;
    int i = 0;
    if (strcmp(format, "%d") == 0)
        return sscanf(text, "%d", &i) == 1 ? i : 0;
    if (sscanf(text, format, &u) != 1)
        return 0;
    return static_cast<int>(u);
}

double scan_double(const char* text)
{
    // sscanf stops at the first character that does not belong to the number, so a suffix does no
    // harm: "1.5f" gives 1.5.
    double d = 0;
    if (!text || sscanf(text, "%lf", &d) != 1)
        return 0;
    return d;
}

float scan_float(const char* text)
{
    float f = 0;
    if (!text || sscanf(text, "%f", &f) != 1)
        return 0;
    return f;
}

// Truncation of an out-of-range float is undefined in C++; clamp to the int range first.
int truncate_to_int(double value)
{
    // Only a NaN differs from itself. It becomes 0, 3e9 becomes 2147483647, and -2.7 is cut toward
    // zero to -2.
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(value);
}

bool is_true_text(const char* text)
{
    return text && strcmp(text, "true") == 0;
}

// Chooses the reader by the wanted type, so that a string asked for as double is not rounded to
// float on the way.
template <typename Real> Real scan_real(const char* text);
template <> float scan_real<float>(const char* text) { return scan_float(text); }
template <> double scan_real<double>(const char* text) { return scan_double(text); }

// A number literal is read at its own precision and then converted; a string literal is read
// at the precision asked for.
template <typename Real>
Real literal_to_real(const St_node& node, St_node::Node_type type, const char* text)
{
    switch (type) {
    case St_node::INT_LITERAL_DEC:
    case St_node::INT_LITERAL_OCT:
    case St_node::INT_LITERAL_HEX:
        return static_cast<Real>(node.parse_to_int());
    case St_node::SCALAR_LITERAL:
    case St_node::HALF_LITERAL:
        // Read as float even when a double is wanted: "0.1" comes out as about 0.100000001490116,
        // the value a single-precision literal has.
        return static_cast<Real>(scan_float(text));
    case St_node::DOUBLE_LITERAL:
        return static_cast<Real>(scan_double(text));
    case St_node::STRING_LITERAL:
        return scan_real<Real>(text);
    case St_node::BOOL_LITERAL:
        return is_true_text(text) ? Real(1) : Real(0);
    default:
        return 0;
    }
}

} // namespace

const char* literal_type_name(St_node::Node_type type)
{
    switch (type) {
    case St_node::INT_LITERAL_DEC:
    case St_node::INT_LITERAL_OCT:
    case St_node::INT_LITERAL_HEX:
        return type_name_int;
    case St_node::SCALAR_LITERAL:
        return type_name_scalar;
    case St_node::HALF_LITERAL:
        return type_name_half;
    case St_node::DOUBLE_LITERAL:
        return type_name_double;
    case St_node::BOOL_LITERAL:
        return type_name_bool;
    case St_node::STRING_LITERAL:
        return type_name_string;
    default:
        return nullptr;
    }
}

int St_node::parse_to_int() const
{
    // Binary or missing data gives null text, which the readers below turn into 0. Node types that
    // are not literals give 0 as well.
    const char* text = get_data_size() < 0 ? data_bytes() : nullptr;
    switch (m_node_type) {
    case INT_LITERAL_DEC:
    case STRING_LITERAL:
        return scan_int(text, "%d");
    case INT_LITERAL_OCT:
        return scan_int(text, "%o");
    case INT_LITERAL_HEX:
        return scan_int(text, "%x");
    case SCALAR_LITERAL:
    case HALF_LITERAL:
        return truncate_to_int(scan_float(text));
    case DOUBLE_LITERAL:
        return truncate_to_int(scan_double(text));
    case BOOL_LITERAL:
        return is_true_text(text) ? 1 : 0;
    default:
        return 0;
    }
}

float St_node::parse_to_float() const
{
    const char* text = get_data_size() < 0 ? data_bytes() : nullptr;
    return literal_to_real<float>(*this, m_node_type, text);
}

double St_node::parse_to_double() const
{
    const char* text = get_data_size() < 0 ? data_bytes() : nullptr;
    return literal_to_real<double>(*this, m_node_type, text);
}

bool St_node::parse_to_bool() const
{
    const char* text = get_data_size() < 0 ? data_bytes() : nullptr;
    switch (m_node_type) {
    case INT_LITERAL_DEC:
    case INT_LITERAL_OCT:
    case INT_LITERAL_HEX:
        return parse_to_int() != 0;
    case SCALAR_LITERAL:
    case HALF_LITERAL:
        return parse_to_float() != 0; // a NaN counts as true
    case DOUBLE_LITERAL:
        return parse_to_double() != 0;
    case BOOL_LITERAL:
        return is_true_text(text);
    case STRING_LITERAL:
        // Any text that is not empty is true, so the strings "0" and "false" are both true,
        // although parse_to_int reads "0" as 0.
        return text && text[0] != 0;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Tree operations

bool St_node::same_file(const St_node& a, const St_node& b)
{
    // Table numbers are unique per name, so comparing them is enough. When just one node has its
    // own copy the numbers differ, and so do the names, because a name the table refused never
    // gets a number afterwards. Only two own copies need their text compared.
    if (a.m_file != OWN_FILE || b.m_file != OWN_FILE)
        return a.m_file == b.m_file;
    return strcmp(a.m_cold->own_file, b.m_cold->own_file) == 0;
}

void St_node::update_offsets_from_children()
{
    // Bottom-up over the subtree: children are brought up to date before their parent reads
    // them. An explicit post-order walk keeps deep trees off the call stack.
    struct Frame {
        // A node being worked on and the child to visit next; the frame below it on the stack is
        // its parent.
        St_node* node;
        St_node* next_child;
    };
    std::vector<Frame> stack;
    stack.push_back({this, m_first_child});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child) {
            St_node* child = top.next_child;
            // Moved on before the push, which may reallocate the vector and leave `top` dangling.
            top.next_child = child->m_sibling;
            stack.push_back({child, child->m_first_child});
            continue;
        }
        St_node* done = top.node;
        stack.pop_back();
        if (stack.empty())
            break;
        // A child without a position (-1, an empty list or a missing part) says nothing about
        // where its parent is: it must not reset what the parent or its other children know.
        St_node* parent = stack.back().node;
        // The parent's range only widens. With children at -1 to -1, 10 to 14 and 3 to 8, a parent
        // without offsets ends up at 3 to 14: the first child is ignored, the second sets both
        // ends and the third lowers the start.
        if (done->m_start_offset >= 0 &&
            (parent->m_start_offset < 0 || done->m_start_offset < parent->m_start_offset))
            parent->m_start_offset = done->m_start_offset;
        if (done->m_end_offset >= 0 && done->m_end_offset > parent->m_end_offset)
            parent->m_end_offset = done->m_end_offset;
        // A parent without a place of its own stands where its first-placed child stands, in
        // that child's file (a declaration made of an included file's text is in that file).
        if (done->m_line >= 0 && parent->m_line < 0) {
            parent->m_line = done->m_line;
            if (done->m_file != parent->m_file)
                parent->take_file_of(*done);
        } else if (done->m_line >= 0 && done->m_line < parent->m_line && same_file(*done, *parent)) {
            // Line numbers can be compared only within one file, so a smaller line from another
            // file leaves the parent where it is.
            parent->m_line = done->m_line;
        }
    }
}

// Renames calls and variable references whose whole text equals `old_name`, in this node, its
// subtree and its following siblings. `old_name` must not point to the data of a node in that
// range, since renaming the node replaces that text while it is still needed for comparison.
void St_node::remap_reference(const char* old_name, const char* new_name)
{
    if (!old_name)
        return;
    std::vector<St_node*> pending(1, this);
    while (!pending.empty()) {
        St_node* node = pending.back();
        pending.pop_back();
        Node_type t = node->m_node_type;
        if ((t == FUNCTION_CALL || t == METHOD_CALL || t == VARIABLE_ID ||
             t == MEMBER_VARIABLE_ID) &&
            node->get_data_size() < 0 && strcmp(node->data_bytes(), old_name) == 0)
            node->set_string_data(new_name);
        if (node->m_sibling)
            pending.push_back(node->m_sibling);
        if (node->m_first_child)
            pending.push_back(node->m_first_child);
    }
}

void St_node::print_tree(int depth) const
{
    if (!LOG::mod_log)
        return;
    std::string indent(depth > 0 ? depth : 0, '\t');
    const int module = SYSTEM::M_SYNT;
    const LOG::ILogger::Category category = LOG::ILogger::COMP;
    if (m_node_type == STATE_VARIABLE_REFERENCE || m_node_type == STATE_FUNCTION_REFERENCE)
        LOG::mod_log->info(module, category, "%s%s %s", indent.c_str(),
                           get_node_type_name(m_node_type), get_string_value());
    else if (get_data_size() < 0)
        LOG::mod_log->info(module, category, "%s%s %s", indent.c_str(),
                           get_node_type_name(m_node_type), data_bytes());
    else
        LOG::mod_log->info(module, category, "%s%s", indent.c_str(),
                           get_node_type_name(m_node_type));
    // -1 is the value of a node that was given none, so negative values are not printed.
    if (get_user_value() >= 0)
        LOG::mod_log->info(module, category, "%s\tuser value %d", indent.c_str(),
                           get_user_value());
    if (Declaration* declaration = get_declaration()) {
        LOG::mod_log->info(module, category, "%s\tbegin declaration", indent.c_str());
        declaration->dump(depth + 1);
        LOG::mod_log->info(module, category, "%s\tend declaration", indent.c_str());
    }
    for (const St_node* c = m_first_child; c; c = c->m_sibling)
        c->print_tree(depth + 1);
}

namespace {

// Compares node type and data only; file, position, user value, type and links play no part. Two
// nulls match, and a null never matches a node.
bool node_matches(const St_node* a, const St_node* b)
{
    if (!a || !b)
        return a == b;
    if (a->get_node_type() != b->get_node_type() || a->get_data_size() != b->get_data_size())
        return false;
    int size = a->get_data_size();
    // The sizes are equal here, so a negative one means that both hold text.
    if (size < 0)
        return strcmp(a->get_data_str(), b->get_data_str()) == 0;
    if (size == 0)
        return true;
    return memcmp(a->get_data(), b->get_data(), size) == 0;
}

} // namespace

bool St_node::compare_tree(const St_node* a, const St_node* b)
{
    if (!node_matches(a, b))
        return false;
    // Both are null here, since a null and a node do not match. The siblings of the two roots are
    // not compared, while all those further down are.
    if (!a)
        return true;
    // Compare the two subtrees in lock step with an explicit list of pending pairs.
    std::vector<std::pair<const St_node*, const St_node*>> pending;
    pending.push_back({a->m_first_child, b->m_first_child});
    while (!pending.empty()) {
        const St_node* x = pending.back().first;
        const St_node* y = pending.back().second;
        pending.pop_back();
        while (x || y) {
            // Also catches lists of different length, as the shorter one brings a null against a
            // node. Past this test both pointers are therefore set.
            if (!node_matches(x, y))
                return false;
            pending.push_back({x->m_first_child, y->m_first_child});
            x = x->m_sibling;
            y = y->m_sibling;
        }
    }
    return true;
}

bool St_node::compare_function_parameters(St_node* a, St_node* b)
{
    if (!a || !b)
        return a == b;
    if (a->get_child_count() != b->get_child_count())
        return false;
    for (St_node *x = a->m_first_child, *y = b->m_first_child; x && y;
         x = x->m_sibling, y = y->m_sibling) {
        // A parameter is compared by its first child's subtree and by its first array dimension.
        // The parameter's own data, which holds its name, is left out, so parameters that differ
        // only in name are equal.
        if (!compare_tree(x->m_first_child, y->m_first_child))
            return false;
        if (!compare_tree(x->get_child(ARRAY_DIMENSION), y->get_child(ARRAY_DIMENSION)))
            return false;
    }
    return true;
}

// Copies one node without links to children or siblings. Type, definition, symbol, scope and unit
// are not carried over, unlike in the copy constructor; the copy with a helper adds them itself.
// Without keep_location the file and line are dropped but the offsets remain.
St_node* St_node::copy_node(bool keep_location) const
{
    const int size = get_data_size();
    St_node* node = new St_node(m_node_type, nullptr, m_line, m_start_offset,
                                size ? data_bytes() : nullptr, size, -1);
    if (keep_location)
        node->take_file_of(*this);
    else
        node->m_line = -1;
    // Overwrites the end that the constructor worked out from the data, which need not match the
    // source's.
    node->m_end_offset = m_end_offset;
    node->set_user_value(get_user_value());
    node->set_declaration(get_declaration());
    return node;
}

St_node* St_node::copy() const
{
    // The copy constructor brings the followers too, so the result may be the head of a chain.
    return new St_node(*this);
}

St_node* St_node::copy(bool keep_location) const
{
    St_node* node = copy_node(keep_location);
    // tree_copy on the first child also copies its followers, which are this node's other
    // children. This node's own followers stay out.
    node->m_first_child = m_first_child ? m_first_child->tree_copy(keep_location) : nullptr;
    return node;
}

St_node* St_node::tree_copy(bool keep_location) const
{
    // Copies this node, its subtree and its followers; walks with an explicit stack.
    St_node* root = nullptr;
    std::vector<std::pair<const St_node*, St_node**>> pending;
    pending.push_back({this, &root});
    while (!pending.empty()) {
        const St_node* source = pending.back().first;
        St_node** link = pending.back().second;
        pending.pop_back();
        St_node* node = source->copy_node(keep_location);
        *link = node;
        if (source->m_first_child)
            pending.push_back({source->m_first_child, &node->m_first_child});
        if (source->m_sibling)
            pending.push_back({source->m_sibling, &node->m_sibling});
    }
    return root;
}

// Copies this node, its subtree and its followers with types, definitions, symbols, scopes and
// units. `helper` maps source nodes to their copies and may already hold some from earlier calls;
// `out` receives the new root, which is also returned.
St_node* St_node::copy(Copy_helper* helper, St_node** out) const
{
    // A unit's tree holds long sibling lists and deep chains of first children: the copy walks
    // them from a work list. A source node met again (it was copied for another holder before)
    // is linked to its existing copy.
    std::vector<std::pair<const St_node*, St_node**>> pending;
    pending.push_back({this, out});
    St_node* root = nullptr;
    while (!pending.empty()) {
        const St_node* source = pending.back().first;
        St_node** link = pending.back().second;
        pending.pop_back();
        // The starting node is copied anew even if the helper knows it, and its copy is not
        // entered there either.
        if (source != this) {
            auto found = helper->find(source);
            if (found != helper->end() && found->second) {
                *link = static_cast<St_node*>(found->second);
                continue;
            }
        }
        St_node* node = source->copy_node(true);
        *link = node;
        if (source == this)
            root = node;
        else
            (*helper)[source] = node;
        node->set_type(source->own_type());
        node->set_definition(source->get_definition());
        node->set_symbol(source->get_symbol());
        node->set_associated_scope(source->get_associated_scope());
        node->set_unit_field(source->cunit());
        // The sibling is linked after the first child, as a recursive copy would.
        if (source->m_sibling)
            pending.push_back({source->m_sibling, &node->m_sibling});
        if (source->m_first_child)
            pending.push_back({source->m_first_child, &node->m_first_child});
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// Serialised form: flags, node type, user value, file, data size, data, offsets, line, then
// the sibling's form and then the first child's form.

namespace {
const SERIAL::u8 has_sibling_flag = 1;
const SERIAL::u8 has_children_flag = 2;
} // namespace

const St_node* St_node::serialize(SERIAL::Serializer* serializer) const
{
    std::vector<const St_node*> pending(1, this);
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        // The reader learns from the flags which links follow, as the form holds no counts or end
        // marks.
        SERIAL::u8 flags = (node->m_sibling ? has_sibling_flag : 0) |
                           (node->m_first_child ? has_children_flag : 0);
        serializer->write(flags);
        // One byte holds the type, so node types must stay below 256. A changed enumerator order
        // would make stored trees read back as other types.
        serializer->write(static_cast<SERIAL::u8>(node->m_node_type));
        serializer->write(static_cast<SERIAL::i32>(node->get_user_value()));
        serializer->write(node->get_file());
        const int size = node->get_data_size();
        serializer->write(static_cast<SERIAL::i32>(size));
        if (size < 0)
            serializer->write(node->data_bytes());
        else
            for (int i = 0; i < size; ++i)
                serializer->write(static_cast<SERIAL::i32>(static_cast<signed char>(node->data_bytes()[i])));
        serializer->write(static_cast<SERIAL::i32>(node->m_start_offset));
        serializer->write(static_cast<SERIAL::i32>(node->m_end_offset));
        serializer->write(static_cast<SERIAL::i32>(node->m_line));
        // The sibling's whole form comes before the children's.
        if (node->m_first_child)
            pending.push_back(node->m_first_child);
        // Pushed last and so written first. A node A with child B and a sibling C that has a child
        // D is written as A, C, D, B. deserialize pushes in the same order and must be changed
        // together with this.
        if (node->m_sibling)
            pending.push_back(node->m_sibling);
    }
    return this + 1;
}

// Reads one node in the exact order in which serialize writes it, and returns whether the input is
// still valid. Links to children and siblings are left to deserialize, which gets them announced
// through `flags`.
bool St_node::deserialize_fields(SERIAL::Deserializer* d, SERIAL::u8* flags)
{
    SERIAL::u8 type = 0;
    SERIAL::i32 value = 0;
    d->read(flags);
    d->read(&type);
    // A number beyond the known types is replaced, because the type later serves as an index into
    // the table of names.
    m_node_type = type < NODE_TYPE_COUNT ? static_cast<Node_type>(type) : STATE_VARIABLE_REFERENCE;
    d->read(&value);
    set_user_value(value);
    std::unique_ptr<char[]> file;
    {
        // The reader returns a new array; handing it to the unique_ptr at once frees it even if
        // share_file throws.
        char* read = nullptr;
        d->read(&read);
        file.reset(read);
    }
    share_file(file.get());
    SERIAL::i32 size = 0;
    d->read(&size);
    free_data();
    if (size < 0) {
        std::unique_ptr<char[]> text;
        {
            char* read = nullptr;
            d->read(&read);
            text.reset(read);
        }
        // The size is passed on as read, so a text stored with a negative size other than -1 keeps
        // it.
        if (text)
            store_data(text.get(), strlen(text.get()) + 1, size);
    } else if (size > 0) {
        // Each byte travels as a 32-bit word. A size the rest of the input cannot hold fails
        // the reader, so that the tree read so far is never taken for a whole one.
        if (!d->can_read(static_cast<size_t>(size) * 4)) {
            d->fail("syntax-tree node data of %d bytes does not fit in the rest of the data",
                    static_cast<int>(size));
            return false;
        }
        std::unique_ptr<char[]> block(new char[static_cast<size_t>(size)]);
        for (int i = 0; i < size; ++i) {
            SERIAL::i32 word = 0;
            d->read(&word);
            // Undoes the sign extension of the writer: byte 0x80 travels as -128, or 0xFFFFFF80,
            // and the mask gives 0x80 again.
            block[i] = static_cast<char>(word & 0xFF);
        }
        set_data(block.get(), size);
    }
    d->read(&value);
    m_start_offset = value;
    d->read(&value);
    m_end_offset = value;
    d->read(&value);
    m_line = value;
    return d->is_valid();
}

// Replaces this node's contents by the tree that was read, with its followers. The returned
// pointer is the same on failure, so whether the tree is whole has to be asked of the
// deserializer.
St_node* St_node::deserialize(SERIAL::Deserializer* deserializer)
{
    delete_subtree();
    m_sibling = nullptr;
    std::vector<St_node**> pending;
    SERIAL::u8 flags = 0;
    bool ok = deserialize_fields(deserializer, &flags);
    if (ok) {
        if (flags & has_children_flag)
            pending.push_back(&m_first_child);
        if (flags & has_sibling_flag)
            pending.push_back(&m_sibling);
    }
    while (ok && !pending.empty()) {
        St_node** link = pending.back();
        pending.pop_back();
        // Linked before its fields are read: when reading fails, the part made so far still hangs
        // together and can be deleted from this node.
        St_node* node = new St_node;
        *link = node;
        ok = node->deserialize_fields(deserializer, &flags);
        if (!ok)
            break;
        if (flags & has_children_flag)
            pending.push_back(&node->m_first_child);
        if (flags & has_sibling_flag)
            pending.push_back(&node->m_sibling);
    }
    return this + 1;
}

// ---------------------------------------------------------------------------------------------
// Iterator

St_node::Iterator::Iterator(St_node* root) : m_current(nullptr)
{
    if (root)
        m_stack.push_back(root);
}

// The bottom of the stack is the root for the iterator's whole life, so a restart is possible from
// any position, even after the end.
void St_node::Iterator::to_first()
{
    if (m_stack.empty())
        return;
    St_node* root = m_stack.front();
    m_stack.clear();
    m_stack.push_back(root);
    m_current = root;
}

// Walks in pre-order: first child, then next sibling, then the nearest ancestor's sibling. Above
// the root, the stack holds the ancestors of the current node, with its parent on top.
void St_node::Iterator::to_next()
{
    if (!m_current)
        return;
    St_node* root = m_stack.front();
    if (m_current->m_first_child) {
        // The root is on the stack from the start, so pushing it again would count it twice as an
        // ancestor.
        if (m_current != root)
            m_stack.push_back(m_current);
        m_current = m_current->m_first_child;
        return;
    }
    if (m_current != root && m_current->m_sibling) {
        m_current = m_current->m_sibling;
        return;
    }
    // Stops with the root left on the stack, so the root's own siblings are not visited and a
    // later to_first still finds it.
    while (m_stack.size() > 1) {
        St_node* top = m_stack.back();
        m_stack.pop_back();
        if (top->m_sibling) {
            m_current = top->m_sibling;
            return;
        }
    }
    m_current = nullptr;
}

// With a root R, its child A and A's child B, the stack at B is R, A: the count is 2,
// get_ancestor(0) is the parent A and get_ancestor(1) is R.
unsigned St_node::Iterator::get_ancestor_count() const
{
    if (m_stack.empty() || m_current == m_stack.front())
        return 0;
    return static_cast<unsigned>(m_stack.size());
}

St_node* St_node::Iterator::get_ancestor(unsigned index) const
{
    if (m_stack.empty() || m_current == m_stack.front() || index >= m_stack.size())
        return nullptr;
    return m_stack[m_stack.size() - 1 - index];
}

bool St_node::Iterator::replace(St_node* node)
{
    if (!node || !m_current || m_stack.empty() || m_current == m_stack.front())
        return false;
    // The top of the stack is the parent of the current node. The old node is only detached, so
    // the caller must hold a pointer to it beforehand to delete it. The walk goes on from the new
    // node, whose children come next; the root cannot be replaced, as its parent is not known
    // here.
    m_stack.back()->replace_child(m_current, node);
    m_current = node;
    return true;
}

} // namespace SYNTAX_TREE
} // namespace QV
