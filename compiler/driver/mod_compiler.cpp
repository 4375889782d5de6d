// The compiler module: sub-module start and stop, and the shader search path.
#include "compiler/driver/mod_compiler.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/string/string_util.h"
#include "base/thread/thread.h"
#include "base/util/tokenizer.h"
#include "compiler/back_cpp/back_cpp.h"
#include "compiler/back_fx/back_fx.h"
#include "compiler/back_gl/back_gl.h"
#include "compiler/driver/driver_stages.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/front12/front12.h"
#include "compiler/shader_paths/shader_paths.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/syntax_tree_cells_ahead.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/trans12/trans12.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/graph_node_class_generator.h"

#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace QV {
namespace COMPILER {

Mod_compiler* mod_compiler = nullptr;
std::atomic<SYNTAX_TREE::Compilation_unit*> Mod_compiler::m_std_cunit{nullptr};
namespace {
// Set on the one thread that builds the standard unit, while it does; the lock it builds under
// keeps every other thread waiting outside.
thread_local bool t_building_std_cunit = false;
// Whether the standard unit held was built by get_std_cunit, not handed in; under g_lock.
bool s_std_cunit_built_here = false;
// A standard unit being built on a thread of its own while the compile that started it
// parses; under g_lock. Its builder takes no lock: the thread that waits for it may hold g_lock.
std::future<SYNTAX_TREE::Compilation_unit*> s_std_cunit_ahead;
// The thread building it, joined once the unit is collected; a process that ends before then
// waits for it at its end.
THREAD::Joined_thread s_std_cunit_builder;
// The same unit once walked, before its environment is built; under g_lock, valid while
// s_std_cunit_ahead is.
std::shared_future<SYNTAX_TREE::Compilation_unit*> s_std_cunit_walked;
std::atomic<bool> s_std_cunit_cells_readied{false};
} // namespace
std::recursive_mutex g_lock;

namespace {

const char PATH_SEPARATOR = ':';
const char* const LANGUAGE_VERSION = SYNTAX_TREE::Compiler_error::LANGUAGE_VERSION;

bool is_existing_file(const std::string& path)
{
    return !path.empty() && DISK::is_file(path.c_str(), true);
}

// What readers that do not link the compiler add to its shader path. A reader adds the folder
// of every file it opens, so a directory the path holds already is not added again.
void add_to_running_compiler(const char* directories)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!mod_compiler || !directories)
        return;
    int count = 0;
    const char* const* known = mod_compiler->get_shader_path(&count);
    std::vector<std::string> fresh;
    const std::string list = directories;
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(PATH_SEPARATOR, start);
        if (end == std::string::npos)
            end = list.size();
        const std::string directory = list.substr(start, end - start);
        bool present = directory.empty();
        for (int k = 0; k < count && !present; ++k)
            present = known[k] && directory == known[k];
        for (const std::string& added : fresh)
            present = present || directory == added;
        if (!present)
            fresh.push_back(directory);
        start = end + 1;
    }
    std::string joined;
    for (const std::string& directory : fresh)
        joined += (joined.empty() ? "" : std::string(1, PATH_SEPARATOR)) + directory;
    mod_compiler->add_shader_paths(joined.c_str());
}

std::string is_existing_file_outside(const std::string& name)
{
    return is_existing_file(name) ? name : std::string();
}

// What the compilation units ask of the compiler that made them; their link hands over that
// compiler, and only while it runs.
Mod_compiler& compiler_of(void* compiler)
{
    return *static_cast<Mod_compiler*>(compiler);
}

std::string service_find_shaderfile(void* compiler, const std::string& name)
{
    return compiler_of(compiler).find_shaderfile(name);
}

SYNTAX_TREE::Compilation_unit* service_get_std_cunit(void*)
{
    // While a unit's link holds, its compiler is the one running, whose standard unit this is.
    return Mod_compiler::get_std_cunit();
}

bool service_use_new_semantic(void* compiler)
{
    // The standard unit is the same whatever the switch says when it happens to be built.
    if (t_building_std_cunit)
        return false;
    return compiler_of(compiler).use_new_semantic();
}

SYNTAX_TREE::Compilation_unit* service_get_compiled_module(void* compiler, const char* name,
                                                           std::vector<SYNTAX_TREE::Compiler_error>* errors,
                                                           std::string* path)
{
    return compiler_of(compiler).get_compiled_module(name, errors, path);
}

