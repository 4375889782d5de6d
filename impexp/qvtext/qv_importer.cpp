/*
 * Imports a scene file in steps and registers the importer that does so. The module's init reads
 * the progress setting and registers a factory under "qv"; each importer then takes the module's
 * registry, or makes its own, and wraps it in an environment. open builds a parser on that
 * environment, and each read parses one step and copies the resulting tags from the parser to the
 * environment, where the getters find them. open must come before read, and reading goes on until
 * read returns false.
 */
#include "impexp/qvtext/qv_importer.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "impexp/qvtext/qv_log.h"

#include <chrono>

namespace QV {
namespace IMPQV {

using LOG::ILogger;
using LOG::mod_log;

namespace {

SYSTEM::Module_registration<Impqv_module_impl> s_registration(SYSTEM::M_IQV, "IMPQV", "IQV");

IMPEXP::Importer* importer_factory() { return new Importer; }

// The steady clock has no fixed starting point, so only differences between two calls mean
// anything.
double seconds_now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

Impqv_module_impl* Impqv_module_impl::s_module_ptr = nullptr;
int Impqv_module_impl::m_progress = 1000000;
// Applies until the module's init replaces it through set_progress.
int Importer::m_progress = 100000;

SYSTEM::Module_registration_entry* Impqv_module_impl::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

Impqv_module_impl::Impqv_module_impl() : m_registry(IMPEXP::Registry::create())
{
    s_module_ptr = this;
}

Impqv_module_impl::~Impqv_module_impl()
{
    // A later instance may have taken over the pointer; only the one it still points to may clear
    // it.
    if (s_module_ptr == this)
        s_module_ptr = nullptr;
}

// The setting is read only once the configuration is fully initialized; otherwise m_progress keeps
// its default of 1000000. Without the import/export module nothing is registered, yet init still
// succeeds.
bool Impqv_module_impl::init()
{
    IMPEXP::Impexp_module* impexp = IMPEXP::Impexp_module::s_module_ptr;
    if (impexp) {
        CONFIG::Config_module* config = impexp->m_config.get();
        if (config && impexp->m_config.get_status() == SYSTEM::INITIALIZED &&
            config->is_initialization_complete())
            CONFIG::update_value<int>(*config->get_configuration(), "progress_frequency",
                                      m_progress);
    }
    Importer::set_progress(m_progress);
    if (impexp)
        impexp->register_importer("qv", &importer_factory);
    return true;
}

Importer::Importer()
{
    IMPEXP::Registry* registry =
        Impqv_module_impl::s_module_ptr ? Impqv_module_impl::s_module_ptr->get_registry() : nullptr;
    // With no running module the importer owns a registry itself; the environment refers to it, so
    // it has to outlive m_env.
    if (!registry) {
        m_own_registry = IMPEXP::Registry::create();
        registry = m_own_registry.get();
    }
    m_env.reset(new Import_env(*registry));
}

Importer::~Importer()
{
    // The parser was built on *m_env, so it is closed and destroyed before the environment.
    close();
    m_parser.reset();
    m_env.reset();
}

bool Importer::open(DB::Transaction* transaction, const char* file_name, DB::Tag path_context,
                    SCENE::Assembly_base* assembly, const char* scope_name,
                    std::set<std::string>* dir_list)
{
    if (dir_list)
        m_env->set_dir_list(dir_list);
    m_env->set_transaction(transaction);
    std::string directory = file_name ? split_file_name(file_name).first : std::string();
    // A name without a directory is split into itself: it lies in the current one.
    if (file_name && directory == file_name)
        directory.clear();
    // One trailing separator is cut here and a slash added below, so "scenes" and "scenes/" both
    // enter the list as "scenes/". The root "/" is left alone by both steps, and a plain "room.qv"
    // or a null name gives "./".
    if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
        directory.pop_back();
    if (directory.empty())
        directory = ".";
    if (directory != "/")
        directory += '/';
    if (m_env->get_dir_list())
        m_env->get_dir_list()->insert(directory);
    // The old parser goes before a new one is made, and clearing m_failed lets the importer be
    // used again after a failed file.
    m_parser.reset();
    m_failed = false;
    m_parser.reset(new Parser(*m_env, assembly));
    // A negative frequency becomes 0; converted directly it would wrap to a huge unsigned number.
    m_parser->set_progress_frequency(m_progress < 0 ? 0u : unsigned(m_progress));
    m_env->set_path_context(path_context);
    m_env->set_inside_assembly(m_inside_assembly || assembly != nullptr);
    if (!m_parser->open(file_name, scope_name)) {
        qv_log(m_parser->get_context(), LOG_ERROR, 35, "Parser input %s cannot be opened",
               file_name ? file_name : "[stdin]");
        return false;
    }
    return true;
}

// Returns false both on failure and at the end of the input, so a caller that must tell them apart
// needs more than the result. After a failure later calls skip parsing.
bool Importer::read(DB::Transaction* transaction)
{
    if (!m_parser) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 36,
                       "There is no parser - hence parsing cannot be resumed.");
        return false;
    }
    if (m_failed || m_parser->is_eof()) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 50,
                         "EOF already reached - resume_parsing() skipped");
        return false;
    }
    const double start = seconds_now();
    m_env->set_transaction(transaction);
    m_parser->init(transaction);
    if (!m_parser->parse()) {
        if (mod_log)
            mod_log->error(SYSTEM::M_IQV, ILogger::IO, 39, "The parsing of the current file %s failed!",
                       m_parser->get_current_file_name().c_str());
        // Nothing half-read is reported as the scene: a caller that asks whether parsing
        // is complete is told yes, and the tags stay 0.
        m_env->set_rootgroup(DB::Tag());
        m_env->set_camera_inst(DB::Tag());
        m_env->set_options(DB::Tag());
        m_failed = true;
        return false;
    }
    // Tags are taken over only when the step stopped before the end of the input. The step that
    // reaches the end leaves those of the previous step in place.
    if (!m_parser->is_eof()) {
        m_env->set_rootgroup(m_parser->get_rootgroup());
        m_env->set_camera_inst(m_parser->get_camera_inst());
        m_env->set_options(m_parser->get_options());
    }
    if (mod_log)
        mod_log->info(SYSTEM::M_IQV, ILogger::IO, "qv file parsing elapsed time %g",
                  seconds_now() - start);
    return !is_parsing_complete();
}

// The parser object stays, so is_parsing_complete can still ask it afterwards.
void Importer::close()
{
    if (m_parser)
        m_parser->close();
}

bool Importer::is_parsing_complete() const
{
    if (!m_parser) {
        if (mod_log)
            mod_log->warning(SYSTEM::M_IQV, ILogger::IO, 38, "No parser was setup at all.");
        // Without a parser the answer is yes, which ends a caller's read loop.
        return true;
    }
    return m_failed || m_parser->is_eof();
}

} // namespace IMPQV
} // namespace QV
