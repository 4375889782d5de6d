// The undo module ("VUDO") and the process-wide undo manager. The module registers the undo
// settings when it starts:
//
//   "undo_enabled" (bool, true), "undo_queue_size" (int, 50; -1 means no limit)
//
// and the editor module hands their values to the manager.
//
// Undo keeps whole-project checkpoints, not reversible commands. Every change of the model is
// made inside a named transaction; transactions nest, and when the outermost one closes the
// installed strategy stores the present project as a checkpoint at the end of a bounded queue.
// Undo and redo make the project equal to the checkpoint before or after the present one:
//
//   Undo_strategy_string strategy(&checkpoint_host);
//   Undo_mgr::instance()->set_strategy(&strategy);
//   Undo_mgr::instance()->begin();                 // the new project is the first checkpoint
//   { Undo_token token("rename_node"); node->set_name("a"); }   // one checkpoint more
//   Undo_mgr::instance()->undo();                  // the project as it was after begin
//
// Opening any token marks the project modified, also while undo is off or a restore runs, so
// that closing the editor asks before a change is lost. A restore that fails leaves the
// project, the queue and the present position as they were.
#ifndef PROD_VESKGUI_VUNDO_MOD_VUNDO_H
#define PROD_VESKGUI_VUNDO_MOD_VUNDO_H

#include "base/system/module.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VSDK {
class IVesk_renderer;
}
namespace VUNDO {

class Mod_vundo : public SYSTEM::Module
{
public:
    // Registers the settings and starts the module; a running module is kept. True.
    static bool init();
    static void exit();
    static Mod_vundo* instance();

private:
    Mod_vundo();
};

// One transaction, and once the outermost one closed, the checkpoint taken for it.
class Memento
{
public:
    // A null name is kept as the empty name.
    explicit Memento(const char* name) : m_name(name ? name : "") {}
    virtual ~Memento() {}
    Memento(const Memento&) = delete;
    Memento& operator=(const Memento&) = delete;

    virtual int get_type_code() const = 0;
    std::string get_name() const { return m_name; }

private:
    std::string m_name;
};

// A checkpoint kept as the project's text, with the renderer whose scene data it holds.
class Memento_string : public Memento
{
public:
    enum { TYPE_CODE = 1 };
    using Memento::Memento;
    int get_type_code() const override { return TYPE_CODE; }
    // Null unless m is a text memento.
    static Memento_string* from(Memento* m);
    static const Memento_string* from(const Memento* m);

    std::string text;
    VSDK::IVesk_renderer* renderer = nullptr;
};

// A checkpoint kept in a file, which lives as long as the memento.
class Memento_file : public Memento
{
public:
    enum { TYPE_CODE = 2 };
    using Memento::Memento;
    // Removes the checkpoint file when one was written.
    ~Memento_file() override;
    int get_type_code() const override { return TYPE_CODE; }
    static Memento_file* from(Memento* m);
    static const Memento_file* from(const Memento* m);

    std::string path;
};

// What the strategies need of the editor: the project as text and back. The main frame
// implements it over the open project and the current preview renderer.
class Checkpoint_host
{
public:
    virtual ~Checkpoint_host() {}
    // The present project with every node's editor data and the scene settings of the
    // current preview renderer (null when there is none), which it names in renderer.
    virtual std::string project_text(VSDK::IVesk_renderer*& renderer) = 0;
    // Makes the project the one of text, loading the scene settings through renderer (the one
    // the text was written with). False, with the project left as it was, when the text
    // does not load or that renderer is no longer the current one.
    virtual bool restore_project_text(const std::string& text, VSDK::IVesk_renderer* renderer) = 0;
    // The project without scene settings, written to path.
    virtual bool write_project_file(const std::string& path) = 0;
    // Opens the file as the project; false, with the project left as it was, when it fails.
    virtual bool open_project_file(const std::string& path) = 0;
};

// How checkpoints are taken and restored.
class Undo_strategy
{
public:
    virtual ~Undo_strategy() {}
    virtual std::unique_ptr<Memento> create_memento(const char* name) = 0;
    // Fills m with the present project; a memento of another kind is left alone.
    virtual void set_checkpoint(Memento* m) = 0;
    // Makes the project equal to m; false when it could not (the project is unchanged) or m
    // is of another kind.
    virtual bool set_state(const Memento* m) = 0;
};

class Undo_strategy_string : public Undo_strategy
{
public:
    explicit Undo_strategy_string(Checkpoint_host* host) : m_host(host) {}
    std::unique_ptr<Memento> create_memento(const char* name) override;
    void set_checkpoint(Memento* m) override;
    bool set_state(const Memento* m) override;

private:
    Checkpoint_host* m_host;
};

class Undo_strategy_file : public Undo_strategy
{
public:
    // Files go to a private folder (mode 0700, made on the first checkpoint) inside the
    // system's temporary folder, or inside the directory set.
    explicit Undo_strategy_file(Checkpoint_host* host);
    ~Undo_strategy_file() override;
    Undo_strategy_file(const Undo_strategy_file&) = delete;
    Undo_strategy_file& operator=(const Undo_strategy_file&) = delete;
    void set_directory(const std::string& directory);
    const std::string& get_directory() const { return m_directory; }
    // The private folder; empty before the first checkpoint.
    const std::string& get_private_folder() const { return m_private; }
    std::unique_ptr<Memento> create_memento(const char* name) override;
    void set_checkpoint(Memento* m) override;
    bool set_state(const Memento* m) override;

private:
    bool make_private_folder();

