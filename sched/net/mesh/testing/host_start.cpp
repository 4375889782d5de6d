/*
 * A test host's life runs in a fixed order: read the options, join the cluster, report on standard
 * output, run the body, leave. Each failure to join is reported as one "error" line and a null
 * manager, which becomes exit status 2.
 */
#include "sched/net/mesh/testing/host_start.h"

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

namespace QV {
namespace NET {
namespace MESH {
namespace TESTING {

namespace {

std::unique_ptr<Mesh_cluster_manager> start_test_host(int argc, char** argv,
                                                      MSG::Selector_impl* selector)
{
    Mesh_options options;
    bool configured = false;
    std::string error;
    // Without an error text, unset options are told apart from faulty ones by the configured flag.
    if (!options_from_environment(&options, &configured, &error) || !configured) {
        std::printf("error %s\n", configured ? error.c_str() : "not configured");
        // Output to a pipe is buffered, so without the flush the harness would not see the line
        // while the process lives on.
        std::fflush(stdout);
        return nullptr;
    }
    options.poll_interval = 0.05;
    if (argc > 1 && options.listen_address.set_from_string(argv[1]) != 0) {
        std::printf("error bad address %s\n", argv[1]);
        std::fflush(stdout);
        return nullptr;
    }
    std::unique_ptr<Mesh_cluster_manager> cluster(new Mesh_cluster_manager(selector, options));
    if (cluster->start() < 0) {
        std::printf("error %s\n", cluster->get_error().c_str());
        std::fflush(stdout);
        return nullptr;
    }
    return cluster;
}

} // namespace

int run_test_host(int argc, char** argv, const Test_host_body& body)
{
    std::setlocale(LC_ALL, "C");
    std::unique_ptr<MSG::Selector_impl> selector(new MSG::Selector_impl);
    std::unique_ptr<Mesh_cluster_manager> cluster = start_test_host(argc, argv, selector.get());
    if (!cluster)
        return 2;
    std::printf("id %u\n", cluster->get_own_id());
    std::fflush(stdout);
    body(selector.get(), cluster.get());
    // The manager was given a pointer to the selector, so it goes first.
    cluster.reset();
    return 0;
}

} // namespace TESTING
} // namespace MESH
} // namespace NET
} // namespace QV
