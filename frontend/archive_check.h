#pragma once
// Testing an archive: every stored file decoded to its end and nothing
// written; where the archive has an integrity record, each file's bytes are
// checked against its size and checksum there.
#include "filters/file_filter.h"
#include "frontend/extraction.h"
#include "archive/integrity_record.h"

namespace nuvok {

// Decodes the file's `size` bytes and discards them, then prints the closing
// words of its line: "verified" when they match `expected` (the record's
// entry), "decoded, not verified (no checksums)" when there is none.
// Returns Done; Damaged (with a message on standard error) when they do not
// match; Failed when the data could not be decoded faithfully or the archive
// ended early and there is nothing to check it against.
// The archive's last file must also end the coded stream cleanly
// (`lastFile`).
Unpacked checkFile(FileFilter& filter, const char* name, int size, const FileIntegrity* expected, bool lastFile);

}  // namespace nuvok
