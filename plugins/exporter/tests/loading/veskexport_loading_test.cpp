// The program's plug-in module loads the built plug-in from its file and files it as an
// exporter plug-in with the exporters of this build.
#include "base/log/testing/log_capture.h"
#include "base/plug/plug.h"
#include "qv/exporter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Loads the built plug-in through the host's plug-in module, checks that it is filed under its
// name and type, and walks its exporters by index. The names are compared as one list, so a
// swapped index fails as well as a missing exporter.
TEST(Veskexport_loading, ThePlugInModuleFindsTheExporters)
{
    QV::LOG::TESTING::Log_capture log;
    QV::SYSTEM::Access_module<QV::PLUG::Plug_module> module(true);
    module.bind();
    ASSERT_EQ(module.get_status(), QV::SYSTEM::INITIALIZED);
    QV::PLUG::Plug_module* plug = module.get();
    ASSERT_TRUE(plug->load_library(VESKEXPORT_PATH, false, nullptr, true));
    ASSERT_EQ(plug->get_plugin_count(), 1u);
    qv::base::Plugin* plugin = plug->get_plugin("Vesk_exporter_plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->get_type(), "Exporter_plugin");
    // The cast is unchecked, so it rests on the type text compared just before it.
    auto* exporters = static_cast<QV::VSDK::IExporter_plugin*>(plugin);
    ASSERT_EQ(exporters->get_num_exporters(), 8);
    std::vector<std::string> names;
    for (int i = 0; i < exporters->get_num_exporters(); ++i) {
        QV::VSDK::IExporter* exporter = exporters->get_exporter(i);
        names.push_back(exporter ? exporter->get_name() : "(none)");
        // Exporters are never deleted; release does nothing.
        if (exporter)
            exporter->release();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Quentra Dravix legacy (HLSL)", "CATIA (CgFX)", "FX Composer (HLSL/CgFX)",
                                               "Quentra Vimbra (CgFX)",
                                               "Quentra Pallux (CgFX)", "Custom CgFX", "Custom HLSL FX",
                                               "Custom GLSL"}));
    // The plug-in object and its code live in the library, so it is given back before the library
    // is unloaded.
    plug->release_plugin(plugin);
    plug->unload_library(VESKEXPORT_PATH);
}

} // namespace
