/*
 * Runs the swap manager against real files in a temporary directory and checks offsets, directory
 * listings, file contents and captured warnings. The fixture gives each test its own directory,
 * class registry and log capture; a test then flushes elements, keeps the offsets returned and
 * loads the elements back by them. A flush that returns an offset has taken the element over,
 * while one that returns -1 has left it with the test, which must delete it. Managers are locals
 * of the test bodies, so they are gone before TearDown releases the registry they read through.
 */
#include "db/swap/diskflush_manager.h"

#include "base/log/testing/log_capture.h"
#include "db/core/element.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using QV::DB::Tag;
using QV::DISKFLUSH::Diskflush_manager;
namespace fs = std::filesystem;

// Covers a signed 64-bit value, a floating-point value and a string of varying length. The two
// functions must name the fields in the same order, since each read takes up where the last one
// stopped.
struct Member : QV::DB::Element<Member, 0x4d454d42> { // "MEMB"
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* out) const override
    {
        out->write(number);
        out->write(scale);
        out->write(name);
        return this + 1;
    }
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* in) override
    {
        in->read(&number);
        in->read(&scale);
        in->read(&name);
        return this + 1;
    }
    QV::SERIAL::i64 number = 0;
    double scale = 0;
    std::string name;
};

// The caller owns the result until a flush succeeds. The scale of -0.25 has an exact binary form,
// so a test can compare it with EXPECT_EQ after a round trip.
Member* member(QV::SERIAL::i64 number, const std::string& name)
{
    Member* m = new Member;
    m->number = number;
    m->scale = -0.25;
    m->name = name;
    return m;
}

class Swap_files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/vesk_swap_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_types = QV::SERIAL::Deserialization_manager::create();
        m_types->register_class(Member::CLASS_ID, &Member::factory);
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        QV::SERIAL::Deserialization_manager::release(m_types);
    }
    void touch(const std::string& name, const std::string& content = "x")
    {
        std::ofstream(m_dir + "/" + name) << content;
    }
    // Sorted, because a directory iterator gives entries in no set order and the tests compare
    // whole lists.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    Diskflush_manager* make(uint32_t host) { return Diskflush_manager::factory(m_dir, host, m_types); }

    std::string m_dir;
    QV::SERIAL::Deserialization_manager* m_types = nullptr;
    QV::LOG::TESTING::Log_capture m_log;
};

TEST_F(Swap_files, one_file_per_assembly_and_host)
{
    std::unique_ptr<Diskflush_manager> manager(make(3));
    EXPECT_TRUE(manager->is_enabled());
    EXPECT_EQ(manager->get_file_name(Tag(42)), m_dir + "/42-3.swap");
    // The largest tag must be printed as unsigned: 4294967295, where a signed conversion would
    // give -1.
    EXPECT_EQ(manager->get_file_name(Tag(0xFFFFFFFFu)), m_dir + "/4294967295-3.swap");
    // Without further arguments the host id is 1 and there is no registry, which is enough for
    // asking file names.
    std::unique_ptr<Diskflush_manager> alone(Diskflush_manager::factory(m_dir));
    EXPECT_EQ(alone->get_file_name(Tag(42)), m_dir + "/42-1.swap");
}

TEST_F(Swap_files, unusable_directories_leave_flushing_off)
{
    touch("plain");
    fs::create_directory(m_dir + "/locked");
    // Mode 0500 lets the owner list and enter the directory but not write to it.
    chmod((m_dir + "/locked").c_str(), 0500);
    // One component of 2030 characters is far beyond the usual limit for a file name, so such a
    // directory cannot exist and the warning expected is the one for a missing directory.
    const std::string deep = "/" + std::string(2030, 'd');
    struct Case {
        std::string path;
        std::string warning;
    };
    const std::vector<Case> cases = {
        {m_dir + "/missing", "Could not find swap directory \"" + m_dir +
                                 "/missing\".Please make sure it is existing and accessible!"},
        {m_dir + "/plain", "swap directory \"" + m_dir + "/plain\" is no directory."},
        {m_dir + "/locked", "swap directory \"" + m_dir + "/locked\" is not writable."},
        {deep, "Could not find swap directory \"" + deep +
                   "\".Please make sure it is existing and accessible!"},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the comparison below proves exactly one warning, and not
        // one left from the case before.
        m_log.clear();
        std::unique_ptr<Diskflush_manager> manager(Diskflush_manager::factory(c.path, 1, m_types));
        EXPECT_FALSE(manager->is_enabled()) << c.path;
        EXPECT_EQ(m_log.texts(), std::vector<std::string>{c.warning});
        Member* kept = member(1, "kept");
        EXPECT_EQ(manager->flush(Tag(1), Tag(2), kept), -1);
        delete kept; // flushing off: the element stayed the caller's
    }
    // A directory whose file names would not fit is refused before anything is cut.
    std::string long_dir = m_dir;
    // Each round adds 201 characters, in components short enough to be created for real. From the
    // 21 characters of the temporary path, ten rounds give 2031; a slash and "4294967295-1.swap"
    // add 18 more, which makes 2049 against a MAX_PATH of 2048.
    while (long_dir.size() < 2030)
        long_dir += "/" + std::string(200, 'l');
    fs::create_directories(long_dir);
    Diskflush_manager refused(1, m_types);
    EXPECT_FALSE(refused.set_swap_dir(long_dir.c_str()));
    EXPECT_FALSE(refused.is_enabled());
    // A null path counts as success although it sets nothing, unlike the refusal above.
    EXPECT_TRUE(refused.set_swap_dir(nullptr));
}

