// The exporter interface: how a host drives the exporters an exporter plug-in offers.
//
// A plug-in of the type "Exporter_plugin" is an IExporter_plugin; the host asks it for its
// exporters once, at start-up, and never deletes them (their reference and release do
// nothing). For each exporter the host lists the own settings by index, restores the values
// its settings registry holds, shows the option panel in its export dialog with create_ui,
// closes it with remove_ui and then calls export_shader. Only interface objects and
// zero-terminated strings cross; a string stays owned by the side that returns it.
#ifndef QV_EXPORTER_H
#define QV_EXPORTER_H

#include "qv/plugin.h"
#include "qv/vesk.h"

namespace QV {
namespace VSDK {

class IGraph_view;

// Interface id 26.
class IExporter : public Interface {
public:
    static const int INTERFACE_ID = 26;

    // True when the export ran to its end and wrote what it was asked for.
    virtual bool export_shader(IVesk* root, IGraph_view* view) = 0;
    // parent_handle is the address of a toolkit window of the same process; answers the
    // height the panel needs.
    virtual int create_ui(unsigned long long parent_handle, int width, IGraph_view* view) = 0;
    virtual bool remove_ui(IGraph_view* view, bool cancelled) = 0;
    virtual void set_ui_size(int width, int height) = 0;
    virtual unsigned get_num_settings() = 0;
    // Null when index is not below get_num_settings().
    virtual const char* get_setting_name(unsigned index) = 0;
    virtual const char* get_setting_default(unsigned index) = 0;
    virtual const char* get_setting_value(unsigned index) = 0;
    // A null value stores the empty text.
    virtual void set_setting_value(unsigned index, const char* value) = 0;
    virtual const char* get_name() const = 0;

protected:
    ~IExporter() override {}
};

class IExporter_plugin : public qv::base::Plugin {
public:
    virtual int get_num_exporters() const = 0;
    // A new exporter, already initialised; null outside 0 .. get_num_exporters() - 1 and
    // for an exporter this build does not hold.
    virtual IExporter* get_exporter(int index) = 0;
};

} // namespace VSDK
} // namespace QV

#endif
