// The undo module ("VUDO") and the process-wide undo manager. The module registers the undo
// settings when it starts:
//
//   "undo_enabled" (bool, true), "undo_queue_size" (int, 50; -1 means no limit)
//
// and the editor module hands their values to the manager.
#ifndef PROD_VESKGUI_VUNDO_MOD_VUNDO_H
#define PROD_VESKGUI_VUNDO_MOD_VUNDO_H

#include "base/system/module.h"

namespace QV {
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

class Undo_mgr
{
public:
    static Undo_mgr* instance();

    void set_enabled(bool enabled) { m_enabled = enabled; }
    bool is_enabled() const { return m_enabled; }
    // How many checkpoints beyond the current one are kept; -1: no limit.
    void set_queue_size(int size) { m_queue_size = size; }
    int get_queue_size() const { return m_queue_size; }

    // A new history whose first state is clean; the history holds no steps yet, so nothing
    // can be undone or redone.
    void begin() { m_dirty = false; }
    bool is_dirty() const { return m_dirty; }
    // Any change of the project marks it; a successful write clears the mark.
    void set_dirty() { m_dirty = true; }
    void set_clean() { m_dirty = false; }
    bool can_undo() const { return false; }
    bool can_redo() const { return false; }

private:
    Undo_mgr() {}

    bool m_enabled = true;
    int m_queue_size = 50;
    bool m_dirty = false;
};

} // namespace VUNDO
} // namespace QV

#endif
