// Files of the program directory: whole reads, atomic whole writes, keeping bad files aside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zerafin {

// Directory of the running executable (/proc/self/exe), without a trailing slash.
std::string program_dir();
// path joined with name by one "/".
std::string path_join(std::string_view dir, std::string_view name);
std::string parent_dir(std::string_view path);
bool file_exists(const std::string& path);
bool dir_exists(const std::string& path);
// Size in bytes, or -1.
long long file_size(const std::string& path);

// Whole file as bytes; nullopt when it cannot be read.
std::optional<std::string> read_file(const std::string& path);
// Writes through a temporary file in the same directory, fsync, then rename: a crash never
// leaves half a file. The new file gets `mode` (e.g. 0600 for secrets). False on failure.
bool write_file_atomic(const std::string& path, std::string_view content, unsigned mode = 0644);
// Removes the temporary files that write_file_atomic left beside `path` in saves that never
// finished (a killed process): those of a process that no longer runs, and those of any
// other process older than ten minutes. A temporary file of this process is in flight and
// stays, unless `include_own` (for a sweep before this process's first save of the file).
// Returns how many were removed; failures are silent.
int remove_stale_temporaries(const std::string& path, bool include_own = false);
// Renames an existing unusable file aside ("<name>.bad-<UTC time>[-n]"), never overwriting
// anything, and logs one line naming where it went. Returns the new path, or "" on failure.
std::string keep_aside(const std::string& path, std::string_view tag);

}  // namespace zerafin
