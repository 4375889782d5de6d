// The identity and base operations of every plug-in interface: what a host and a plug-in
// built apart from the system agree on, with nothing of the system behind it.
#ifndef QV_INTERFACE_H
#define QV_INTERFACE_H

#include <cstdint>

namespace qv {
namespace base {

// Identity of a plug-in interface.
struct Uuid {
    std::uint32_t m_id1;
    std::uint16_t m_id2;
    std::uint16_t m_id3;
    std::uint8_t m_id4, m_id5, m_id6, m_id7, m_id8, m_id9, m_id10, m_id11;
};

inline bool operator==(const Uuid& a, const Uuid& b)
{
    return a.m_id1 == b.m_id1 && a.m_id2 == b.m_id2 && a.m_id3 == b.m_id3 &&
           a.m_id4 == b.m_id4 && a.m_id5 == b.m_id5 && a.m_id6 == b.m_id6 &&
           a.m_id7 == b.m_id7 && a.m_id8 == b.m_id8 && a.m_id9 == b.m_id9 &&
           a.m_id10 == b.m_id10 && a.m_id11 == b.m_id11;
}
inline bool operator!=(const Uuid& a, const Uuid& b) { return !(a == b); }

// The operations common to the plug-in interfaces. The all-zero id names this base.
class IInterface {
public:
    static Uuid IID() { return Uuid{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

    virtual std::uint32_t retain() const = 0;
    virtual std::uint32_t release() const = 0;
    virtual const IInterface* get_interface(const Uuid& interface_id) const = 0;
    virtual IInterface* get_interface(const Uuid& interface_id) = 0;

protected:
    ~IInterface() = default;
};

} // namespace base
} // namespace qv

#endif
