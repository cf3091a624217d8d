#pragma once
// Unpacking one stored file safely. The stored name comes from the archive,
// which is outside input, so:
//  - an empty name or one with a ".." component is never opened: its data is
//    decoded and discarded;
//  - an absolute name is taken relative to the current directory, with its
//    leading slashes removed (and a notice);
//  - the path is walked from the extraction root as OutputDirectory does;
//    missing parent directories are created;
//  - an existing regular file is compared; a link, a directory or anything
//    else is reported and never opened;
//  - a new file is decoded into a temporary file and takes its name only
//    when its bytes match the archive's checksum (when the archive has one),
//    so that no existing file is ever overwritten and no damaged file ever
//    appears under a stored name.
#include "filters/file_filter.h"
#include "archive/integrity_record.h"
#include "frontend/output_directory.h"

namespace nuvok {

enum class Unpacked {
  Done,         // extracted, or identical to the existing file
  Failed,       // reported and not extracted (or different): exit status 1
  Damaged,      // the decoded bytes do not match the checksum: stop here
  WriteFailed,  // the output could not be written: stop here
};

// What --salvage appends to the stored name of every file it extracts from
// an archive whose record cannot be used.
inline constexpr const char* kSalvagedSuffix = ".unverified";

// Extracts, compares or skips the file's `size` bytes, printing the closing
// word. `expected` is the integrity record's entry for the file, or none.
// The archive's last file must also end the coded stream exactly as the
// encoder's flush leaves it (`lastFile`): a stream cut short or damaged at
// its end can decode to wrong last bytes without any other sign.
Unpacked unpackFile(const OutputDirectory& output, FileFilter& filter, const char* storedName, int size,
                    const FileIntegrity* expected, bool lastFile);

// The path a stored name extracts to, or none when the name is unsafe;
// `stripped` tells whether leading slashes were removed.
const char* extractionPath(const char* storedName, bool* stripped);

}  // namespace nuvok
