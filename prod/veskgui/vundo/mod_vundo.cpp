/*
 * Takes a checkpoint of the project when an outermost transaction ends, and moves between
 * checkpoints on undo and redo. An Undo_token brackets a change; when the last open transaction
 * closes, Undo_mgr has its strategy fill a memento, as text in memory or as a file, and queues it.
 * In normal running m_position counts the queued checkpoints up to and including the present
 * state, which is m_queue[m_position - 1]. begin() queues the first checkpoint, without which the
 * first change would have no earlier state to return to.
 */
#include "prod/veskgui/vundo/mod_vundo.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "prod/veskgui/dialogs/vesk_cursor.h"
#include "preview/shared/vsettings/vsettings.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace QV {
namespace VUNDO {

namespace {
Mod_vundo* g_module = nullptr;

// Checkpoint files of all file strategies of the process are numbered by one counter, so
// that two strategies never write the same file.
unsigned long g_file_counter = 0;

// The start is logged before the push and the end after the pop, so both lines of a transaction
// share one indent: four spaces with two others open around it.
std::string indent(std::size_t levels) { return std::string(2 * levels, ' '); }
} // namespace

Mod_vundo::Mod_vundo() : SYSTEM::Module(SYSTEM::M_VUNDO, "VUDO") {}

bool Mod_vundo::init()
{
    if (g_module)
        return true;
    using VSETTINGS::Settings;
    Settings::instance()->register_setting("undo_enabled", Settings::BOOL, true);
    Settings::instance()->register_setting("undo_queue_size", Settings::INT, 50);
    g_module = new Mod_vundo();
    g_module->set_status(1);
    return true;
}

void Mod_vundo::exit()
{
    delete g_module;
    g_module = nullptr;
}

Mod_vundo* Mod_vundo::instance() { return g_module; }

// The type code is checked in place of a dynamic_cast; a null memento or one with another code
// yields null, which the strategy then refuses.
Memento_string* Memento_string::from(Memento* m)
{
    return m && m->get_type_code() == TYPE_CODE ? static_cast<Memento_string*>(m) : nullptr;
}

const Memento_string* Memento_string::from(const Memento* m)
{
    return m && m->get_type_code() == TYPE_CODE ? static_cast<const Memento_string*>(m) : nullptr;
}

// The memento owns its file: when pruning, a flush or a new change after an undo drops it from the
// queue, the checkpoint leaves the disk too.
Memento_file::~Memento_file()
{
    if (!path.empty())
        std::remove(path.c_str());
}

Memento_file* Memento_file::from(Memento* m)
{
    return m && m->get_type_code() == TYPE_CODE ? static_cast<Memento_file*>(m) : nullptr;
}

const Memento_file* Memento_file::from(const Memento* m)
{
    return m && m->get_type_code() == TYPE_CODE ? static_cast<const Memento_file*>(m) : nullptr;
}

std::unique_ptr<Memento> Undo_strategy_string::create_memento(const char* name)
{
    return std::unique_ptr<Memento>(new Memento_string(name));
}

void Undo_strategy_string::set_checkpoint(Memento* m)
{
    Memento_string* memento = Memento_string::from(m);
    if (!memento || !m_host)
        return;
    memento->text = m_host->project_text(memento->renderer);
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_VUNDO, LOG::ILogger::MISC,
                             "UNDO:: set checkpoint for memento '%s'",
                             memento->get_name().c_str());
}

bool Undo_strategy_string::set_state(const Memento* m)
{
    const Memento_string* memento = Memento_string::from(m);
    if (!memento || !m_host)
        return false;
    return m_host->restore_project_text(memento->text, memento->renderer);
}

Undo_strategy_file::Undo_strategy_file(Checkpoint_host* host) : m_host(host)
{
    const char* temp = std::getenv("TMPDIR");
    m_directory = temp && *temp ? temp : "/tmp";
}

Undo_strategy_file::~Undo_strategy_file()
{
    // Goes only once its checkpoints have: a memento outliving the strategy keeps its file.
    if (!m_private.empty())
        ::rmdir(m_private.c_str());
}

void Undo_strategy_file::set_directory(const std::string& directory)
{
    if (directory == m_directory)
        return;
    m_directory = directory;
    // rmdir removes only an empty folder, so checkpoints still held keep their files. With
    // m_private cleared, the next checkpoint makes a folder under the new directory.
    if (!m_private.empty())
        ::rmdir(m_private.c_str());
    m_private.clear();
}

