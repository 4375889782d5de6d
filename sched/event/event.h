// Callback objects: an object and one of its member functions bound together, so that a
// timer, a channel, the cluster manager or a registry can call back without knowing the
// object's class.
//
// Each kind has an abstract base over the argument types (and, for the kinds ending in r, the
// result type last) and a template over the bound class T that holds the object and the member
// function. The component an event is handed to owns it and deletes it when it replaces it or
// goes itself; the bound object is not owned and must outlive the event. handle() takes no
// lock: it runs on the thread of the component that calls it.
#ifndef SCHED_EVENT_EVENT_H
#define SCHED_EVENT_EVENT_H

namespace QV {
namespace EVENT {

class Event_base {
public:
    virtual ~Event_base() {}
    // The kind's name, for diagnostics.
    virtual const char* get_description() const { return "unknown"; }
};

class Event0_base : public Event_base {
public:
    virtual void handle() = 0;
};

template <typename A1, typename R>
class Event1r_base : public Event_base {
public:
    virtual R handle(A1 a1) = 0;
};

template <typename A1, typename A2>
class Event2_base : public Event_base {
public:
    virtual void handle(A1 a1, A2 a2) = 0;
};

template <typename A1, typename A2, typename A3>
class Event3_base : public Event_base {
public:
    virtual void handle(A1 a1, A2 a2, A3 a3) = 0;
};

template <typename A1, typename A2, typename A3, typename R>
class Event3r_base : public Event_base {
public:
    virtual R handle(A1 a1, A2 a2, A3 a3) = 0;
};

template <typename T>
class Event0 : public Event0_base {
public:
    typedef void (T::*Method)();
    Event0(T* object, Method method) : m_object(object), m_method(method) {}
    const char* get_description() const override { return "Event0"; }
    void handle() override { (m_object->*m_method)(); }

private:
    T* m_object;
    Method m_method;
};

template <typename T, typename A1, typename R>
class Event1r : public Event1r_base<A1, R> {
public:
    typedef R (T::*Method)(A1);
    Event1r(T* object, Method method) : m_object(object), m_method(method) {}
    const char* get_description() const override { return "Event1r"; }
    R handle(A1 a1) override { return (m_object->*m_method)(a1); }

private:
    T* m_object;
    Method m_method;
};

template <typename T, typename A1, typename A2>
class Event2 : public Event2_base<A1, A2> {
public:
    typedef void (T::*Method)(A1, A2);
    Event2(T* object, Method method) : m_object(object), m_method(method) {}
    const char* get_description() const override { return "Event2"; }
    void handle(A1 a1, A2 a2) override { (m_object->*m_method)(a1, a2); }

private:
    T* m_object;
    Method m_method;
};

template <typename T, typename A1, typename A2, typename A3>
class Event3 : public Event3_base<A1, A2, A3> {
public:
    typedef void (T::*Method)(A1, A2, A3);
    Event3(T* object, Method method) : m_object(object), m_method(method) {}
    const char* get_description() const override { return "Event3"; }
    void handle(A1 a1, A2 a2, A3 a3) override { (m_object->*m_method)(a1, a2, a3); }

private:
    T* m_object;
    Method m_method;
};

template <typename T, typename A1, typename A2, typename A3, typename R>
class Event3r : public Event3r_base<A1, A2, A3, R> {
public:
    typedef R (T::*Method)(A1, A2, A3);
    Event3r(T* object, Method method) : m_object(object), m_method(method) {}
    const char* get_description() const override { return "Event3r"; }
    R handle(A1 a1, A2 a2, A3 a3) override { return (m_object->*m_method)(a1, a2, a3); }

private:
    T* m_object;
    Method m_method;
};

} // namespace EVENT
} // namespace QV

#endif
