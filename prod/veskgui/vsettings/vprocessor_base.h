// Processors: named, configurable jobs of the editor, made by name from an option dictionary
// and run as initialize, then step while can_next allows, gathering an error text:
//
//   std::unique_ptr<Vprocessor_base> p(new_vprocessor("export_shader", configuration));
//   if (p && !p->run_processor()) report(p->get_last_error());
#ifndef PROD_VESKGUI_VSETTINGS_VPROCESSOR_BASE_H
#define PROD_VESKGUI_VSETTINGS_VPROCESSOR_BASE_H

#include "base/attr/dict/dictionary.h"

#include <string>

namespace QV {
namespace VSETTINGS {

class Export_shader_host;

class Vprocessor_base
{
public:
    virtual ~Vprocessor_base() {}
    virtual std::string get_classname() const = 0;
    virtual bool initialize() = 0;
    virtual bool can_next() = 0;
    virtual bool step(CONT::Dictionary* data) = 0;
    virtual void set_configuration(const CONT::Dictionary&) {}
    virtual void get_configuration(CONT::Dictionary*) {}
    virtual void set_last_error(const std::string& text);
    virtual void append_last_error(const std::string& text);
    virtual std::string get_last_error() const { return m_last_error; }

    // initialize, then step until can_next says no; false at the first failure.
    bool run_processor();
    // False, with the missing keys as the error text, unless every key is defined.
    bool is_keys_defined(const CONT::Dictionary& configuration, const char* const* keys,
                         const std::string& prefix);
    // Writes the text to standard error as it is.
    void message_out(const std::string& text);

private:
    std::string m_last_error;
};

// "show_state", "show_node", "node_instance_op" or "export_shader" with a copy of the
// configuration; null (with a message) for another name. The caller owns the processor.
// "export_shader" exports through the caller's host; without one its exports fail.
Vprocessor_base* new_vprocessor(const std::string& name, CONT::Dictionary& configuration,
                                Export_shader_host* export_host = nullptr);

// Reports on the editor's state: with "veskinternal::vprocessor::show_state::state_type"
// "settings", every setting of the registry, sorted by key.
class Vprocessor_show_state : public Vprocessor_base
{
public:
    explicit Vprocessor_show_state(const CONT::Dictionary& configuration)
        : m_configuration(configuration)
    {
    }
    std::string get_classname() const override { return "Vprocessor_show_state"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

private:
    CONT::Dictionary m_configuration;
};

// The node processors act on the editor's graph view; without a running editor they refuse.
class Vprocessor_show_node : public Vprocessor_base
{
public:
    explicit Vprocessor_show_node(const CONT::Dictionary& configuration)
        : m_configuration(configuration)
    {
    }
    std::string get_classname() const override { return "Vprocessor_show_node"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

private:
    CONT::Dictionary m_configuration;
};

class Vprocessor_node_instance_op : public Vprocessor_base
{
public:
    explicit Vprocessor_node_instance_op(const CONT::Dictionary& configuration)
        : m_configuration(configuration)
    {
    }
    std::string get_classname() const override { return "Vprocessor_node_instance_op"; }
    bool initialize() override;
    bool can_next() override { return false; }
    bool step(CONT::Dictionary*) override { return false; }

private:
    CONT::Dictionary m_configuration;
};

} // namespace VSETTINGS
} // namespace QV

#endif
