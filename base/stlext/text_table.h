// Plain-text tables for log reports: a title with underline rows, then text cells, format
// directives, nested tables and rules placed left to right in bands. Rendered into one
// multi-line string whose rows all have the same length.
#ifndef BASE_STLEXT_TEXT_TABLE_H
#define BASE_STLEXT_TEXT_TABLE_H

#include "base/stlext/pointers.h"

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace QV {
namespace ASCIIART {

// What a table item is; rendering dispatches on it and skips any other value.
enum Item_kind {
    KIND_RULE_ROWS = 0,     // Table_string: one full-width row per character
    KIND_VERTICAL_RULE = 1, // Table_string: drawn on every row of the current band
    KIND_FORMAT = 2,        // Format
    KIND_TEXT = 3,          // Table_string: a text cell
    KIND_TABLE = 4          // Table: a nested table
};

class Table_item {
public:
    explicit Table_item(int kind) : m_kind(kind) {}
    virtual ~Table_item() {}

    int m_kind;
};

class Table_string : public Table_item, public std::string {
public:
    explicit Table_string(const std::string& text, int kind = KIND_TEXT)
        : Table_item(kind), std::string(text) {}
};

// Changes how the items after it in the same table are placed; draws nothing.
class Format : public Table_item {
public:
    explicit Format(int min_width = 0, int gap = 1)
        : Table_item(KIND_FORMAT), m_min_width(min_width), m_gap(gap) {}

    int m_min_width;
    int m_gap;
};

class Table : public Table_item {
public:
    class Base_item {
    public:
        virtual ~Base_item() {}
    };

    // Owns a heap copy of one inserted object.
    template <class T>
    class Item : public Base_item {
    public:
        explicit Item(const T& value) : m_item(new T(value)) {}
        ~Item() override { delete m_item; }
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        const T& get() const { return *m_item; }

    private:
        T* m_item;
    };

    typedef STLEXT::Shared_ptr<Base_item> Item_ptr;

    explicit Table(const std::string& title = std::string(),
                   const std::string& underline = std::string())
        : Table_item(KIND_TABLE), m_title(title), m_underline(underline) {}

    // Copies share their cells with the original.
    Table(const Table&) = default;
    Table& operator=(const Table&) = default;

    // Text route: the value's stream output becomes a text cell.
    template <class T>
    Table& insert(const T& value, STLEXT::Integral_constant<bool, false>)
    {
        std::ostringstream stream;
        stream << value;
        return append(Table_string(stream.str(), KIND_TEXT));
    }

    // Item route: a copy of the item itself is appended (a nested table is copied now, so
    // later additions to it do not show here).
    template <class T>
    Table& insert(const T& item, STLEXT::Integral_constant<bool, true>)
    {
        static_assert(std::is_base_of<Table_item, T>::value, "not a table item");
        return append(item);
    }

    // Picks the route from the value's type.
    template <class T>
    Table& insert(const T& value)
    {
        return insert(value,
                      STLEXT::Integral_constant<bool, std::is_base_of<Table_item, T>::value>());
    }

    // Size (width, height). With a null target only measures; otherwise draws into the
    // caller's grid, row r and column c at target[r * stride + c]; only drawn characters
    // are written.
    std::pair<int, int> render(char* target, int stride) const;

    // The rendered table: rows of equal width joined by "\n", no newline after the last.
    std::string get_string() const;

private:
    template <class T>
    Table& append(const T& item)
    {
        STLEXT::Shared_ptr<Item<T>> cell(new Item<T>(item));
        m_items.push_back(Item_ptr(cell));
        return *this;
    }

    std::string m_title;
    std::string m_underline;
    std::vector<Item_ptr> m_items;
};

} // namespace ASCIIART
} // namespace QV

#endif
