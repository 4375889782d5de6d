#include "raytrace/swrclib/swrclib_ior.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstdio>

namespace QV {
namespace SWRCLIB {

void Ior::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(ior);
    serializer->write(ignored);
}

void Ior::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&ior);
    deserializer->read(&ignored);
}

void Ior_stack::Ior_stack_element::serialize(SERIAL::Serializer* serializer) const
{
    Ior::serialize(serializer);
    serializer->write(odd_parity);
    serializer->write(topmost);
}

void Ior_stack::Ior_stack_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Ior::deserialize(deserializer);
    deserializer->read(&odd_parity);
    deserializer->read(&topmost);
}

void Ior_stack::push(const Ior& value)
{
    Ior_stack_element entry;
    entry.ior = value.ior;
    entry.ignored = value.ignored;
    entry.odd_parity = true;
    entry.topmost = true;
    for (std::size_t i = m_elements.size(); i-- > 0;) {
        Ior_stack_element& previous = m_elements[i];
        if (!previous.ignored && previous.ior == value.ior) {
            entry.odd_parity = !previous.odd_parity;
            previous.topmost = false;
            break;
        }
    }
    m_elements.push_back(entry);
}

void Ior_stack::get_current_iors(float& incident, float& refracted, int& inside) const
{
    if (m_elements.empty()) {
        incident = refracted = 1.0f;
        inside = 0;
        return;
    }
    const Ior_stack_element& top = m_elements.back();
    float enclosing = 1.0f;
    for (std::size_t i = m_elements.size() - 1; i-- > 0;) {
        const Ior_stack_element& e = m_elements[i];
        // A NaN on either side compares unequal, so it counts as a different medium.
        if (e.odd_parity && e.topmost && !e.ignored && !(e.ior == top.ior)) {
            enclosing = e.ior;
            break;
        }
    }
    if (top.odd_parity) {
        incident = enclosing;
        refracted = top.ior;
        inside = 0;
    } else {
        incident = top.ior;
        refracted = enclosing;
        inside = 1;
    }
}

void Ior_stack::pop()
{
    if (m_elements.empty())
        return;
    const Ior_stack_element top = m_elements.back();
    if (!top.ignored && top.topmost && m_elements.size() > 1) {
        for (std::size_t i = m_elements.size() - 1; i-- > 0;) {
            Ior_stack_element& e = m_elements[i];
            if (!e.ignored && e.ior == top.ior) {
                e.topmost = true;
                break;
            }
        }
    }
    m_elements.pop_back();
}

void Ior_stack::ignore(bool flag)
{
    if (m_elements.size() <= m_initial_size || m_elements.empty())
        return;
    Ior_stack_element& top = m_elements.back();
    top.ignored = flag;
    top.topmost = !flag;
    for (std::size_t i = m_elements.size() - 1; i-- > 0;) {
        Ior_stack_element& e = m_elements[i];
        if (!e.ignored && e.ior == top.ior) {
            e.topmost = flag;
            break;
        }
    }
}

void Ior_stack::reset()
{
    while (m_elements.size() > m_mark)
        pop();
}

void Ior_stack::clear()
{
    m_elements.clear();
    m_initial_size = 0;
    m_mark = 0;
}

void Ior_stack::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(SERIAL::u64(m_initial_size));
    serializer->write(SERIAL::u64(m_elements.size()));
    for (const Ior_stack_element& e : m_elements)
        e.serialize(serializer);
}

void Ior_stack::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u64 initial = 0, count = 0;
    deserializer->read(&initial);
    deserializer->read(&count);
    m_elements.clear();
    m_mark = 0;
    if (!deserializer->check_count(count, STORED_ELEMENT_SIZE, "IOR stack entries")) {
        m_initial_size = 0;
        return;
    }
    m_elements.resize(std::size_t(count));
    for (Ior_stack_element& e : m_elements)
        e.deserialize(deserializer);
    if (!deserializer->is_valid()) {
        m_elements.clear();
        m_initial_size = 0;
        return;
    }
    m_initial_size = std::size_t(initial);
}

std::string Ior_stack::dump_text() const
{
    std::string text;
    char line[256];
    std::snprintf(line, sizeof(line), "IOR stack size: %lu (initially: %lu)",
                  static_cast<unsigned long>(m_elements.size()),
                  static_cast<unsigned long>(m_initial_size));
    text += line;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        const Ior_stack_element& e = m_elements[i];
        std::snprintf(line, sizeof(line),
                      "\n  stack entry %lu:\n    IOR: %f\n    ignored: %d\n    odd parity: %d\n"
                      "    topmost: %d\n",
                      static_cast<unsigned long>(i), static_cast<double>(e.ior), int(e.ignored),
                      int(e.odd_parity), int(e.topmost));
        text += line;
    }
    return text;
}

void Ior_stack::dbg_dump_stack() const
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SWLB, LOG::ILogger::RENDER, "%s", dump_text().c_str());
}

} // namespace SWRCLIB
} // namespace QV