TEST_F(Swap_files, clean_up_removes_only_this_hosts_files_by_their_exact_names)
{
    // Of these only "42-3.swap" and "1-3.swap" may go. The others differ in one respect each, such
    // as host 4, a missing tag, text before or after the form, or the host written "03", which the
    // manager itself would never produce for host 3.
    for (const char* name : {"42-3.swap", "42-4.swap", "7-3.swap.old", "notes.txt", "x42-3.swap",
                             "42-3.swap~", "-3.swap", "42-03.swap", "1-3.swap"})
        touch(name);
    // A link named like a swap file is not followed, and neither it nor its target goes.
    touch("target");
    // The link has the exact form of a swap file name for host 3, so its name alone would not save
    // it.
    fs::create_symlink(m_dir + "/target", m_dir + "/9-3.swap");
    {
        std::unique_ptr<Diskflush_manager> manager(make(3));
        EXPECT_EQ(names(), (std::vector<std::string>{"-3.swap", "42-03.swap", "42-3.swap~",
                                                     "42-4.swap", "7-3.swap.old", "9-3.swap",
                                                     "notes.txt", "target", "x42-3.swap"}));
    }
    // Checked after the inner scope, so the clean-up in the manager's destructor has run as well
    // as the one at its start.
    EXPECT_TRUE(fs::exists(m_dir + "/target"));
}

TEST_F(Swap_files, elements_are_written_once_and_read_back_from_their_offsets)
{
    std::unique_ptr<Diskflush_manager> manager(make(3));
    // The flushed elements are not deleted here because a successful flush takes them. The values
    // are a negative number, one that needs more than 32 bits, and a string much longer than the
    // first.
    const int64_t first = manager->flush(Tag(10), Tag(42), member(-7, "first"));
    const int64_t second = manager->flush(Tag(11), Tag(42), member(1ll << 40, std::string(3000, 's')));
    EXPECT_EQ(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(names(), std::vector<std::string>{"42-3.swap"});
    // The second round shows that a load leaves the record in place to be read again. Two rounds
    // of two loads give the four loaded elements counted below.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<QV::DB::Element_base> a(manager->load(Tag(10), Tag(42), first));
        std::unique_ptr<QV::DB::Element_base> b(manager->load(Tag(11), Tag(42), second));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(static_cast<Member*>(a.get())->number, -7);
        EXPECT_EQ(static_cast<Member*>(a.get())->scale, -0.25);
        EXPECT_EQ(static_cast<Member*>(a.get())->name, "first");
        EXPECT_EQ(static_cast<Member*>(b.get())->number, 1ll << 40);
        EXPECT_EQ(static_cast<Member*>(b.get())->name, std::string(3000, 's'));
    }
    const QV::DB::Flush_statistics statistics = manager->get_statistics();
    EXPECT_EQ(statistics.number_of_flushed_elements, 2u);
    // Equality holds only if the file consists of the two records and nothing else, with no header
    // or padding left uncounted.
    EXPECT_EQ(statistics.flushed_size, static_cast<uint64_t>(fs::file_size(m_dir + "/42-3.swap")));
    EXPECT_EQ(statistics.number_of_loaded_elements, 4u);
    // Only a lower bound: each record was loaded twice, and bytes read ahead may be counted too.
    EXPECT_GE(statistics.loaded_size, statistics.flushed_size);
    // Files of this host go with the manager.
    manager.reset();
    EXPECT_TRUE(names().empty());
}

