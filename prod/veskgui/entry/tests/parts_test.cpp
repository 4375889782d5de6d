// What a host's process maps: dlopen and initialize_vesk bring only the runtime and the system
// libraries every host needs; the editor part (with the GUI toolkit, GTK and OpenGL) comes
// with the first request for a view, the exporters or a toolbox, and compiling or building
// graphs brings none of the parts. Each case runs in a child process of its own, since a part
// stays loaded once opened.
#include "base/system/root/root.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV::VSDK;

// Libraries a plain start must not map, by a piece of their file names.
const char* const k_heavy[] = {"libveskcore_editor.so", "libveskcore_net.so", "libveskcore_image.so",
                               "libwx_", "libgtk-3", "libGLX", "libOpenGL", "libGLU", "libX11",
                               "libcurl", "libcrypto", "libssl", "libmicrohttpd", "libpng16",
                               "libjpeg", "libtiff", "libOpenEXR"};

std::string maps_text()
{
    std::ifstream in("/proc/self/maps");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pieces of k_heavy the process maps, in table order, separated by spaces.
std::string heavy_mapped()
{
    const std::string maps = maps_text();
    std::string found;
    for (const char* name : k_heavy)
        if (maps.find(name) != std::string::npos)
            found += std::string(found.empty() ? "" : " ") + name;
    return found;
}

// Loads the library, starts it, runs the action on the root and answers what is mapped then,
// all in a child process; "failed: ..." when a step failed.
std::string mapped_after(const std::function<bool(IVesk*)>& action)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "failed: pipe";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string answer;
        void* library = dlopen(VESKCORE_PATH, RTLD_NOW | RTLD_LOCAL);
        auto entry = library ? reinterpret_cast<IVesk* (*)()>(dlsym(library, "initialize_vesk")) : nullptr;
        IVesk* root = entry ? entry() : nullptr;
        if (!root)
            answer = "failed: no root";
        else if (!action(root))
            answer = "failed: the action";
        else
            answer = heavy_mapped();
        if (write(fds[1], answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
            _exit(2);
        // The child ends without the library's exit: what it maps is all it reports.
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "failed: the child (" + answer + ")";
    return answer;
}

bool takes_interface(IVesk* root, int id)
{
    Interface* object = root->get_interface(id);
    if (!object)
        return false;
    object->release();
    return true;
}

bool compiles_and_builds_a_graph(IVesk* root)
{
    auto* compiler = static_cast<IVesk_compiler*>(root->get_interface(COMPILER_INTERFACE_ID));
    auto* graph = static_cast<IVesk_graph*>(root->get_interface(GRAPH_INTERFACE_ID));
    if (!compiler || !graph)
        return false;
    ICompiler_errors* errors = compiler->create_errors();
    IGraph_library* library = graph->load_graph_library_from_string(
        "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
        "<node name=\"sum\" class=\"Math_float3_add\"/></root>",
        errors);
    const bool built = library && library->get_node_count() == 1;
    if (library) {
        library->destroy();
        library->release();
    }
    errors->release();
    graph->release();
    compiler->release();
    return built;
}

bool asks_for_a_toolbox(IVesk* root)
{
    auto* graph = static_cast<IVesk_graph*>(root->get_interface(GRAPH_INTERFACE_ID));
    auto* compiler = static_cast<IVesk_compiler*>(root->get_interface(COMPILER_INTERFACE_ID));
    if (!graph || !compiler)
        return false;
    ICompiler_errors* errors = compiler->create_errors();
    // The file is not there: the loader is reached all the same, and answers none.
    IGraph_library_manager* toolbox = graph->load_toolbox("/nonexistent/toolbox.tbx", errors);
    errors->release();
    graph->release();
    compiler->release();
    return toolbox == nullptr;
}

struct Case {
    const char* name;
    std::function<bool(IVesk*)> action;
    // The start of what heavy_mapped() answers (the editor part also maps what the toolkit
    // brings, which differs between systems), or the whole answer when exact.
    const char* mapped;
    bool exact;
};

TEST(VeskcoreParts, APartIsMappedOnlyWhenAHostFirstUsesIt)
{
    // No initrc of the user's may change what the library does in the test.
    setenv("HOME", VESK_TEST_BINARY_DIR, 1);
    const Case cases[] = {
        {"plain start", [](IVesk*) { return true; }, "", true},
        {"compile and build a graph", &compiles_and_builds_a_graph, "", true},
        {"GUI interface", [](IVesk* root) { return takes_interface(root, GUI_INTERFACE_ID); },
         "libveskcore_editor.so libwx_", false},
        {"export interface", [](IVesk* root) { return takes_interface(root, EXPORT_INTERFACE_ID); },
         "libveskcore_editor.so libwx_", false},
        {"toolbox", &asks_for_a_toolbox, "libveskcore_editor.so libwx_", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mapped = mapped_after(c.action);
        if (c.exact)
            EXPECT_EQ(mapped, c.mapped);
        else
            EXPECT_EQ(mapped.substr(0, std::string(c.mapped).size()), c.mapped) << mapped;
        // The editor part never brings the cluster network.
        EXPECT_EQ(mapped.find("libveskcore_net.so"), std::string::npos) << mapped;
        EXPECT_EQ(mapped.find("libcurl"), std::string::npos) << mapped;
    }
}

} // namespace
