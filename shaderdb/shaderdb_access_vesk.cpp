/*
 * Holds the root object of the shader database with its graph and compiler interfaces, and the
 * lock around their use. Initialisation makes the root first and fetches both interfaces from it.
 * Locking takes the mutex, sets the flag and then acquires the SDK lock. Whoever turns the flag
 * from true to false releases both locks, so unlock_vesk, a Vesk_block and the destructor cannot
 * release the same hold twice.
 */
#include "shaderdb/shaderdb_access_vesk.h"

#include "shadergraph/model/kvd_node_class.h"

namespace QV {
namespace SHADERDB {

namespace {
VSDK::Interface* compiler_accessor()
{
    return VSDK::get_vesk_compiler_interface();
}
VSDK::Interface* graph_accessor()
{
    return VSDK::get_vesk_graph_interface();
}

// The cast is unchecked, so id must be the one that belongs to T.
template <class T>
T* interface_of(IVesk* root, int id)
{
    VSDK::Interface* object = root->get_interface(id);
    return static_cast<T*>(object);
}
} // namespace

IVesk_internal_impl::IVesk_internal_impl()
{
    set_compiler_accessor(&compiler_accessor);
    set_graph_accessor(&graph_accessor);
}

IVesk* initialize_internal_vesk()
{
    return new IVesk_internal_impl();
}

Vesk_access::Vesk_access() : m_lock(std::make_shared<Vesk_lock>()) {}

Vesk_access::~Vesk_access()
{
    m_compiler.reset();
    m_graph.reset();
    m_root.reset();
    if (m_lock->locked.exchange(false)) {
        VSDK::release_vsdk_lock();
        m_lock->mutex.unlock();
    }
}

bool Vesk_access::initialize_vesk_access()
{
    m_initialized = true;
    ++m_init_count;
    VSDK::enable_vsdk_lock();
    if (!m_root)
        m_root.reset(initialize_internal_vesk());
    if (!m_root)
        return false;
    m_graph.reset(interface_of<IVesk_graph>(m_root.get(), VSDK::GRAPH_INTERFACE_ID));
    m_compiler.reset(interface_of<IVesk_compiler>(m_root.get(), VSDK::COMPILER_INTERFACE_ID));
    return true;
}

void Vesk_access::exit_vesk_access()
{
    m_initialized = false;
    // Both interfaces were obtained from the root, so they are released before it.
    m_compiler.reset();
    m_graph.reset();
    m_root.reset();
}

void Vesk_access::lock_vesk()
{
    // The mutex comes first, so the flag is set only by the thread that owns it.
    m_lock->mutex.lock();
    m_lock->locked.store(true);
    VSDK::acquire_vsdk_lock();
}

void Vesk_access::unlock_vesk()
{
    // The flag goes first: once the mutex is free another thread may take it and set it.
    if (!m_lock->locked.exchange(false))
        return;
    VSDK::release_vsdk_lock();
    m_lock->mutex.unlock();
}

Vesk_access& get_vesk_access()
{
    static Vesk_access* const access = new Vesk_access();
    return *access;
}

Vesk_block::Vesk_block() : Vesk_block(get_vesk_access()) {}

Vesk_block::Vesk_block(Vesk_access& access) : m_lock(access.get_lock())
{
    access.lock_vesk();
}

Vesk_block::~Vesk_block()
{
    if (!m_lock->locked.exchange(false))
        return;
    VSDK::release_vsdk_lock();
    m_lock->mutex.unlock();
}

} // namespace SHADERDB
} // namespace QV
