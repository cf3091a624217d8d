#pragma once
// The stream filter's file-name form: `nuvok --stream FILE...` writes
// FILE.nvz beside each FILE, and `nuvok -d FILE.nvz...` (with or without
// --stream) writes FILE. The inputs are kept. An existing output is never
// replaced: that file is refused with a message and the others are still
// done. Each output is written under a locked temporary name in its
// directory (temporary_files.h) and takes its name, with a rename that
// replaces nothing, only once complete: when compressing, once the stream
// was written in full from an input that did not change meanwhile; when
// decompressing, once every frame matched its hash. It gets the input's
// permission bits and modification time.
#include <string>
#include <vector>

#include "frontend/stream_format.h"
#include "frontend/stream_mode.h"

namespace nuvok {

// Compresses (or, with `decompress`, decodes) each file; 0 when every one
// was written, 1 when any was refused or failed (each with its message).
int runStreamFiles(const std::vector<std::string>& files, bool decompress, const StreamSettings& settings);

}  // namespace nuvok
