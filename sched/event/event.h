// Callback objects with three arguments, bound to a member function of a receiver.
#ifndef SCHED_EVENT_EVENT_H
#define SCHED_EVENT_EVENT_H

namespace QV {
namespace EVENT {

template <typename A1, typename A2, typename A3>
class Event3_base {
public:
    virtual ~Event3_base() {}
    // A short text naming the callback, for diagnostics.
    virtual const char* get_description() const { return ""; }
    virtual void handle(A1 a1, A2 a2, A3 a3) = 0;
};

// Calls (object->*method)(a1, a2, a3). The object is not owned.
template <typename T, typename A1, typename A2, typename A3>
class Event3 : public Event3_base<A1, A2, A3> {
public:
    typedef void (T::*Method)(A1, A2, A3);

    Event3(T* object, Method method, const char* description = "")
        : m_object(object), m_method(method), m_description(description ? description : "")
    {
    }

    const char* get_description() const override { return m_description; }
    void handle(A1 a1, A2 a2, A3 a3) override { (m_object->*m_method)(a1, a2, a3); }

private:
    T* m_object;
    Method m_method;
    const char* m_description;
};

} // namespace EVENT
} // namespace QV

#endif
