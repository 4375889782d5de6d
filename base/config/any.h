// A dynamically typed value: an owning pointer to a holder that knows the held type and
// can copy itself. The configuration registry stores these; readers ask for the kind they
// can use with any_cast.
#ifndef BASE_CONFIG_ANY_H
#define BASE_CONFIG_ANY_H

#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

namespace QV {
namespace detail {

class any {
public:
    class placeholder {
    public:
        virtual ~placeholder() {}
        virtual const std::type_info& type() const = 0;
        virtual placeholder* clone() const = 0;
    };

    template <typename T>
    class holder : public placeholder {
    public:
        explicit holder(const T& value) : held(value) {}
        const std::type_info& type() const override { return typeid(T); }
        placeholder* clone() const override { return new holder(held); }

        T held;

    private:
        holder& operator=(const holder&);
    };

    any() : m_content(nullptr) {}

    template <typename T>
    any(const T& value) : m_content(new holder<T>(value))
    {
    }

    // A string literal is held as a std::string.
    any(const char* text);

    any(const any& other) : m_content(other.m_content ? other.m_content->clone() : nullptr) {}

    any(any&& other) noexcept : m_content(other.m_content) { other.m_content = nullptr; }

    ~any() { delete m_content; }

    any& operator=(const any& other)
    {
        // Clone first, so that a throwing copy leaves this value as it was.
        placeholder* copy = other.m_content ? other.m_content->clone() : nullptr;
        delete m_content;
        m_content = copy;
        return *this;
    }

    any& operator=(any&& other) noexcept
    {
        if (this != &other) {
            delete m_content;
            m_content = other.m_content;
            other.m_content = nullptr;
        }
        return *this;
    }

    template <typename T>
    any& operator=(const T& value)
    {
        return *this = any(value);
    }

    any& swap(any& other) noexcept
    {
        std::swap(m_content, other.m_content);
        return *this;
    }

    bool empty() const { return m_content == nullptr; }

    // The held type; typeid(void) for an empty value.
    const std::type_info& type() const { return m_content ? m_content->type() : typeid(void); }

    // Types are compared by the identity of their names, so that values made in different
    // shared objects still match.
    template <typename T>
    bool holds() const
    {
        return m_content && same_type(m_content->type(), typeid(T));
    }

    static bool same_type(const std::type_info& a, const std::type_info& b)
    {
        return a == b || std::strcmp(a.name(), b.name()) == 0;
    }

private:
    template <typename T>
    friend T* any_cast(any*);

    placeholder* m_content;
};

inline any::any(const char* text) : m_content(new holder<std::string>(text ? text : "")) {}

// The held value when `operand` is not null and holds exactly T, else null.
template <typename T>
T* any_cast(any* operand)
{
    if (!operand || !operand->holds<T>())
        return nullptr;
    return &static_cast<any::holder<T>*>(operand->m_content)->held;
}

template <typename T>
const T* any_cast(const any* operand)
{
    return any_cast<T>(const_cast<any*>(operand));
}

} // namespace detail
} // namespace QV

#endif
