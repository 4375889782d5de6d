// The updates of a transaction that must be present on a host: at most one (host, update
// number) pair per host, numbers compared as unsigned integers.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {
namespace DB {

struct Update {
    uint32_t m_host = 0;
    uint32_t m_number = 0;
};

class Update_list {
public:
    // Raises the host's number, or appends the host; false when its number is already at least
    // as high.
    bool add_update(uint32_t host, uint32_t number);
    // Removes the host's update when its number is not above the given one.
    bool remove_update(uint32_t host, uint32_t number);
    bool is_present(uint32_t host, uint32_t number) const;
    // Removes every update that other covers.
    void update(const Update_list& other);
    bool is_complete() const { return m_items.empty(); }
    // Appends other's updates in order.
    Update_list& operator=(const Update_list& other);

    const std::vector<Update>& get_updates() const { return m_items; }

private:
    std::vector<Update> m_items;
};

} // namespace DB
} // namespace QV
