// One host of a rendering cluster on this machine: it joins the cluster the environment names
// through the data module, as a host of the product does, starts the render module and the
// import/export module, and takes one command per line on standard input, answering one line
// each on standard output. VESK_RENDER_HOST_SETTINGS ("key=value key=value") sets
// configuration values before the render module starts its modules.
//
//   events:   "id N" (joined), "error TEXT"
//   commands and their answers:
//     "render NAME FILE RENDERER WIDTH HEIGHT OUT" -> "rendered OUT" | "error TEXT": loads the
//                          scene file into the assembly NAME, traverses it and renders it
//                          with the renderer into an image file of the camera's size (of
//                          floats for an OUT ending in ".exr", else of bytes)
//     "stats"              -> "stats EXECUTED DELEGATED RECEIVED": the scheduler's counts
//     "quit"
#include "road_modules.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"
#include "scene/render/render_target.h"
#include "scene/render/testing/render_world.h"
#include "base/config/config.h"
#include "base/log/log.h"
#include "sched/data/data_module.h"
#include "sched/jobs/sched_impl.h"
#include "sched/net/cluster.h"
#include "sched/net/mesh/mesh_module.h"
#include "softshader/loader/software_shader_loader.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using namespace QV;

namespace {

const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&NET::MESH::Mesh_cluster_module::get_instance),
    reinterpret_cast<const void*>(&NET::MESH::Mesh_net_module::get_instance),
    reinterpret_cast<const void*>(&NET::MESH::Mesh_discnet_module::get_instance),
    // Without it the tiles this host runs come out unshaded.
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
};

void say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!ROAD::road_modules_linked())
        return 3;
    for (const void* registration : keep_registrations)
        if (!registration)
            return 3;
    // The log a program of the product starts first; its lines go to standard error.
    LOG::Vsdk_log::init();
    struct Log_end {
        ~Log_end() { LOG::Vsdk_log::exit(); }
    } log_end;
    // The harness names the address to listen on, port 0 for any.
    std::string address = argc > 1 ? argv[1] : "127.0.0.1:0";
    const std::string::size_type colon = address.rfind(':');
    if (colon != std::string::npos)
        address.resize(colon);
    DATA::Data_parameters parameters;
    parameters.network_enabled = true;
    parameters.start_admin_http = false;
    parameters.cluster_interface.set_from_string(address.c_str());
    RENDER::TESTING::Render_world world(&parameters);
    CLUSTER::Cluster_manager* cluster = DATA::mod_data ? DATA::mod_data->get_cluster_manager() : nullptr;
    if (!world.is_running() || !cluster) {
        say(world.is_running() ? "error the host runs alone" : "error the data module did not start");
        return 2;
    }
    say("id " + std::to_string(cluster->get_own_id()));
    if (const char* settings = std::getenv("VESK_RENDER_HOST_SETTINGS")) {
        SYSTEM::Access_module<CONFIG::Config_module> config;
        std::istringstream in(settings);
        std::string setting;
        while (in >> setting) {
            const std::string::size_type equals = setting.find('=');
            if (equals != std::string::npos && config.get() && config->get_configuration())
                config->get_configuration()->overwrite_value(setting.substr(0, equals),
                                                             detail::any(setting.substr(equals + 1)));
        }
    }
    if (!world.start(false)) {
        say("error the render module did not start");
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "quit")
            break;
        if (command == "render") {
            std::string name, file, renderer, out;
            int width = 0, height = 0;
            in >> name >> file >> renderer >> width >> height >> out;
            if (width < 1 || height < 1 || width > 4096 || height > 4096) {
                say("error a frame of " + std::to_string(width) + " by " + std::to_string(height));
                continue;
            }
            const DB::Tag scene = world.load_file(name, file, renderer);
            if (!scene.is_valid()) {
                say("error the scene " + file + " did not load");
                continue;
            }
            // An OpenEXR file keeps the frame's floats; other kinds take bytes.
            const bool floats = out.size() > 4 && out.compare(out.size() - 4, 4, ".exr") == 0;
            RENDER::Image_render_target image(width, height, floats ? ATTR::TYPE_COLOR : ATTR::TYPE_RGBA);
            if (!world.module()->render(world.transaction(), name, world.camera_instance(), &image) ||
                !image.write_to_file(out, 100)) {
                say("error the frame of " + file + " did not come about");
                continue;
            }
            say("rendered " + out);
        } else if (command == "stats") {
            SCHED::Sched_impl* scheduler = dynamic_cast<SCHED::Sched_impl*>(DATA::mod_data->get_scheduler());
            const SCHED::Sched_statistics s = scheduler ? scheduler->get_statistics() : SCHED::Sched_statistics();
            say("stats " + std::to_string(s.executed_jobs) + " " + std::to_string(s.delegated_jobs) + " " +
                std::to_string(s.received_delegations));
        } else {
            say("error unknown command " + command);
        }
    }
    return 0;
}
