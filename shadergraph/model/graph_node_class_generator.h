// The built-in node classes of the graph libraries (the intrinsic classes every library may
// use), made once while the compiler runs from the Korvid code the installed source compiler
// generates for them: the process-wide lists of the classes and their names. Libraries hold
// copies.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Graph_node_class;
class Korvid_source_compiler;

class Graph_node_class_generator {
public:
    // Creates the empty lists; a second call keeps the lists there are.
    static void init();
    // Deletes the built-in classes; the lists stay, empty. A prepared start not taken is
    // waited for and dropped, so no thread runs on into a compiler that stops.
    static void cleanup_builtin_classes();
    // Deletes the lists, as cleanup_builtin_classes first.
    static void exit();

    // Whether the lists exist.
    static bool is_initialized();
    // The built-in classes; empty while the lists do not exist.
    static const std::vector<std::unique_ptr<Graph_node_class>>& get_builtin_classes();
    // Adds a class under its name; false, the class deleted, without the lists.
    static bool add_builtin_class(std::unique_ptr<Graph_node_class> node_class,
                                  const std::string& name);

    // Starts the compiler's intrinsic_shaders on a thread of its own, so that a program can
    // build its windows meanwhile: the first generate_builtin_classes with that compiler takes
    // the answer, waiting for it when it is not there yet. Nothing without the lists, when the
    // classes are made already or when a start is pending.
    static void prepare_builtin_classes(Korvid_source_compiler* compiler);

    // Appends a new copy of each built-in class, in their order; each copy has no source file.
    // The first call with a compiler after init() or cleanup_builtin_classes() makes the
    // classes from the shaders of its intrinsic_shaders. Without the lists nothing is appended.
    static void generate_builtin_classes(std::vector<std::unique_ptr<Graph_node_class>>& out,
                                         Korvid_source_compiler* compiler);
};

} // namespace COMPILER
} // namespace QV