Generated_shader* service_generate_shader(void* compiler, const SYNTAX_TREE::Compilation_unit* unit,
                                          const char* language,
                                          const VSDK::ICompiler_options* options)
{
    return compiler_of(compiler).generate_shader(unit, language, options);
}

// The newer analysis is handed what only the driver knows.
void service_run_semantic_analyses(void* compiler, SYNTAX_TREE::Compilation_unit* unit)
{
    SYNTAX_TREE::Semantic_inputs inputs;
    std::unique_ptr<SYNTAX_TREE::St_node, void (*)(SYNTAX_TREE::St_node*)> stdlib(
        FRONT12::mod_front12 ? FRONT12::mod_front12->get_stdlib_decls() : nullptr,
        [](SYNTAX_TREE::St_node* tree) {
            if (tree)
                tree->delete_tree();
        });
    inputs.stdlib = stdlib.get();
    inputs.standard_unit = Mod_compiler::get_std_cunit();
    inputs.language_compatibility = compiler_of(compiler).get_korvid_language_compatibility();
    SYNTAX_TREE::run_semantic_analyses(unit, inputs);
}

// The default pass takes its own copy of the library's declarations from the front end.
SYNTAX_TREE::St_node* service_stdlib_decls(void*)
{
    return FRONT12::mod_front12 ? FRONT12::mod_front12->get_stdlib_decls() : nullptr;
}

std::string front_end_find_shaderfile(const std::string& name)
{
    if (mod_compiler)
        return mod_compiler->find_shaderfile(name);
    return is_existing_file_outside(name);
}

// The effect back end's annotation map: the installation's search path comes first, so that a
// file of the same name in the working directory cannot replace the installed one.
std::string fx_annotation_map_finder(const std::string& name)
{
    if (name.empty())
        return std::string();
    if (mod_compiler && name[0] != '/') {
        int count = 0;
        const char* const* directories = mod_compiler->get_shader_path(&count);
        for (int k = 0; directories && k < count; ++k) {
            if (!directories[k])
                continue;
            const std::string path = HAL::Ospath::join(directories[k], name);
            if (is_existing_file(path))
                return path;
        }
    }
    return is_existing_file(name) ? name : std::string();
}

// Builds that check memory (sanitizers, assertions) take every unit apart, so that a leak
// of the compiler's own shows.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VESK_COMPILER_CHECKED_BUILD 1
#endif
#endif
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_COMPILER_CHECKED_BUILD 1
#endif

#ifndef VESK_COMPILER_CHECKED_BUILD
// Whether this process has left a standard unit standing already.
std::atomic<bool> s_std_cunit_left{false};
#endif

// The standard unit goes with the module; except that the first one a process built itself is
// left standing to the process's end where memory is not checked. Taking its thousands of
// declarations apart cost a short-lived host (a build compiling one shader) about a tenth of
// its run. Later starts release theirs, so a host that starts the compiler again and again
// keeps one unit at most; a unit handed in from outside is always given back.
void drop_std_cunit()
{
#ifndef VESK_COMPILER_CHECKED_BUILD
    if (Mod_compiler::has_own_std_cunit() && !s_std_cunit_left.exchange(true)) {
        Mod_compiler::abandon_std_cunit();
        return;
    }
#endif
    Mod_compiler::set_std_cunit(nullptr);
}

// Every unit's pass reads the library's own declarations (stdlib.kvd), parsed once. A parse
// that ends before a standard unit built ahead has come to them reads them for it, in time the
// compile would spend waiting; otherwise this finds them read.
void read_stdlib_while_waiting()
{
    if (FRONT12::mod_front12)
        FRONT12::mod_front12->parse_stdlib();
}

struct Tree_deleter {
    void operator()(SYNTAX_TREE::St_node* tree) const
    {
        if (tree)
            tree->delete_tree();
    }
};


} // namespace

std::vector<std::string> split_path_list(const std::string& list)
{
    std::vector<std::string> parts;
    UTIL::Tokenizer::parse(list, std::string(1, PATH_SEPARATOR), parts);
    std::vector<std::string> kept;
    for (std::string& part : parts)
        if (!part.empty())
            kept.push_back(std::move(part));
    return kept;
}