    Checkpoint_host* m_host;
    std::string m_directory;
    std::string m_private;
};

class Undo_mgr
{
public:
    static Undo_mgr* instance();

    void set_enabled(bool enabled) { m_enabled = enabled; }
    bool get_enabled() const { return m_enabled; }
    bool is_enabled() const { return m_enabled; }
    // How many checkpoints before the present one are kept; -1 (any negative size): no
    // limit. Prunes at once.
    void set_queue_size(int size);
    int get_queue_size() const { return m_queue_size; }

    bool is_dirty() const { return m_dirty; }
    void set_dirty() { m_dirty = true; }
    void set_clean() { m_dirty = false; }

    bool can_undo() const;
    bool can_redo() const;
    bool can_transact() const { return m_enabled && !m_busy && m_strategy; }

    // Flushes everything, also open transactions, then installs; returns the previous one.
    Undo_strategy* set_strategy(Undo_strategy* strategy);
    Undo_strategy* get_strategy() const { return m_strategy; }

    // Marks the project modified; false when no transaction can be opened.
    bool start_transaction(const char* name);
    // The closed transaction's name; empty when none was closed.
    std::string end_transaction();

    // Starts the history of a new or loaded project with one checkpoint "begin"; the project
    // is clean afterwards.
    void begin();
    void undo();
    void redo();
    void flush();

    // Present position: the number of checkpoints up to the one of the present state; -1
    // before the first, 0 after a flush.
    int get_position() const { return m_position; }
    int get_queue_length() const { return int(m_queue.size()); }
    // The name of checkpoint index, oldest first; empty for an index outside the queue.
    std::string get_checkpoint_name(int index) const;
    int get_open_transaction_count() const { return int(m_transactions.size()); }
    // Changes whenever open transactions are dropped, so that a token opened before does not
    // close one opened after.
    unsigned get_generation() const { return m_generation; }

private:
    Undo_mgr() {}
    void add_to_queue(std::unique_ptr<Memento> m);
    void prune();
    void flush_all();

    Undo_strategy* m_strategy = nullptr;
    bool m_enabled = false;
    bool m_busy = false;
    std::vector<std::unique_ptr<Memento>> m_queue;
    int m_position = -1;
    int m_queue_size = -1;
    std::deque<std::unique_ptr<Memento>> m_transactions;
    bool m_dirty = false;
    unsigned m_generation = 0;
};

// A transaction for the token's lifetime.
class Undo_token
{
public:
    explicit Undo_token(const char* name);
    ~Undo_token();
    Undo_token(const Undo_token&) = delete;
    Undo_token& operator=(const Undo_token&) = delete;

    const std::string& get_name() const { return m_name; }
    bool started() const { return m_started; }

private:
    std::string m_name;
    bool m_started;
    unsigned m_generation;
};

// An undo step that one call of a host opens and a later one closes, as a drag opens it and
// the drop closes it. A step left open by a command that failed half-way closes before the
// next one opens, so it never becomes the enclosing step of the next.
class Open_undo_step
{
public:
    void begin(const std::string& name)
    {
        m_token.reset();
        m_token.reset(new Undo_token(name.c_str()));
    }
    void end() { m_token.reset(); }

private:
    std::unique_ptr<Undo_token> m_token;
};

} // namespace VUNDO
} // namespace QV

#endif
