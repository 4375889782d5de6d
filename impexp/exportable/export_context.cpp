/*
 * Gathers the tags an export has to contain and turns them into names. Collecting walks the
 * prerequisites by asking the Exportable of an element's class, which hands tags back through
 * enqueue_prereq(). The tags land in a set when recursive and in a list otherwise. Callers collect
 * first and ask for the names last, because get_elements() freezes its result on the first call
 * with a transaction.
 */
#include "impexp/exportable/export_context.h"

#include "base/log/log.h"
#include "db/core/access.h"
#include "impexp/exportable/exportable.h"
#include "scene/element/scene.h"

#include <algorithm>

namespace QV {
namespace IMPEXP {

using LOG::ILogger;
using LOG::mod_log;

namespace {

bool is_newer(const DB::Tag_version& version, const DB::Tag_version& since)
{
    // Within one transaction the version counter decides, and an equal one is not newer.
    if (version.m_transaction_id == since.m_transaction_id)
        return version.m_version > since.m_version;
    // The signed difference keeps the order when the ids wrap around at 32 bits: 2 against
    // 4294967295 gives 3, so 2 counts as newer.
    return static_cast<int32_t>(version.m_transaction_id - since.m_transaction_id) > 0;
}

} // namespace

template <class Iterator>
void collect_elements(Iterator& first, Iterator last, DB::Transaction* transaction,
                      const DB::Tag_version& since, std::vector<std::string>& names)
{
    const bool filter = since.m_tag || since.m_transaction_id || since.m_version;
    for (; first != last; ++first) {
        const DB::Tag tag = *first;
        if (filter && !is_newer(transaction->get_tag_version(tag), since))
            continue;
        const char* name = transaction->tag_to_name(tag);
        if (!name) {
            mod_log->error(SYSTEM::M_PARS, ILogger::IO, 1,
                           "Found Tag has no name and hence cannot be exported.");
            continue;
        }
        names.push_back(name);
    }
}

Export_context::Export_context(DB::Transaction* transaction, bool recursive,
                               const DB::Tag_version& since)
    : m_transaction(transaction), m_since(since), m_recursive(recursive)
{
}

std::string Export_context::name_of(DB::Tag tag) const
{
    const char* name = m_transaction && tag.is_valid() ? m_transaction->tag_to_name(tag) : nullptr;
    return name ? name : "<unknown>";
}

bool Export_context::has_tag(DB::Tag tag) const
{
    if (m_recursive)
        return m_tag_set.count(tag) != 0;
    return std::find(m_tag_list.begin(), m_tag_list.end(), tag) != m_tag_list.end();
}

void Export_context::add_tag(DB::Tag tag)
{
    // The set drops a repeated tag, the list keeps it, so collecting one tag twice without
    // recursion lists its name twice.
    if (m_recursive)
        m_tag_set.insert(tag);
    else
        m_tag_list.push_back(tag);
}

void Export_context::enqueue_prereq(DB::Tag tag, Tag_queue& queue)
{
    mod_log->debug(SYSTEM::M_PARS, ILogger::IO, "Export_context::enqueue_prereq() now for \"%s\"",
                   name_of(tag).c_str());
    if (!tag.is_valid() || has_tag(tag))
        return;
    queue.push(tag);
    // Marking the tag as soon as it is queued, not when it is finished, keeps a second element
    // that needs it from queueing it again.
    add_tag(tag);
}

void Export_context::collect_prereqs(DB::Tag tag, Tag_queue& queue)
{
    mod_log->debug(SYSTEM::M_PARS, ILogger::IO, "Export_context::collect_prereqs() now for \"%s\"",
                   name_of(tag).c_str());
    const unsigned class_id = m_transaction->get_class_id(tag);
    std::shared_ptr<Exportable> exportable = Exportable::get_exportable(class_id);
    // Without a registered class the queue stays as it is; collect_tag() still adds the element
    // itself.
    if (exportable)
        exportable->collect_prereqs(*this, tag, queue);
    else
        mod_log->warning(SYSTEM::M_PARS, ILogger::IO, 6,
                         "There is no implementation for collect_prereqs() for this class %s",
                         SCENE::get_class_name(class_id).c_str());
}

bool Export_context::collect_tag(DB::Tag tag)
{
    // Depth first over an explicit stack of queues: each level is one element's
    // prerequisites, so a long chain of references grows the heap, not the call stack.
    struct Level {
        DB::Tag tag;
        Tag_queue queue;
    };
    std::vector<Level> stack;
    stack.push_back(Level{tag, Tag_queue()});
    if (m_recursive)
        collect_prereqs(tag, stack.back().queue);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (!level.queue.empty()) {
            const DB::Tag next = level.queue.front();
            level.queue.pop();
            // Only the starting tag can meet itself here: it is not marked before it finishes,
            // while a queued tag is already marked and enqueue_prereq() drops its self-reference.
            if (next == level.tag) {
                // A self-reference is left out; the rest of the queue is still followed.
                mod_log->error(SYSTEM::M_PARS, ILogger::IO, 1,
                               "cannot export element \"%s\": cyclic reference of this tag on "
                               "itself found",
                               name_of(next).c_str());
                continue;
            }
            // Pushing may move the levels, so `level` must not be used after this; the loop
            // fetches it anew.
            stack.push_back(Level{next, Tag_queue()});
            if (m_recursive)
                collect_prereqs(next, stack.back().queue);
            continue;
        }
        // Copied because pop_back() destroys the level.
        const DB::Tag done = level.tag;
        stack.pop_back();
        DB::Access_base access;
        access.set_access(done, m_transaction, 0);
        mod_log->debug(SYSTEM::M_PARS, ILogger::IO, "exporting element \"%s\"", name_of(done).c_str());
        add_tag(done);
    }
    return true;
}

const std::vector<std::string>& Export_context::get_elements() const
{
    if (!m_transaction || m_elements_done)
        return m_elements;
    // Set even when nothing passes the filter, so an empty result is not computed again.
    m_elements_done = true;
    if (m_recursive) {
        auto first = m_tag_set.begin();
        collect_elements(first, m_tag_set.end(), m_transaction, m_since, m_elements);
    } else {
        auto first = m_tag_list.begin();
        collect_elements(first, m_tag_list.end(), m_transaction, m_since, m_elements);
    }
    return m_elements;
}

} // namespace IMPEXP
} // namespace QV