TEST_F(Swap_files, broken_records_load_as_nothing)
{
    std::unique_ptr<Diskflush_manager> manager(make(1));
    const int64_t offset = manager->flush(Tag(1), Tag(5), member(3, "cut short"));
    ASSERT_EQ(offset, 0);
    const std::string path = m_dir + "/5-1.swap";
    // Cuts the last byte of the record. The file itself stays the same one, so the manager meets
    // the shorter length through the descriptor it already holds.
    fs::resize_file(path, fs::file_size(path) - 1);
    EXPECT_EQ(manager->load(Tag(1), Tag(5), offset), nullptr);
    EXPECT_EQ(manager->load(Tag(1), Tag(5), 3), nullptr);        // inside the record
    EXPECT_EQ(manager->load(Tag(1), Tag(5), 1 << 20), nullptr);  // past the end
    // Nothing was flushed for assembly 6, so the manager has no open file for it; this is the load
    // that the message below belongs to.
    EXPECT_EQ(manager->load(Tag(1), Tag(6), 0), nullptr);        // no such file
    EXPECT_TRUE(m_log.has("failed to open file to read assembly member from disk"));
}

TEST_F(Swap_files, a_link_in_place_of_a_swap_file_is_not_written_through)
{
    touch("victim", "keep me");
    std::unique_ptr<Diskflush_manager> manager(make(1));
    // Put there after the manager's first clean-up and before its first flush for assembly 8, so
    // the flush meets the link when it comes to make the file.
    fs::create_symlink(m_dir + "/victim", m_dir + "/8-1.swap");
    Member* element = member(1, "not through a link");
    EXPECT_EQ(manager->flush(Tag(1), Tag(8), element), -1);
    // Reading the name also touches the element's memory, which must not have been freed by the
    // failed flush.
    EXPECT_EQ(element->name, "not through a link"); // still the caller's
    delete element;
    std::ifstream in(m_dir + "/victim");
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep me");
    EXPECT_TRUE(m_log.has("failed to open file to write assembly member to disk"));
}

TEST_F(Swap_files, a_second_process_with_the_same_id_leaves_the_live_files_alone)
{
    std::unique_ptr<Diskflush_manager> first(make(1));
    const int64_t offset = first->flush(Tag(1), Tag(5), member(9, "live"));
    ASSERT_EQ(offset, 0);
    // Another manager of the same host id in the same directory, as a second process on the
    // same machine without a cluster would make.
    std::unique_ptr<Diskflush_manager> second(make(1));
    EXPECT_EQ(names(), std::vector<std::string>{"5-1.swap"});
    Member* element = member(2, "refused");
    EXPECT_EQ(second->flush(Tag(2), Tag(5), element), -1);
    delete element;
    std::unique_ptr<QV::DB::Element_base> back(first->load(Tag(1), Tag(5), offset));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<Member*>(back.get())->name, "live");
    // The second manager cleans up again as it ends, and the live file must outlast that too. It
    // goes only when its own manager does.
    second.reset();
    EXPECT_EQ(names(), std::vector<std::string>{"5-1.swap"});
    first.reset();
    EXPECT_TRUE(names().empty());
}

TEST_F(Swap_files, a_failed_write_keeps_the_element_and_takes_its_bytes_back)
{
    std::unique_ptr<Diskflush_manager> manager(make(1));
    ASSERT_EQ(manager->flush(Tag(1), Tag(5), member(1, "small")), 0);
    const uintmax_t before = fs::file_size(m_dir + "/5-1.swap");
    // Files may not grow past 16 KiB for a moment: the large record cannot be written.
    struct sigaction ignore = {}, old = {};
    // By default SIGXFSZ ends the process when a write passes the size limit. Ignored, it lets the
    // write fail with EFBIG, which the manager can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. The string
    // alone has 65536 bytes against a limit of 16384, so part of the record can reach the file
    // before the write fails, and that part has to be taken back.
    small.rlim_cur = 16384;
    setrlimit(RLIMIT_FSIZE, &small);
    Member* large = member(2, std::string(65536, 'L'));
    const int64_t offset = manager->flush(Tag(2), Tag(5), large);
    // The limit goes back before the signal's old action, so that no write can meet the low limit
    // with the default action in force. Both are restored before the checks, whose output may
    // itself go to a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(offset, -1);
    EXPECT_EQ(large->name.size(), 65536u); // still the caller's
    EXPECT_EQ(fs::file_size(m_dir + "/5-1.swap"), before);
    EXPECT_TRUE(m_log.has("writing assembly member to disk failed"));
    // Written later, when it fits, after the first record.
    EXPECT_EQ(manager->flush(Tag(2), Tag(5), large), static_cast<int64_t>(before));
}

