// The shader-graph compiler: flattens a shader graph (a node with everything attached to it, a
// packaged graph class or a BSDF) into one compilation unit through the common translation.
//
// Flattening itself is not built yet: every compile answers that the graph cannot be compiled
// (null), which the compile driver and the programming interface pass on as "no unit".
#pragma once

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
}
namespace COMPILER {
class Graph_node;
class Graph_node_class;
class Ambrel_node_class;
class Kvd_node_class;
} // namespace COMPILER
namespace GRAPH_COMPILER {

// One light's state for a compile with merged light shaders.
struct Light_state_values {
    float light_position[3] = {0.0f, 0.0f, 0.0f};
    float light_direction[3] = {0.0f, 0.0f, -1.0f};
    // Position and direction are in world space.
    bool world_space = false;
    float light_spread = 0.5235988f; // pi / 6
    float light_distance_limit = 1000.0f;
    float light_area = 1.0f;
    // 0 point, 1 spot, 2 infinite, 3 planar.
    int light_type = 0;
};

class Mod_graph_compiler {
public:
    // Creates the instance (mod_graph_compiler); true. A running instance is kept.
    static bool init();
    // Destroys the instance; nothing when there is none.
    static void exit();

private:
    Mod_graph_compiler() = default;
    ~Mod_graph_compiler() = default;
};

// The running instance, or null.
extern Mod_graph_compiler* mod_graph_compiler;

class Graph_compiler {
public:
    // The file name of every node the graph compiler makes.
    static const char* const s_generated_file;

    struct Options {
        // Further nodes compiled together with the main one, borrowed; null for none.
        const std::vector<COMPILER::Graph_node*>* nodes = nullptr;
        bool group_flag = false;
        bool merge_ior = false;
        bool merge_transparency = false;
        bool merge_brdf = false;
        bool compile_as_brdf = false;
        std::vector<COMPILER::Graph_node*> lights;
        COMPILER::Graph_node* environment = nullptr;
        COMPILER::Graph_node* volume = nullptr;
        bool merge_lights = false;
        bool preserve_light_loop = false;
        // The one option that starts on; the compile driver leaves it alone.
        bool merge_constants = true;
        std::string external_shadow_function;
        std::string external_light_function;
        int external_light_count = 0;
        std::vector<Light_state_values> light_states;
        bool resolve_unsized_arrays = false;
        bool ignore_literal = false;
        bool environment_swizzle_yz = false;
    };

    // Each returns a new unit with one reference for the caller (messages inside), or null
    // when the graph cannot be compiled. `name` may be null.
    SYNTAX_TREE::Compilation_unit* compile(const COMPILER::Graph_node* node,
                                           const Options& options, const char* name);
    // The unit of one material component of a packaged graph class.
    SYNTAX_TREE::Compilation_unit* compile(const COMPILER::Ambrel_node_class* graph_class,
                                           const char* component, const Options& options);
    SYNTAX_TREE::Compilation_unit* compile(const COMPILER::Ambrel_node_class* graph_class,
                                           const std::vector<COMPILER::Graph_node*>* group);
    // The BSDF pass-through unit of a class, or null.
    SYNTAX_TREE::Compilation_unit* generate_bsdf_passthrough(const COMPILER::Graph_node_class* node_class);
    // The unit of a source-code class with its constructor, destructor and main parts
    // factored, or null.
    SYNTAX_TREE::Compilation_unit* factor_ctor_dtor_main(const COMPILER::Kvd_node_class* node_class);
};

} // namespace GRAPH_COMPILER
} // namespace QV