char** create_path(const std::string& list, int& count)
{
    const std::vector<std::string> parts = split_path_list(list);
    count = static_cast<int>(parts.size());
    if (parts.empty())
        return nullptr;
    char** array = new char*[parts.size()];
    for (size_t k = 0; k < parts.size(); ++k)
        array[k] = STRING::dup(parts[k].c_str());
    return array;
}

Mod_compiler::Mod_compiler()
    : SYSTEM::Module(SYSTEM::M_COMP, "COMP"), m_path_module(true), m_module_cache(100),
      m_graph_units(new Graph_compiler_units),
      m_link(std::make_shared<SYNTAX_TREE::Compiler_link>(this)), m_directories(nullptr),
      m_directory_count(0)
{
    m_module_cache.max_load_factor(1.0f);
}

namespace {

// `walked`, when given, is told the unit once its declarations are walked (or, should the
// walk be cut short, once it is built); a failure before that leaves it broken.
SYNTAX_TREE::Compilation_unit* build_std_cunit(std::promise<SYNTAX_TREE::Compilation_unit*>* walked = nullptr)
{
    struct Building {
        Building() { t_building_std_cunit = true; }
        ~Building() { t_building_std_cunit = false; }
    } building;
    bool told = false;
    SYNTAX_TREE::Standard_handover handover;
    if (walked)
        handover.walked = [&](SYNTAX_TREE::Compilation_unit* unit) {
            if (!told)
                walked->set_value(unit);
            told = true;
        };
    // The library declares functions and calls none: the state functions, which every unit
    // that calls them declares for itself, would be some 750 declarations nothing looks up.
    SYNTAX_TREE::Compilation_unit* unit = TRANS12::mod_trans12->translate(
        Mod_compiler::create_stdlib_declarations(), nullptr, nullptr, nullptr, nullptr, true,
        walked ? &handover : nullptr, false);
    if (walked && !told)
        walked->set_value(unit);
    return unit;
}

// About what building the standard unit takes from the tree's pools (nodes with the entries of
// its scopes' names, which are a node's size; cells of 32, 64, 96, 128, a scope's size and 256
// bytes): about 29,300 nodes and 9,800 declarations with an entry each, 7,700 small cells and
// 3,400 scopes. Falling short leaves the rest to fault in on the unit's thread; going over
// holds pages past the unit's need until a compile's own tree takes them.
SYNTAX_TREE::Tree_cell_counts std_cunit_cells()
{
    SYNTAX_TREE::Tree_cell_counts counts;
    counts.nodes = 39000;
    counts.cells[0] = 7700;
    counts.cells[3] = 9900;
    counts.cells[4] = 3400;
    return counts;
}

} // namespace

void Mod_compiler::collect_std_cunit_ahead()
{
    if (!s_std_cunit_ahead.valid())
        return;
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
    s_std_cunit_walked = {};
    try {
        unit = s_std_cunit_ahead.get();
    } catch (...) {
        // Built again where it is next asked for, where a failure reaches the compile that
        // asked, as it did before units were built ahead; a stop must not fail on it.
    }
    if (s_std_cunit_builder.thread.joinable())
        s_std_cunit_builder.thread.join();
    if (unit && !m_std_cunit.load(std::memory_order_acquire)) {
        m_std_cunit.store(unit, std::memory_order_release);
        s_std_cunit_built_here = true;
    } else if (unit) {
        unit->release();
    }
}

void Mod_compiler::start_std_cunit_ahead()
{
    if (m_std_cunit.load(std::memory_order_acquire) || t_building_std_cunit)
        return;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (m_std_cunit.load(std::memory_order_acquire) || s_std_cunit_ahead.valid() || !mod_compiler ||
        !TRANS12::mod_trans12 || std::thread::hardware_concurrency() < 2)
        return;
    try {
        auto walked = std::make_shared<std::promise<SYNTAX_TREE::Compilation_unit*>>();
        std::shared_future<SYNTAX_TREE::Compilation_unit*> walked_unit = walked->get_future().share();
        // The unit is wanted beside the parse that follows, not after it.
        const THREAD::Processors_elsewhere processors;
        std::packaged_task<SYNTAX_TREE::Compilation_unit*()> build([walked, processors] {
            processors.settle();
            return build_std_cunit(walked.get());
        });
        std::future<SYNTAX_TREE::Compilation_unit*> built = build.get_future();
        std::thread builder(std::move(build));
        processors.move(builder.native_handle());
        s_std_cunit_ahead = std::move(built);
        s_std_cunit_builder.thread = std::move(builder);
        s_std_cunit_walked = std::move(walked_unit);
    } catch (const std::system_error&) {
        // No thread to be had: the unit is built where it is first asked for.
    }
}

