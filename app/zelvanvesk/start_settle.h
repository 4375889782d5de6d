// When the memory the start left free goes back to the system. The previews translate their
// effects over several paints with idle time between them, so the give-back waits until the
// window is on the screen and the translations have paused for a settle interval. A start that
// has translated nothing by then (an untitled editor, a project without previews) still holds
// the pages of its own start, so it gives back all the same, and once more when translations
// that come later have paused; a give-back that followed translations ends the watch.
//
// The rule alone: the program feeds it its idle events and its timer and carries out what it
// answers.
#ifndef APP_ZELVANVESK_START_SETTLE_H
#define APP_ZELVANVESK_START_SETTLE_H

namespace QV {
namespace VESKAPP {

class Start_settle {
public:
    enum class Action { NONE, START_TIMER, GIVE_BACK };

    // Whether the program should keep feeding idle events.
    bool wants_idle() const { return m_phase == Phase::WAIT_SHOWN || m_phase == Phase::WAIT_TRANSLATIONS; }
    // An idle event; `translations` is the count of translations made so far.
    Action on_idle(bool window_shown, unsigned long translations);
    // The timer asked for with START_TIMER ran out.
    Action on_timer(unsigned long translations);

private:
    enum class Phase { WAIT_SHOWN, TIMING, WAIT_TRANSLATIONS, DONE };
    Phase m_phase = Phase::WAIT_SHOWN;
    unsigned long m_seen = 0;
};

} // namespace VESKAPP
} // namespace QV

#endif
