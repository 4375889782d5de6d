// A map transaction for tests whose code edits stored elements.
#ifndef SHADERDB_TESTS_EDIT_TRANSACTION_H
#define SHADERDB_TESTS_EDIT_TRANSACTION_H

#include "db/core/testing/map_transaction.h"

#include <string>

namespace QV {
namespace SHADERDB {
namespace TESTS {

// A map transaction whose edits replace the stored element by an edited copy.
class Edit_transaction : public DB::TESTING::Map_transaction {
public:
    DB::Info* edit_element(DB::Tag tag) override
    {
        DB::Info* current = get_element(tag, true);
        if (!current || !current->get_element())
            return nullptr;
        DB::Element_base* copy = current->get_element()->copy();
        const char* name = tag_to_name(tag);
        const std::string kept = name ? name : "";
        current->unpin();
        store(tag, copy, kept.empty() ? nullptr : kept.c_str());
        DB::Info* info = get_element(tag, true);
        info->m_open_edit = true;
        ++edits;
        return info;
    }
    void finish_edit(DB::Info* info, DB::Journal_type) override
    {
        info->m_open_edit = false;
        info->unpin();
    }
    int edits = 0;
};

} // namespace TESTS
} // namespace SHADERDB
} // namespace QV

#endif
