/*
 * Steps a four-phase state machine in which the last translation count seen decides whether the
 * timer starts, runs again or leads to a give-back.
 */
#include "app/zelvanvesk/start_settle.h"

namespace QV {
namespace VESKAPP {

Start_settle::Action Start_settle::on_idle(bool window_shown, unsigned long translations)
{
    switch (m_phase) {
    case Phase::WAIT_SHOWN:
        if (!window_shown)
            return Action::NONE;
        break;
    case Phase::WAIT_TRANSLATIONS:
        if (translations == m_seen)
            return Action::NONE;
        break;
    case Phase::TIMING:
    case Phase::DONE: return Action::NONE;
    }
    m_seen = translations;
    m_phase = Phase::TIMING;
    return Action::START_TIMER;
}

Start_settle::Action Start_settle::on_timer(unsigned long translations)
{
    if (m_phase != Phase::TIMING)
        return Action::NONE;
    if (translations != m_seen) {
        m_seen = translations;
        return Action::START_TIMER;
    }
    // With 0 translations another round stays open; a count of 14 seen twice running ends in DONE,
    // which answers NONE to everything.
    m_phase = translations == 0 ? Phase::WAIT_TRANSLATIONS : Phase::DONE;
    return Action::GIVE_BACK;
}

} // namespace VESKAPP
} // namespace QV