SYNTAX_TREE::Compilation_unit* Mod_compiler::get_std_cunit()
{
    if (SYNTAX_TREE::Compilation_unit* unit = m_std_cunit.load(std::memory_order_acquire))
        return unit;
    // Its own passes asking for it get null; asked before the lock, as the unit may be built on
    // a thread of its own while the thread waiting for it holds the lock.
    if (t_building_std_cunit)
        return nullptr;
    // The compiler's own lock: compiles hold it when they come here, so building under it
    // adds no new lock order.
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    collect_std_cunit_ahead();
    SYNTAX_TREE::Compilation_unit* unit = m_std_cunit.load(std::memory_order_acquire);
    if (unit || !mod_compiler || !TRANS12::mod_trans12)
        return unit;
    unit = build_std_cunit();
    m_std_cunit.store(unit, std::memory_order_release);
    s_std_cunit_built_here = unit != nullptr;
    return unit;
}

SYNTAX_TREE::Compilation_unit* Mod_compiler::get_std_cunit_walked(SYNTAX_TREE::Standard_handover& handover)
{
    if (SYNTAX_TREE::Compilation_unit* unit = m_std_cunit.load(std::memory_order_acquire))
        return unit;
    if (t_building_std_cunit)
        return nullptr;
    std::shared_future<SYNTAX_TREE::Compilation_unit*> walked;
    {
        // A unit built already is taken whole: entering its functions by walking them costs a
        // first compile less than describing them.
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (s_std_cunit_ahead.valid() &&
            s_std_cunit_ahead.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            walked = s_std_cunit_walked;
    }
    if (walked.valid()) {
        // The first compile to wait makes ready, meanwhile, the pages the unit will take.
        if (!s_std_cunit_cells_readied.exchange(true)) {
            try {
                SYNTAX_TREE::Tree_cells_readier readier(std_cunit_cells());
                while (walked.wait_for(std::chrono::seconds(0)) != std::future_status::ready && readier.step()) {
                }
            } catch (const std::bad_alloc&) {
                // No slab to be had now: the build that needs one meets the failure itself.
            }
        }
        try {
            if (SYNTAX_TREE::Compilation_unit* unit = walked.get()) {
                handover.wait_for_environment = [] { get_std_cunit(); };
                return unit;
            }
        } catch (const std::future_error&) {
            // Its builder failed before the walk: get_std_cunit builds it again.
        }
    }
    return get_std_cunit();
}

SYNTAX_TREE::Compiler_services Mod_compiler::get_compiler_services() const
{
    SYNTAX_TREE::Compiler_services services;
    services.find_shaderfile = &service_find_shaderfile;
    services.get_std_cunit = &service_get_std_cunit;
    services.get_compiled_module = &service_get_compiled_module;
    services.use_new_semantic = &service_use_new_semantic;
    services.run_semantic_analyses = &service_run_semantic_analyses;
    services.generate_shader = &service_generate_shader;
    services.stdlib_decls = &service_stdlib_decls;
    services.link = m_link;
    return services;
}

bool Mod_compiler::has_own_std_cunit()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    collect_std_cunit_ahead();
    return m_std_cunit.load(std::memory_order_acquire) != nullptr && s_std_cunit_built_here;
}

void Mod_compiler::abandon_std_cunit()
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    collect_std_cunit_ahead();
    s_std_cunit_built_here = false;
    m_std_cunit.store(nullptr, std::memory_order_release);
}

void Mod_compiler::set_std_cunit(SYNTAX_TREE::Compilation_unit* unit)
{
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    collect_std_cunit_ahead();
    s_std_cunit_built_here = false;
    SYNTAX_TREE::Compilation_unit* old = m_std_cunit.exchange(unit, std::memory_order_acq_rel);
    if (old && old != unit)
        old->release();
}