// An element that writes its values after its own body, through the serializer's queue, as
// elements with arrays of their own do.
struct Queued : QV::DB::Element<Queued, 0x51554555> { // "QUEU"
    // The count goes into the body and the values follow through the queue, one call of write_next
    // for each. The cast is needed because enqueue takes a plain void pointer and write_next moves
    // the written counter.
    const QV::SERIAL::Serializable* serialize(QV::SERIAL::Serializer* out) const override
    {
        out->write(static_cast<QV::SERIAL::u32>(values.size()));
        out->enqueue(const_cast<Queued*>(this), &write_next, static_cast<QV::SERIAL::u32>(values.size()));
        return this + 1;
    }
    // The values are not there yet when this returns: it makes room for them and queues read_next,
    // which appends them one by one. The count must therefore be read first, as it was written
    // first.
    QV::SERIAL::Serializable* deserialize(QV::SERIAL::Deserializer* in) override
    {
        QV::SERIAL::u32 count = 0;
        in->read(&count);
        values.clear();
        values.reserve(count);
        in->enqueue(this, &read_next, count);
        return this + 1;
    }
    // Each call writes one value and moves on, so the position is kept in the object between
    // calls. The remainder wraps it round: with 1000 values, call 1001 would start again at index
    // 0, so a second serialisation would write the same sequence.
    static void write_next(void* self, QV::SERIAL::Serializer* out)
    {
        Queued* queued = static_cast<Queued*>(self);
        out->write(queued->values[queued->written++ % queued->values.size()]);
    }
    // Takes no index, so the order of the values rests on the calls coming in the order of the
    // writes.
    static void read_next(void* self, QV::SERIAL::Deserializer* in)
    {
        QV::SERIAL::i32 value = 0;
        in->read(&value);
        static_cast<Queued*>(self)->values.push_back(value);
    }
    std::vector<QV::SERIAL::i32> values;
    size_t written = 0;
};

TEST_F(Swap_files, queued_values_and_records_larger_than_the_read_ahead_read_back_whole)
{
    // The fixture registers Member alone; the load needs this class in the registry to make an
    // object from its id.
    m_types->register_class(Queued::CLASS_ID, &Queued::factory);
    std::unique_ptr<Diskflush_manager> manager(make(2));
    Queued* queued = new Queued;
    // Gives values from -3000 to 3993, all different, so a lost sign, a skipped value or a swapped
    // pair shows up at its index.
    for (int i = 0; i < 1000; ++i)
        queued->values.push_back(i * 7 - 3000);
    // That is 3145728 characters.
    const std::string large(3 << 20, 'q'); // past any read-ahead buffer
    const int64_t first = manager->flush(Tag(1), Tag(9), member(1, "before"));
    const int64_t second = manager->flush(Tag(2), Tag(9), queued);
    const int64_t third = manager->flush(Tag(3), Tag(9), member(3, large));
    // This record starts where the large one ends, so its offset is right only if the full length
    // of the large one was counted.
    const int64_t fourth = manager->flush(Tag(4), Tag(9), member(4, "after"));
    ASSERT_TRUE(first >= 0 && second > first && third > second && fourth > third);

    std::unique_ptr<QV::DB::Element_base> back(manager->load(Tag(2), Tag(9), second));
    ASSERT_NE(back, nullptr);
    // Checked before the cast below, which would be undefined on an object of another class.
    ASSERT_EQ(back->get_class_id(), 0x51554555u);
    const std::vector<QV::SERIAL::i32>& values = static_cast<Queued*>(back.get())->values;
    ASSERT_EQ(values.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(values[i], i * 7 - 3000) << i;
    struct Case {
        int64_t offset;
        QV::SERIAL::i64 number;
        std::string name;
    };
    // Loaded out of file order, ending with a step back to the first record, so no load can lean
    // on where the last one stopped. Tag 1 is passed for all three, which shows that the offset
    // picks the record.
    for (const Case& c : {Case{third, 3, large}, Case{fourth, 4, "after"}, Case{first, 1, "before"}}) {
        std::unique_ptr<QV::DB::Element_base> element(manager->load(Tag(1), Tag(9), c.offset));
        ASSERT_NE(element, nullptr) << c.offset;
        EXPECT_EQ(static_cast<Member*>(element.get())->number, c.number);
        // Compared inside EXPECT_TRUE so that a failure does not print millions of characters.
        EXPECT_TRUE(static_cast<Member*>(element.get())->name == c.name) << c.offset;
    }
}

// The swap file's name is made to stand for another file after the records were written: a
// link to the file moved away, or another file with a record of its own renamed over it.
// Loads still read what this manager wrote, from the file it wrote.
TEST_F(Swap_files, a_file_put_under_a_swap_files_name_later_does_not_change_what_loads_read)
{
    struct Case {
        const char* name;
        void (*replace)(const std::string& dir, const std::string& swap);
    };
    const Case cases[] = {
        {"a link to the file moved away", [](const std::string& dir, const std::string& swap) {
             // A rename moves only the name: the open descriptor still leads to the same file, now
             // called "elsewhere".
             fs::rename(swap, dir + "/elsewhere");
             fs::create_symlink(dir + "/elsewhere", swap);
         }},
        {"another file renamed over it", [](const std::string& dir, const std::string& swap) {
             std::ofstream(dir + "/theirs") << "a record that is not this manager's";
             // The rename takes the old file's name away, but its contents last as long as a
             // descriptor is open on it. A load that opened the name again would read the foreign
             // text.
             fs::rename(dir + "/theirs", swap);
         }},
    };
    // Each case gets an assembly of its own, so whatever the first leaves under its swap file's
    // name cannot get in the way of the second.
    uint32_t assembly = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Diskflush_manager> manager(make(1));
        ASSERT_EQ(manager->flush(Tag(1), Tag(assembly), member(1, "ours")), 0);
        // A second record makes the check cover an offset other than 0 in the replaced file.
        const int64_t second = manager->flush(Tag(2), Tag(assembly), member(2, "ours too"));
        ASSERT_GT(second, 0);
        c.replace(m_dir, manager->get_file_name(Tag(assembly)));
        std::unique_ptr<QV::DB::Element_base> first(manager->load(Tag(1), Tag(assembly), 0));
        std::unique_ptr<QV::DB::Element_base> next(manager->load(Tag(2), Tag(assembly), second));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(static_cast<Member*>(first.get())->name, "ours");
        EXPECT_EQ(static_cast<Member*>(next.get())->name, "ours too");
        ++assembly;
    }
}

