// Cg interfaces in a language that has none. HLSL as glslang reads it has no run-time
// interfaces, so an effect's interface parameters are compiled for the set of user types
// connected to them when the program is built: each interface becomes a small handle struct
// whose methods dispatch by a number to the connected instances, each interface parameter a
// static handle (or array of handles) naming its instances, and each connected instance a
// plain global of its own type, appended at the end of the source. A new connected set means
// a new rewrite and a new compilation.
//
//   interface ILight { Light_iterator eval(State s); };      struct ILight { int __which; ... };
//   struct def_light : ILight { ... };                    -> struct def_light { ... };
//   ILight __light_shaders[];                                static ILight __light_shaders[2] = ...;
//   ... __light_shaders.length ...                           ... 2 ...
//                                                            def_light __light_shaders__0; ...
//
// An instance whose type declares interface members ("IColor __shadow_shader;") is compiled
// as a copy of that type of its own, "def_light__for__light_shaders__0", in which each such
// member is a static handle to what is connected to the instance's member; the connection
// names the member by its path, "__light_shaders[0].__shadow_shader". Its instance is the
// global "__light_shaders__0__m__shadow_shader".
//
// Lines keep their numbers, so compiler listings still point into the effect.
#ifndef HWRENDER_CG_CG_INTERFACES_H
#define HWRENDER_CG_CG_INTERFACES_H

#include <string>
#include <vector>

namespace QV {
namespace CGRT {

// What is connected to one interface parameter of the effect, or to an interface member of a
// connected instance ("__light_shaders[0].__shadow_shader"): the user type of each element
// (one for a parameter that is no array); an empty name leaves that element unconnected, and
// its calls answer a zero-filled value.
struct Interface_connection {
    std::string parameter;
    std::vector<std::string> types;
};

struct Interface_instance {
    std::string global;    // the global the rewritten source declares, "__light_shaders__0"
    std::string parameter; // the interface parameter it serves
    int element = -1;      // its element, -1 for a parameter that is no array
    std::string type;
};

struct Interface_rewrite {
    bool ok = false;
    std::string source;
    std::vector<Interface_instance> instances;
    std::string listing; // "(N) : error ..." when the source's interfaces cannot be read
};

// A source without interfaces comes back unchanged. Any text is taken.
Interface_rewrite rewrite_interfaces(const std::string& source, const std::vector<Interface_connection>& connections);

} // namespace CGRT
} // namespace QV

#endif