bool Mod_compiler::set_korvid_language_compatibility(const std::string& text)
{
    static const struct {
        const char* text;
        Korvid_version version;
    } levels[] = {{"0.9", KORVID_0_9},
                  {"1", KORVID_1_0},
                  {"1.0", KORVID_1_0},
                  {"1.1", KORVID_1_1},
                  {"1.2", KORVID_1_2}};
    for (const auto& level : levels)
        if (text == level.text) {
            m_compatibility = level.version;
            return true;
        }
    return false;
}

std::string Mod_compiler::get_korvid_language_version()
{
    return LANGUAGE_VERSION;
}

Mod_compiler::~Mod_compiler()
{
    // Every unit goes with the reference the module holds; a caller that still holds one of
    // them keeps it. Shared type objects are not drained here: their holders release them.
    m_graph_units.reset();
    for (auto& entry : m_module_cache)
        if (entry.second.unit)
            entry.second.unit->release();
    m_module_cache.clear();
    drop_std_cunit();
    reset_shader_search_paths();
    if (mod_compiler == this)
        mod_compiler = nullptr;
}

bool Mod_compiler::init()
{
    if (mod_compiler)
        return true;
    mod_compiler = new Mod_compiler;
    mod_compiler->m_path_module.bind();

    start_bin_file_module();
    BACK12::Mod_back12::init();
    FRONT12::Mod_front12::init(&front_end_find_shaderfile);
    if (!SYNTAX_TREE::mod_syntax_tree) {
        SYNTAX_TREE::Mod_syntax_tree::init();
        mod_compiler->m_started_syntax_tree = true;
    }
    // Handed over before the standard unit is translated, so that its passes see this compiler.
    const SYNTAX_TREE::Compiler_services services = mod_compiler->get_compiler_services();
    TRANS12::Mod_trans12::init(&services);
    GEN_SWRC::Mod_gen_swrc::init();
    GEN_FX::Mod_gen_fx::init(&fx_annotation_map_finder);
    GEN_GL::Mod_gen_gl::init();
    Graph_node_class_generator::init();

    PATH::Path_module* path = mod_compiler->m_path_module.get();
    if (path) {
        int count = 0;
        char** directories = path->path_get(STRING::SHADER_PATH_NAME, &count);
        if (directories) {
            std::string joined;
            for (int k = 0; k < count; ++k) {
                if (!directories[k])
                    continue;
                if (!joined.empty())
                    joined += PATH_SEPARATOR;
                joined += directories[k];
            }
            for (int k = 0; k < count; ++k)
                delete[] directories[k];
            delete[] directories;
            mod_compiler->add_shader_paths(joined.c_str());
        }
    }

    // Every start gets a fresh standard unit, built when first asked for; it lives until the
    // module goes.
    set_std_cunit(nullptr);

    GRAPH_COMPILER::Mod_graph_compiler::init();
    if (!mod_compiler->m_graph_sources)
        mod_compiler->m_graph_sources.reset(new Graph_source_compiler);
    mod_compiler->set_status(1);
    set_running_compiler_shader_paths_hook(&add_to_running_compiler);
    return true;
}

void Mod_compiler::exit()
{
    if (!mod_compiler)
        return;
    {
        // A unit still being built ahead asks this compiler for things until it is done.
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        collect_std_cunit_ahead();
    }
    // Units may outlive the compiler: from here on their calls find no compiler, before any
    // part of it stops.
    mod_compiler->m_link->cut();
    set_running_compiler_shader_paths_hook(nullptr);
    // First: a start of the built-in classes still running uses the source compiler.
    Graph_node_class_generator::cleanup_builtin_classes();
    mod_compiler->m_graph_sources.reset();
    BACK12::Mod_back12::exit();
    FRONT12::Mod_front12::exit();
    // Only the references the compiler's own tables hold are given back: a type object that
    // a caller still holds stays alive, its shared slot filled, until that caller releases it.
    // The units go before the syntax-tree module whose types they hold.
    Mod_compiler* instance = mod_compiler;
    mod_compiler = nullptr;
    const bool stop_syntax_tree = instance->m_started_syntax_tree;
    delete instance;
    if (stop_syntax_tree)
        SYNTAX_TREE::Mod_syntax_tree::exit();
    TRANS12::Mod_trans12::exit();
    GEN_SWRC::Mod_gen_swrc::exit();
    Graph_node_class_generator::exit();
    GEN_FX::Mod_gen_fx::exit();
    GEN_GL::Mod_gen_gl::exit();
    stop_bin_file_module();
    GRAPH_COMPILER::Mod_graph_compiler::exit();
}

