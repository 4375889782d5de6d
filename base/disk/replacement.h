// Saving a file the user owns without ever leaving it cut short or emptied: the new contents
// go to a scratch file beside the target, which is flushed to the disk and only then renamed
// over the target. A failed or interrupted save leaves the old file whole, and the scratch
// file a killed save left behind goes at the next save of the same target.
//
//   DISK::Replacement save(path);
//   DISK::File file(true);
//   if (!save.create() || !file.open(save.scratch_path().c_str(), DISK::File::MODE_WRITE))
//       return false;
//   ... write, close and check ...
//   return save.commit();
#ifndef BASE_DISK_REPLACEMENT_H
#define BASE_DISK_REPLACEMENT_H

#include <cstdio>
#include <string>

namespace QV {
namespace DISK {

class Replacement {
public:
    // The target passes through the path substitution, as File::open does.
    explicit Replacement(const char* target);
    // Removes the scratch file unless it was committed.
    ~Replacement();

    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Creates an empty scratch file with a name of its own in the target's folder, with the
    // target's permissions (or a new file's); false, with get_error(), when it cannot. The
    // scratch files of the target that saves of ended processes left behind are removed first.
    bool create();
    // Syncs the scratch file to the disk and renames it over the target, then syncs the
    // folder. False, with the scratch file removed, when any step before the rename fails.
    bool commit();
    // Removes the scratch file.
    void discard();

    const std::string& target_path() const { return m_target; }
    const std::string& scratch_path() const { return m_scratch; }
    int get_error() const { return m_error; }

private:
    std::string m_target;
    std::string m_scratch;
    int m_error;
};

// Replaces the file at the path with the text through a Replacement: 0, or the errno of the
// step that failed, with the old file whole.
int replace_file(const char* path, const std::string& text);

// Removes the scratch files that saves of ended processes left in the folder, beside any
// target: for a folder that holds only the program's own files, at start, so that a save
// killed in an earlier run leaves nothing behind for good even when that file is not saved
// again.
void remove_stale_scratch_files_in(const char* folder);

// Writes the stream's buffers out and syncs its file to the disk; false on any failure.
bool sync_stream(FILE* stream);
// Syncs the file at the path (used as given) to the disk.
bool sync_path(const char* path);

} // namespace DISK
} // namespace QV

#endif
