// What an export of some elements has to contain: the given tags, and on request everything
// they need (declarations, shader functions, materials, textures, ...), as element names.
//
//   QV::IMPEXP::Export_context context(transaction, true, QV::DB::Tag_version());
//   context.collect_tag(material);
//   for (const std::string& name : context.get_elements()) ...
//
// What an element needs is its class's exportable (exportable.h). Tags are queued at most
// once per context, so cycles end, and a queue replaces recursion on the prerequisites of
// one element.
#ifndef IMPEXP_EXPORTABLE_EXPORT_CONTEXT_H
#define IMPEXP_EXPORTABLE_EXPORT_CONTEXT_H

#include "db/core/transaction.h"
#include "db/core/types.h"

#include <deque>
#include <queue>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace IMPEXP {

typedef std::queue<DB::Tag, std::deque<DB::Tag>> Tag_queue;

class Export_context {
public:
    Export_context(DB::Transaction* transaction, bool recursive, const DB::Tag_version& since);

    DB::Transaction* get_transaction() const { return m_transaction; }
    bool has_tag(DB::Tag tag) const;
    void add_tag(DB::Tag tag);
    // Queues a tag an element needs, once per context; tag 0 is ignored.
    void enqueue_prereq(DB::Tag tag, Tag_queue& queue);
    void collect_prereqs(DB::Tag tag, Tag_queue& queue);
    bool collect_tag(DB::Tag tag);
    // The names, computed on the first call: with prerequisites each tag once in ascending
    // tag order, without them the collected tags in order.
    const std::vector<std::string>& get_elements() const;

private:
    std::string name_of(DB::Tag tag) const;

    DB::Transaction* m_transaction;
    DB::Tag_version m_since;
    bool m_recursive;
    mutable std::vector<std::string> m_elements;
    std::set<DB::Tag> m_tag_set;
    std::vector<DB::Tag> m_tag_list;
    mutable bool m_elements_done = false;
};

// Appends the names of the tags of [first, last) that changed since `since` (all zero: every
// tag); a tag without a name is left out with an error.
template <class Iterator>
void collect_elements(Iterator& first, Iterator last, DB::Transaction* transaction,
                      const DB::Tag_version& since, std::vector<std::string>& names);

} // namespace IMPEXP
} // namespace QV

#endif
