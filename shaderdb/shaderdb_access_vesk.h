// The shader database works through the same compiler and graph interfaces outside programs
// use, on a root object of its own. One process-wide access object holds that root, its two
// interfaces and the lock that serialises every use of them.
#ifndef SHADERDB_SHADERDB_ACCESS_VESK_H
#define SHADERDB_SHADERDB_ACCESS_VESK_H

#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace QV {
namespace SHADERDB {

using VSDK::IVesk;
using VSDK::IVesk_compiler;
using VSDK::IVesk_graph;

class IVesk_access {
public:
    virtual bool initialize_vesk_access() = 0;
    virtual void exit_vesk_access() = 0;
    // The held interfaces, without a new reference; null when not initialised.
    virtual IVesk* get_vesk() = 0;
    virtual IVesk_graph* get_graph() = 0;
    virtual IVesk_compiler* get_compiler() = 0;
    virtual bool is_locked() const = 0;
    virtual void lock_vesk() = 0;
    virtual void unlock_vesk() = 0;

protected:
    ~IVesk_access() = default;
};

// The mutex and its flag live apart from the access object, so that a scoped holder that
// outlives the object still finds a live mutex (and, the object having let go, nothing to
// unlock).
struct Vesk_lock {
    std::mutex mutex;
    std::atomic<bool> locked{false};
};

class Vesk_access : public IVesk_access {
public:
    Vesk_access();
    Vesk_access(const Vesk_access&) = delete;
    Vesk_access& operator=(const Vesk_access&) = delete;
    // Releases the interfaces and lets go of a lock still held.
    virtual ~Vesk_access();

    // A root is made whenever none is held, so the module can be stopped and started again.
    bool initialize_vesk_access() override;
    void exit_vesk_access() override;
    IVesk* get_vesk() override { return m_root.get(); }
    IVesk_graph* get_graph() override { return m_graph.get(); }
    IVesk_compiler* get_compiler() override { return m_compiler.get(); }
    bool is_locked() const override { return m_lock->locked.load(); }
    void lock_vesk() override;
    void unlock_vesk() override;

    const std::shared_ptr<Vesk_lock>& get_lock() const { return m_lock; }
    std::uint32_t get_initialization_count() const { return m_init_count; }

private:
    std::shared_ptr<Vesk_lock> m_lock;
    Interface_ptr<IVesk> m_root;
    Interface_ptr<IVesk_graph> m_graph;
    Interface_ptr<IVesk_compiler> m_compiler;
    bool m_initialized = false;
    std::uint32_t m_init_count = 0;
};

// The process's access object. It is never destroyed, so no holder at process exit meets a
// destroyed mutex; its interfaces go with exit_vesk_access.
Vesk_access& get_vesk_access();

// Holds the SDK lock of an access object (the process's by default) for its scope. Not
// recursive: a thread holding it must not take it again.
class Vesk_block {
public:
    Vesk_block();
    explicit Vesk_block(Vesk_access& access);
    ~Vesk_block();
    Vesk_block(const Vesk_block&) = delete;
    Vesk_block& operator=(const Vesk_block&) = delete;

private:
    std::shared_ptr<Vesk_lock> m_lock;
};

// The shader database's own root: version 1, compiler (2) and graph (3) interfaces of the
// running compiler, no light profiles.
class IVesk_internal_impl : public VSDK::IVesk_impl {
public:
    IVesk_internal_impl();
    int get_version() override { return 1; }
    VSDK::IVesk_light_profile* create_light_profile(const char*, unsigned, unsigned, unsigned,
                                                    unsigned) override
    {
        return nullptr;
    }

protected:
    ~IVesk_internal_impl() override = default;
};

// A new internal root (one reference for the caller).
IVesk* initialize_internal_vesk();

} // namespace SHADERDB
} // namespace QV

#endif
