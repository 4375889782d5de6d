// Callbacks of menu items, accelerators, notebooks and queues: an object and one of its
// member functions, with none, one or two argument values bound when the functor is made.
//
//   Vwxhelper_functor* open = new_functor(actions, &Actions::on_open);
//   item->set_functor_ref(open);   // the item refers to it; its maker deletes it
//
// A functor does not own its object. A virtual member reaches the object's override.
#ifndef PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_FUNCTOR_H
#define PREVIEW_SHARED_VWXHELPER_CORE_VWXHELPER_FUNCTOR_H

#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

namespace QV {
namespace VWXHELPER {

class Vwxhelper_functor
{
public:
    virtual ~Vwxhelper_functor() {}
    virtual void callback() = 0;

protected:
    static void report_missing()
    {
        Vwxhelper_log::instance()->out("Error! no object pointer || no method pointer.\n");
    }
};

template <class T, class M>
class Vwxhelper_class_member_functor : public Vwxhelper_functor
{
public:
    Vwxhelper_class_member_functor(const T& object, const M& member)
        : m_object(object), m_member(member)
    {
    }
    void callback() override
    {
        if (!m_object || !m_member) {
            report_missing();
            return;
        }
        ((*m_object).*m_member)();
    }

private:
    T m_object;
    M m_member;
};

template <class T, class M, class A>
class Vwxhelper_class_member_functor_arg1 : public Vwxhelper_functor
{
public:
    Vwxhelper_class_member_functor_arg1(const T& object, const M& member, const A& first)
        : m_object(object), m_member(member), m_first(first)
    {
    }
    void callback() override
    {
        if (!m_object || !m_member) {
            report_missing();
            return;
        }
        ((*m_object).*m_member)(m_first);
    }

private:
    T m_object;
    M m_member;
    A m_first;
};

template <class T, class M, class A, class B>
class Vwxhelper_class_member_functor_arg2 : public Vwxhelper_functor
{
public:
    Vwxhelper_class_member_functor_arg2(const T& object, const M& member, const A& first,
                                        const B& second)
        : m_object(object), m_member(member), m_first(first), m_second(second)
    {
    }
    void callback() override
    {
        if (!m_object || !m_member) {
            report_missing();
            return;
        }
        ((*m_object).*m_member)(m_first, m_second);
    }

private:
    T m_object;
    M m_member;
    A m_first;
    B m_second;
};

// A new functor without bound values; the caller owns it.
template <class T, class M>
Vwxhelper_functor* new_functor(const T& object, const M& member)
{
    return new Vwxhelper_class_member_functor<T, M>(object, member);
}

} // namespace VWXHELPER
} // namespace QV

#endif