bool Undo_strategy_file::make_private_folder()
{
    if (!m_private.empty())
        return true;
    // A folder of our own, which nobody else may enter: the files in it cannot be guessed
    // at, planted or swapped by another user of the temporary folder.
    std::string pattern = m_directory + "/vesk_undo_XXXXXX";
    // mkdtemp writes the chosen name over the X's in place. m_private is set only on success, so
    // after a failure the next checkpoint tries again.
    if (!::mkdtemp(&pattern[0]))
        return false;
    m_private = pattern;
    return true;
}

std::unique_ptr<Memento> Undo_strategy_file::create_memento(const char* name)
{
    return std::unique_ptr<Memento>(new Memento_file(name));
}

void Undo_strategy_file::set_checkpoint(Memento* m)
{
    Memento_file* memento = Memento_file::from(m);
    if (!memento || !m_host)
        return;
    std::string file;
    if (make_private_folder()) {
        file = m_private + "/undo_file." + std::to_string(g_file_counter++) + ".xkvd";
        // O_EXCL makes the open fail when the name already exists, so the host writes to a file
        // that was created here, with access for its owner only.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            ::close(fd);
        else
            file.clear();
    }
    if (file.empty() || !m_host->write_project_file(file)) {
        if (!file.empty())
            std::remove(file.c_str());
        if (file.empty())
            file = m_directory;
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VUNDO, LOG::ILogger::MISC, 3,
                                  "could not write the undo checkpoint '%s'", file.c_str());
        return;
    }
    // Set only after the write succeeded: an empty path is how set_state() knows that the memento
    // has no checkpoint to open.
    memento->path = file;
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_VUNDO, LOG::ILogger::MISC,
                             "UNDO:: set checkpoint for memento '%s' (saved to '%s')",
                             memento->get_name().c_str(), file.c_str());
}

bool Undo_strategy_file::set_state(const Memento* m)
{
    const Memento_file* memento = Memento_file::from(m);
    if (!memento || !m_host || memento->path.empty())
        return false;
    return m_host->open_project_file(memento->path);
}

Undo_mgr* Undo_mgr::instance()
{
    static Undo_mgr manager;
    return &manager;
}

void Undo_mgr::set_queue_size(int size)
{
    m_queue_size = size;
    prune();
}

// One checkpoint is the present state itself, so undo needs another below it. Once begin() has
// queued its checkpoint the position is 1, and there is nothing to undo yet.
bool Undo_mgr::can_undo() const { return m_enabled && m_position > 1; }

bool Undo_mgr::can_redo() const
{
    return m_enabled && m_position != -1 && m_position != int(m_queue.size());
}

// Flushes first, because queued mementos suit the old strategy only; none of them is held here any
// more when the caller gets that strategy back.
Undo_strategy* Undo_mgr::set_strategy(Undo_strategy* strategy)
{
    flush_all();
    Undo_strategy* previous = m_strategy;
    m_strategy = strategy;
    return previous;
}

bool Undo_mgr::start_transaction(const char* name)
{
    // Set before the check, so that the change counts even when no transaction can open.
    m_dirty = true;
    if (!can_transact())
        return false;
    std::unique_ptr<Memento> memento = m_strategy->create_memento(name);
    if (!memento)
        return false;
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "%sstarting undo transaction '%s'%s",
                             indent(m_transactions.size()).c_str(), memento->get_name().c_str(),
                             m_transactions.empty() ? " -- top-level transaction" : "");
    m_transactions.push_back(std::move(memento));
    return true;
}

std::string Undo_mgr::end_transaction()
{
    if (!can_transact() || m_transactions.empty())
        return std::string();
    std::unique_ptr<Memento> memento = std::move(m_transactions.back());
    m_transactions.pop_back();
    const std::string name = memento->get_name();
    const bool outermost = m_transactions.empty();
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "%sending undo transaction '%s'%s",
                             indent(m_transactions.size()).c_str(), name.c_str(),
                             outermost ? " -- toplevel transaction, setting undo checkpoint" : "");
    // Inner transactions leave no checkpoint: with "b" opened and closed inside "a", a single one
    // is queued, named "a", holding the state after both.
    if (outermost) {
        m_strategy->set_checkpoint(memento.get());
        add_to_queue(std::move(memento));
    }
    return name;
}

void Undo_mgr::add_to_queue(std::unique_ptr<Memento> m)
{
    // A new change ends the redo tail: at position 2 of 4 the entries at index 2 and 3 go, and the
    // new one becomes the third.
    if (m_position >= 0 && m_position < int(m_queue.size()))
        m_queue.erase(m_queue.begin() + m_position, m_queue.end());
    m_queue.push_back(std::move(m));
    m_position = int(m_queue.size());
    prune();
}

