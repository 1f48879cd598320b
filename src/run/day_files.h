#pragma once
// The files of the working folder a working day reads or replaces, looked at before the day
// changes anything: a FIFO or a device among them would block the run where it opens it (after
// Inf was emptied, with the folder's lock held), and a folder would fail it there.

#include <filesystem>

namespace run {

// Fails naming the file unless When.txt and Flag.txt are regular files and dailyfill.day is a
// regular file or none. Opens none of them.
void CheckDayFiles(const std::filesystem::path& working_directory);

// Fails naming the folder unless it takes a new file of a day record's size, written and put on
// disk (then removed): the record is first written after Inf is emptied, so a folder that cannot
// take it (a full disk, a quota) fails the run before the wait rather than there.
void CheckFolderTakesTheRecord(const std::filesystem::path& working_directory);

}  // namespace run