// A file that takes a swap file's name after the manager cleaned up, as another user of a
// shared directory could put there, is not this manager's: nothing is written into it.
TEST_F(Swap_files, a_file_put_in_place_of_a_swap_file_is_not_written_to)
{
    struct Case {
        const char* name;
        void (*put)(const std::string& victim, const std::string& swap);
    };
    const Case cases[] = {
        {"a plain file", [](const std::string&, const std::string& swap) {
             std::ofstream(swap) << "keep me";
         }},
        {"a hard link", [](const std::string& victim, const std::string& swap) {
             // A hard link is an ordinary file to open, so refusing symbolic links does not catch
             // it. Anything written or truncated through the swap name would show in the victim.
             fs::create_hard_link(victim, swap);
         }},
    };
    uint32_t assembly = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the file is put in place; otherwise the clean-up at its start could remove a
        // plain file of that name and the flush would meet nothing.
        std::unique_ptr<Diskflush_manager> manager(make(1));
        const std::string victim = m_dir + "/victim";
        const std::string swap = m_dir + "/" + std::to_string(assembly) + "-1.swap";
        std::ofstream(victim) << "keep me";
        c.put(victim, swap);
        // Leaves only this case's messages for the check of the warning below.
        m_log.clear();
        Member* element = member(1, "not there");
        const int64_t offset = manager->flush(Tag(1), Tag(assembly), element);
        EXPECT_EQ(offset, -1);
        // The test may touch and delete the element only if the flush refused it. After an
        // unexpected success it belongs to the manager, and deleting it would free it twice.
        if (offset < 0) {
            EXPECT_EQ(element->name, "not there"); // still the caller's
            delete element;
        }
        // With the hard link both names show one file; with the plain file they are two, and each
        // must have kept its text.
        for (const std::string& path : {victim, swap}) {
            std::ifstream in(path);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            EXPECT_EQ(content, "keep me") << path;
        }
        EXPECT_TRUE(m_log.has("failed to open file to write assembly member to disk"));
        // Both names go, so that the next case writes a new victim and not one still linked to an
        // old swap name.
        fs::remove(victim);
        fs::remove(swap);
        ++assembly;
    }
}

} // namespace