// ---------------------------------------------------------------------------------------------
// Compiles

SYNTAX_TREE::Compilation_unit*
Mod_compiler::pre_compile(const char* file_name, const char* text,
                          std::vector<SYNTAX_TREE::Compiler_error>* messages)
{
    if (!FRONT12::mod_front12 || !TRANS12::mod_trans12)
        return nullptr;
    start_std_cunit_ahead();
    SYNTAX_TREE::St_node* tree = FRONT12::mod_front12->parse(text ? text : "", file_name, nullptr,
                                                             messages, nullptr, nullptr);
    read_stdlib_while_waiting();
    if (!tree)
        return nullptr;
    SYNTAX_TREE::Standard_handover handover;
    SYNTAX_TREE::Compilation_unit* standard = get_std_cunit_walked(handover);
    return TRANS12::mod_trans12->translate(tree, nullptr, nullptr, standard, nullptr, false,
                                           &handover);
}

SYNTAX_TREE::Compilation_unit*
Mod_compiler::pre_compile(const char* file_name, std::vector<SYNTAX_TREE::Compiler_error>* messages,
                          std::string* found_path)
{
    const char* name = file_name ? file_name : "";
    std::string found;
    std::unique_ptr<char[]> buffer(read_source_file(name, &found));
    if (!buffer) {
        if (messages)
            messages->push_back(SYNTAX_TREE::Compiler_error(
                name, -1, -1, -1, SYNTAX_TREE::Compiler_error::UNABLE_TO_OPEN_FILE, name, 0));
        return nullptr;
    }
    if (found_path)
        *found_path = found;
    if (!TRANS12::mod_trans12)
        return nullptr;
    start_std_cunit_ahead();
    std::set<std::string> dependencies;
    std::unique_ptr<SYNTAX_TREE::St_node, Tree_deleter> tree(FRONT12::mod_front12->parse(
        buffer.get(), name, nullptr, messages, nullptr, &dependencies));
    buffer.reset();
    read_stdlib_while_waiting();
    // Any message of the parse, a warning alone too, keeps the file from being used.
    if (!tree || (messages && !messages->empty()))
        return nullptr;
    SYNTAX_TREE::Standard_handover handover;
    SYNTAX_TREE::Compilation_unit* standard = get_std_cunit_walked(handover);
    return TRANS12::mod_trans12->translate(tree.release(), nullptr, nullptr, standard,
                                           &dependencies, false, &handover);
}

SYNTAX_TREE::Compilation_unit*
Mod_compiler::get_compiled_module(const char* name,
                                  std::vector<SYNTAX_TREE::Compiler_error>* messages,
                                  std::string* found_path)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    auto entry = m_module_cache.find(name);
    if (entry != m_module_cache.end()) {
        if (entry->second.compiling) {
            // Its compile is further up this thread's stack: answering would recurse.
            if (messages) {
                const std::string text =
                    std::string("import of \"") + name + "\" forms a cycle: it is already being compiled";
                messages->assign(1, SYNTAX_TREE::Compiler_error(name, -1, -1, -1,
                                                                 SYNTAX_TREE::Compiler_error::FREE_TEXT,
                                                                 text.c_str(), 0));
            }
            if (found_path)
                found_path->clear();
            return nullptr;
        }
    } else {
        m_module_cache[name].compiling = true;
        Precompiled_file_cache_rec record;
        try {
            record.unit = pre_compile(name, &record.messages, &record.path);
        } catch (...) {
            // A compile that did not finish leaves no entry that would read as a cycle later.
            m_module_cache.erase(name);
            throw;
        }
        // The entry may have been invalidated while its imports were compiled.
        Precompiled_file_cache_rec& stored = m_module_cache[name];
        if (stored.unit && stored.unit != record.unit)
            stored.unit->release();
        stored = record;
        entry = m_module_cache.find(name);
    }
    if (messages)
        *messages = entry->second.messages;
    if (found_path)
        *found_path = entry->second.path;
    return entry->second.unit;
}

void Mod_compiler::invalidate_compiled_module(const char* name)
{
    if (!name)
        return;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    auto entry = m_module_cache.find(name);
    // A module still being compiled is left to its compile, which stores it.
    if (entry == m_module_cache.end() || entry->second.compiling)
        return;
    if (entry->second.unit)
        entry->second.unit->release();
    m_module_cache.erase(entry);
}

