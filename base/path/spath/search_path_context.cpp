/*
 * Resolves a chain of nested search-path contexts into one flat list of directories, and moves
 * contexts to and from streams. get_current_dirs follows the parent tags outwards, then walks back
 * inwards, and combine_dirs_with_dirs joins each context's directories to all those found so far.
 * The local context's directories go in before any of the chain and serve as bases. init registers
 * the context class with the data module's deserialisation manager.
 */
#include "base/path/spath/search_path_context.h"

#include "base/disk/disk.h"
#include "base/hal/ospath.h"
#include "base/log/log.h"
#include "base/serial/serial.h"

#include <set>

namespace QV {
namespace SEARCH_PATH {

namespace {

SYSTEM::Module_registration<Search_path_module_impl> s_registration(SYSTEM::M_SPATH, "SPATH",
                                                                    "SPATH");

} // namespace

SYSTEM::Module_registration_entry* Search_path_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// ---------------------------------------------------------------------------------------------

void Context::add_dirs(const std::vector<std::string>& dirs)
{
    for (const std::string& dir : dirs)
        m_dirs.push_back(HAL::Ospath::normpath(dir));
}

const SERIAL::Serializable* Context::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_parent);
    serializer->write(static_cast<SERIAL::u32>(m_dirs.size()));
    for (const std::string& dir : m_dirs)
        serializer->write(dir);
    return this + 1;
}

SERIAL::Serializable* Context::deserialize(SERIAL::Deserializer* deserializer)
{
    m_dirs.clear();
    SERIAL::u32 count = 0;
    deserializer->read(&m_parent);
    deserializer->read(&count);
    // Each directory is at least its 8-byte size.
    if (!deserializer->is_valid() || !deserializer->check_count(count, 8, "search-path context")) {
        m_parent = DB::Tag();
        return this + 1;
    }
    // count has passed check_count by now, so a stream with 80 bytes left cannot ask for more than
    // 10 entries here.
    m_dirs.resize(count);
    for (SERIAL::u32 i = 0; i < count && deserializer->is_valid(); ++i)
        deserializer->read(&m_dirs[i]);
    // A failure part way through drops the parent and the directories read so far, so no half-read
    // context remains.
    if (!deserializer->is_valid()) {
        m_dirs.clear();
        m_parent = DB::Tag();
    }
    return this + 1;
}

// ---------------------------------------------------------------------------------------------

bool Search_path_module_impl::init()
{
    m_data.bind();
    if (DATA::Data_module* data = m_data.get()) {
        SERIAL::Deserialization_manager* manager = data->get_deserialization_manager();
        // The test keeps a repeated init from registering the class twice.
        if (manager && !manager->is_registered(Context::CLASS_ID))
            manager->register_class(Context::CLASS_ID, &Context::factory);
    }
    return true;
}

DB::Tag Search_path_module_impl::create_context(DB::Transaction* transaction,
                                                const std::vector<std::string>& dirs,
                                                DB::Tag parent)
{
    if (!transaction)
        return DB::Tag();
    Context* context = new Context(parent);
    context->add_dirs(dirs);
    return transaction->store(context, nullptr, DB::Tag(), 0, 255);
}

bool Search_path_module_impl::create_local_context(const std::vector<std::string>& dirs)
{
    // Accepted while the local context has neither directories nor a parent. An empty dirs leaves
    // it that way, so a later call can still fill it.
    if (!m_local.get_dirs().empty() || m_local.get_parent().is_valid())
        return false;
    m_local.add_dirs(dirs);
    return true;
}

void Search_path_module_impl::get_current_dirs(DB::Transaction* transaction, DB::Tag context,
                                               std::vector<std::string>& dirs)
{
    // The chain from context up to its outermost ancestor. Contexts arrive from streams and
    // other hosts, so a chain that comes back to a context it passed ends there.
    std::vector<DB::Access<Context>> chain;
    std::set<DB::Tag> seen;
    // Inserting the tag both records and tests it: insert reports false for a tag passed before,
    // which ends the loop with the chain collected so far.
    for (DB::Tag tag = context; tag.is_valid() && transaction && seen.insert(tag).second;) {
        chain.emplace_back();
        const DB::Element_base* element =
            chain.back().Access_base::set_access(tag, transaction, Context::CLASS_ID);
        // A parent tag may name an element of another class; that ends the chain too.
        if (!element || !element->is_type_of(Context::CLASS_ID)) {
            chain.pop_back();
            break;
        }
        tag = chain.back().get_ptr()->get_parent();
    }
    dirs.insert(dirs.end(), m_local.get_dirs().begin(), m_local.get_dirs().end());
    // The last entry is the outermost ancestor, so taking from the back lets each context build on
    // those enclosing it. With dirs empty at the call, local "/s", outer "a" and inner "b", the
    // result is "/s", "/s/a", "/s/b", "/s/a/b", if all exist.
    while (!chain.empty()) {
        const Context* found = chain.back().get_ptr();
        if (found && !found->get_dirs().empty())
            combine_dirs_with_dirs(dirs, found->get_dirs());
        chain.pop_back();
    }
}

void combine_dirs_with_dirs(std::vector<std::string>& dirs, const std::vector<std::string>& more)
{
    // The number of bases is fixed before the loop, so directories appended here are not joined in
    // turn. Two bases and three new directories give at most 2 * (1 + 3) = 8 entries, which is the
    // size reserved.
    const size_t bases = dirs.size();
    dirs.reserve(bases * (1 + more.size()));
    for (const std::string& dir : more) {
        const bool absolute = DISK::is_path_absolute(dir.c_str());
        for (size_t b = 0; b < bases; ++b) {
            std::string candidate = absolute ? dir : HAL::Ospath::join(dirs[b], dir);
            if (DISK::is_directory(candidate.c_str(), true))
                dirs.push_back(candidate);
        }
    }
}

} // namespace SEARCH_PATH
} // namespace QV