// Keeps m_queue_size undo steps, which take one checkpoint more for the present state. With a size
// of 2 and 4 queued, k is 4 - 2 - 1 = 1: the oldest goes and position 4 becomes 3. A negative size
// sets no limit.
void Undo_mgr::prune()
{
    // The test for an empty queue has to come before size() - 1, which would wrap around at zero.
    if (m_queue_size < 0 || m_queue.empty() ||
        static_cast<std::size_t>(m_queue_size) >= m_queue.size() - 1)
        return;
    const std::size_t k = m_queue.size() - static_cast<std::size_t>(m_queue_size) - 1;
    m_queue.erase(m_queue.begin(), m_queue.begin() + std::ptrdiff_t(k));
    m_position -= int(k);
    // Below zero, the checkpoint that redo would restore next has been dropped as well; -1 makes
    // can_redo() and redo() refuse.
    if (m_position < 0)
        m_position = -1;
}

void Undo_mgr::flush_all()
{
    m_queue.clear();
    m_position = 0;
    m_transactions.clear();
    // Tells an Undo_token opened earlier that its transaction is gone, so that its destructor does
    // not end one started since.
    ++m_generation;
}

void Undo_mgr::flush()
{
    if (!m_enabled)
        return;
    flush_all();
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "undo queue flushed");
}

void Undo_mgr::begin()
{
    if (can_transact()) {
        flush();
        start_transaction("begin");
        end_transaction();
    }
    // Has to come last, since start_transaction() has just marked the project dirty.
    set_clean();
}

void Undo_mgr::undo()
{
    if (!m_enabled) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VUNDO, LOG::ILogger::MISC, 1, "Undo not enabled");
        return;
    }
    if (!m_strategy || m_busy)
        return;
    VESKGUI::Wait_cursor wait;
    // Turns away an undo or redo that arrives while the restore is still running.
    m_busy = true;
    if (m_position < 2 || m_position > int(m_queue.size())) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "nothing to undo");
    } else {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "undo successfully invoked");
        // The position moves only once the project is the earlier checkpoint: a failed
        // restore leaves the present state, and with it the redo tail, where they were.
        const Memento* target = m_queue[std::size_t(m_position - 2)].get();
        // At position 3 the project shows m_queue[2], so this restores m_queue[1] and the position
        // becomes 2.
        if (m_strategy->set_state(target)) {
            --m_position;
        } else if (LOG::mod_log) {
            LOG::mod_log->warning(SYSTEM::M_VUNDO, LOG::ILogger::MISC, 4,
                                  "could not restore the undo checkpoint '%s'",
                                  target->get_name().c_str());
        }
    }
    m_busy = false;
}

void Undo_mgr::redo()
{
    if (!m_enabled) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_VUNDO, LOG::ILogger::MISC, 2, "Undo not enabled");
        return;
    }
    if (!m_strategy || m_busy)
        return;
    VESKGUI::Wait_cursor wait;
    m_busy = true;
    if (m_position < 0 || m_position >= int(m_queue.size())) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "nothing to redo");
    } else {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_VUNDO, LOG::ILogger::MISC, "redo successfully invoked");
        // The position is also the index of the next later checkpoint: at 2 of 3 this restores
        // m_queue[2] and the position becomes 3.
        const Memento* target = m_queue[std::size_t(m_position)].get();
        if (m_strategy->set_state(target)) {
            ++m_position;
        } else if (LOG::mod_log) {
            LOG::mod_log->warning(SYSTEM::M_VUNDO, LOG::ILogger::MISC, 4,
                                  "could not restore the undo checkpoint '%s'",
                                  target->get_name().c_str());
        }
    }
    m_busy = false;
}

std::string Undo_mgr::get_checkpoint_name(int index) const
{
    if (index < 0 || index >= int(m_queue.size()))
        return std::string();
    return m_queue[std::size_t(index)]->get_name();
}

// Tokens in nested scopes are destroyed in reverse order of construction, which fits
// end_transaction(): it closes the innermost open transaction, whatever its name.
Undo_token::Undo_token(const char* name)
    : m_name(name ? name : ""), m_started(Undo_mgr::instance()->start_transaction(name)),
      m_generation(Undo_mgr::instance()->get_generation())
{
}

Undo_token::~Undo_token()
{
    // A token that could not open its transaction closes none: it would close one of an
    // enclosing token, or a transaction opened before a flush.
    if (m_started && m_generation == Undo_mgr::instance()->get_generation())
        Undo_mgr::instance()->end_transaction();
}

} // namespace VUNDO
} // namespace QV