Graph_library_services Mod_compiler::get_graph_library_services() const
{
    Graph_library_services services;
    services.compiler = m_graph_sources.get();
    services.search = m_graph_sources.get();
    return services;
}

SYNTAX_TREE::Compilation_unit* Mod_compiler::compile_graph(const Graph_node* node,
                                                           GRAPH_COMPILER::Graph_compiler::Options options)
{
    GRAPH_COMPILER::Graph_compiler compiler(*m_graph_units);
    const Graph_node_class* node_class = node ? node->get_class() : nullptr;
    const std::vector<Graph_node*>* group = options.instance_path;
    if ((!group || group->empty()) && node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel &&
        static_cast<const Ambrel_node_class*>(node_class)->is_graph()) {
        const std::vector<Graph_node*> path{const_cast<Graph_node*>(node)};
        options.instance_path = &path;
        options.ior_enabled = true;
        options.transparency_enabled = true;
        options.brdf_enabled = true;
        return compiler.compile(static_cast<const Ambrel_node_class*>(node_class), "surface", options);
    }
    return compiler.compile(node, options, nullptr);
}

Generated_shader* Mod_compiler::generate_shader(const VSDK::ICompilation_unit* unit,
                                                const char* language,
                                                const VSDK::ICompiler_options* options)
{
    if (!BACK12::mod_back12)
        return nullptr;
    SYNTAX_TREE::Compilation_unit* reduced = nullptr;
    if (options && options->test("dfa", "true"))
        reduced = eliminate_dead_code(unit, options);
    Generated_shader* shader =
        BACK12::mod_back12->generate_code(reduced ? reduced : unit, language, options);
    if (reduced)
        reduced->release();
    return shader;
}

SYNTAX_TREE::St_node*
Mod_compiler::parse_expression(const char* text,
                               std::vector<SYNTAX_TREE::Compiler_error>* messages) const
{
    return FRONT12::mod_front12 ? FRONT12::mod_front12->parse_expression(text ? text : "", messages)
                                : nullptr;
}

char* Mod_compiler::read_source_file(const char* name, std::string* found_path)
{
    return FRONT12::mod_front12 ? FRONT12::mod_front12->read_source_file(name, found_path)
                                : nullptr;
}

SYNTAX_TREE::Scope* Mod_compiler::get_scope_at_line(SYNTAX_TREE::Compilation_unit* unit,
                                                                 const char* file, int line)
{
    if (!unit)
        return nullptr;
    SYNTAX_TREE::Tree_traverser_semantic_pass pass(unit);
    return pass.compute_scope_at_line(file, line);
}

void Mod_compiler::set_shader_path(const char* list)
{
    reset_shader_search_paths();
    add_shader_paths(list);
}

void Mod_compiler::add_shader_paths(const char* list)
{
    if (!list || !*list)
        return;
    if (!m_shader_path.empty())
        m_shader_path += PATH_SEPARATOR;
    m_shader_path += list;
    rebuild_shader_search_path_cache();
}

const char* const* Mod_compiler::get_shader_path(int* count) const
{
    if (count)
        *count = m_directory_count;
    return m_directories;
}

void Mod_compiler::reset_shader_search_paths()
{
    m_shader_path.clear();
    delete_shader_search_path_cache();
}

std::string Mod_compiler::find_shaderfile(const std::string& name) const
{
    if (name.empty())
        return std::string();
    if (is_existing_file(name))
        return name;
    std::string lowered = name;
    lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    const std::string* candidates[] = {&name, &lowered};
    for (const std::string* candidate : candidates)
        for (int k = 0; k < m_directory_count; ++k) {
            const std::string path = HAL::Ospath::join(m_directories[k], *candidate);
            if (is_existing_file(path))
                return path;
        }
    return std::string();
}

void Mod_compiler::delete_shader_search_path_cache()
{
    for (int k = 0; k < m_directory_count; ++k)
        delete[] m_directories[k];
    delete[] m_directories;
    m_directories = nullptr;
    m_directory_count = 0;
}

void Mod_compiler::rebuild_shader_search_path_cache()
{
    delete_shader_search_path_cache();
    m_directories = create_path(m_shader_path, m_directory_count);
}

} // namespace COMPILER
} // namespace QV
