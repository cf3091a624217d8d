// The reader: the header and the record are checked at opening, then the
// entries are decoded one after the other, each verified at its end.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_container.h"
#include "archive/record_search.h"
#include "archive/coding_context.h"
#include "archive/integrity_record.h"
#include "include/nuvok.h"
#include "lib/callback_stream.h"
#include "lib/library_object.h"

using namespace nuvok;

namespace {

// Decodes an archive on demand. open() checks the header, the record and the hash of the coded
// stream, then sets one coder at the start of that stream. next() builds a filter for the
// following entry on that coder, read() pulls bytes through the filter while hashing them, and
// finishEntry() gives the verdict. The coder and its context are shared by the entries, so these
// have to be decoded in order and to their ends. A failed opening or a damaged entry moves the
// phase to Broken, after which next() and read() decode nothing more.
enum class ReaderPhase { Created, Open, Broken };

// One header line. The index in `entries` is also the index in the record's `files`, which is how
// an entry finds its hash, mode and time.
struct ReaderEntry {
  std::string name;
  int64_t size;
};

}  // namespace

struct nuvok_reader : LibraryObject {
  ReaderPhase phase = ReaderPhase::Created;
  ReadSource source;
  std::FILE* stream = nullptr;
  int level = 0;
  std::vector<ReaderEntry> entries;
  IntegrityRecord record;
  std::unique_ptr<CodingContext> context;
  // What context->openCoder returned by reference; nothing here deletes it, and it is not to be
  // used once `context` is gone.
  BitCoder* coder = nullptr;
  // The entry being decoded (`nextIndex` - 1), its filter while it has
  // bytes to give, and how many it gave.
  size_t nextIndex = 0;
  std::unique_ptr<FileFilter> filter;
  int64_t produced = 0;
  // Runs over the bytes given out for the current entry; next() resets it.
  ContentHasher hasher;

  // Members are destroyed only after this body has run, so without the two resets the stream would
  // be closed while the filter and the coder still pointed to it.
  ~nuvok_reader() {
    filter.reset();
    context.reset();
    if (stream) std::fclose(stream);
  }

  int open();
  int next(nuvok_entry* entry);
  int read(unsigned char* data, size_t capacity, size_t* got);
  // Reads the rest of the current entry and discards it: read's last status.
  int skip();
  int finishEntry();
  void describe(size_t index, nuvok_entry* entry) const;
  // Ends decoding for good. Later calls of next() and read() return NUVOK_ERROR_DAMAGED without
  // calling fail(), so the message set here goes on naming the entry that failed.
  int broken(int status, std::string text) {
    phase = ReaderPhase::Broken;
    filter.reset();
    return fail(status, std::move(text));
  }
};

// The checks run from cheap to costly, and the context is made only after they have passed. The C
// functions below take the presence of `context` as the sign that there is an archive to describe.
int nuvok_reader::open() {
  stream = openReadStream(source);
  if (!stream) return fail(NUVOK_ERROR_MEMORY, "cannot make the input stream");
  const char* magic = readLine(stream);
  if (source.failed) return fail(NUVOK_ERROR_READ, "the archive could not be read");
  if (!magic || std::strncmp(magic, "nuvok -", 7) != 0) return fail(NUVOK_ERROR_FORMAT, "not a nuvok archive");
  // The last character of the line is the level: a line ending in '7' gives 7. Anything else falls
  // back to 4, as the bare "nuvok -" does, since '-' - '0' is -3. The comparison above ensures at
  // least seven characters, so the index cannot fall below 0.
  level = magic[std::strlen(magic) - 1] - '0';
  if (level < 0 || level > 9) level = 4;
  // The entry lines are passed over more than once, first to find the byte 26 and later to parse
  // them, so their start is kept.
  const long headerPosition = std::ftell(stream);
  for (int c; (c = std::getc(stream)) != 26;) {
    if (c == EOF) {
      // getc gives EOF for a failed read as well as for the end of the data; source.failed tells
      // the two apart.
      if (source.failed) return fail(NUVOK_ERROR_READ, "the archive could not be read");
      return fail(NUVOK_ERROR_DAMAGED, "the archive is incomplete: its header does not end");
    }
  }
  const long streamStart = std::ftell(stream);
  // The header and the record, found and matched as the program does.
  const RecordedHeader found = readRecordedHeader(stream, headerPosition, streamStart);
  if (source.failed) return fail(NUVOK_ERROR_READ, "the archive could not be read");
  if (!found.problem.empty()) return fail(NUVOK_ERROR_DAMAGED, "damaged header: " + found.problem);
  std::fseek(stream, headerPosition, SEEK_SET);
  for (const char* line; (line = readLine(stream));) {
    const HeaderLine header = parseHeaderLine(line);
    entries.push_back({header.name, header.size});
  }
  if (entries.size() != found.header.sizes.size()) return fail(NUVOK_ERROR_DAMAGED, "damaged header");

  record = found.record;
  if (record.status == RecordStatus::Damaged)
    return fail(NUVOK_ERROR_DAMAGED, std::string("damaged integrity record: ") + record.damage);
  // A record that is neither damaged nor valid skips these checks: the archive opens, but there
  // are no hashes to hold its entries against.
  if (record.status == RecordStatus::Valid) {
    uint64_t streamHash = 0;
    // The record has to be the last thing in the archive, so its end must equal the size of the
    // stream.
    if (std::fseek(stream, 0, SEEK_END) != 0 || std::ftell(stream) != record.end)
      return fail(NUVOK_ERROR_DAMAGED, "damaged archive: bytes follow its integrity record");
    // The coded stream runs from the byte after the header to the start of the record. It is read
    // in full here, so damage to it is found before the first entry is decoded.
    if (!hashFileRange(stream, streamStart, record.start, streamHash) || streamHash != record.streamHash)
      return fail(NUVOK_ERROR_DAMAGED, "damaged coded data: it does not match its checksum");
  }
  if (const int status = checkMemory(level)) return status;

  // Reading runs on the caller's thread alone, tables included.
  context = std::make_unique<CodingContext>(1);
  configure(*context);
  int64_t total = 0;
  for (const ReaderEntry& e : entries) total += e.size;
  context->engine.memory.largePagesWanted = total >= kLargePageInput;
  // The checks above have moved the stream, so it is put back to the first coded byte before the
  // coder starts.
  std::fseek(stream, streamStart, SEEK_SET);
  // With a valid record the coder gets the record's start as its limit, which keeps the record's
  // bytes from being taken for coded data. Otherwise INT64_MAX stands for no limit.
  coder = &context->openCoder(level, BitCoder::Decompress, stream,
                              record.status == RecordStatus::Valid ? record.start : INT64_MAX);
  phase = ReaderPhase::Open;
  message.clear();
  return NUVOK_OK;
}

// The name points into `entries`, which does not change after opening. The mask keeps twelve bits
// of the mode: 0100644 would come out as 0644.
void nuvok_reader::describe(size_t index, nuvok_entry* entry) const {
  entry->name = entries[index].name.c_str();
  entry->size = static_cast<uint64_t>(entries[index].size);
  const bool recorded = record.status == RecordStatus::Valid && index < record.files.size();
  entry->mode = recorded ? record.files[index].mode & 07777 : 0;
  entry->mtime_ns = recorded ? record.files[index].mtimeNs : 0;
}

int nuvok_reader::next(nuvok_entry* entry) {
  if (phase == ReaderPhase::Created) return fail(NUVOK_ERROR_ORDER, "no archive is open");
  if (phase == ReaderPhase::Broken) return NUVOK_ERROR_DAMAGED;
  // finishEntry() drops the filter of an entry that passed its checks, so a filter still here
  // means an entry not yet read to its end.
  if (filter) {
    // The rest of the current entry is decoded and discarded, verified.
    const int status = skip();
    // An entry marked as changed was still decoded to its end, so the coder stands at the next one
    // and moving on is possible.
    if (status != NUVOK_END && status != NUVOK_ERROR_CHANGED) return status;
  }
  if (nextIndex == entries.size()) return NUVOK_END;
  const size_t index = nextIndex++;
  return guarded(*this, [&]() -> int {
    context->filters.filterType = 0;
    // The first coded byte of an entry is its filter type. The type is cleared before that byte is
    // decoded, as the writer clears it before coding an entry, so the previous entry's type is not
    // in place on either side.
    context->filters.filterType = coder->decodeByte();
    filter.reset(createFilter(context->filters, nullptr, coder));
    filter->expectedSize = static_cast<int>(entries[index].size);
    produced = 0;
    hasher.reset();
    if (entry) describe(index, entry);
    message.clear();
    return NUVOK_OK;
  });
}

// NUVOK_OK means that bytes were given, so the verdict takes one more call: an entry of 10 bytes
// read with a buffer of 8 gives 8, then 2, then 0 with the status of finishEntry(). An empty entry
// goes to finishEntry() at the first call.
int nuvok_reader::read(unsigned char* data, size_t capacity, size_t* got) {
  *got = 0;
  if (phase == ReaderPhase::Created) return fail(NUVOK_ERROR_ORDER, "no archive is open");
  if (phase == ReaderPhase::Broken) return NUVOK_ERROR_DAMAGED;
  if (!filter && nextIndex > 0) return NUVOK_END;  // verified already
  if (!filter) return fail(NUVOK_ERROR_ORDER, "no entry to read: call nuvok_reader_next first");
  return guarded(*this, [&]() -> int {
    const int64_t size = entries[nextIndex - 1].size;
    while (*got < capacity && produced < size) {
      const int d = filter->decode();
      // Decoding stops here even when `*got` is above 0 already: the error is returned at once,
      // not on the following call.
      if (d < 0 || coder->truncated()) return finishEntry();
      data[(*got)++] = static_cast<unsigned char>(d);
      hasher.add(d & 255);
      ++produced;
    }
    if (*got > 0) return NUVOK_OK;
    return finishEntry();
  });
}

int nuvok_reader::skip() {
  unsigned char scratch[4096];
  size_t got = 0;
  int status;
  // Going through read() means that discarded bytes are hashed and checked like delivered ones.
  while ((status = read(scratch, sizeof scratch, &got)) == NUVOK_OK) {
  }
  return status;
}

// The current entry has given what it can: it is good when its bytes match
// the record and its coded data held no sign of damage.
int nuvok_reader::finishEntry() {
  const size_t index = nextIndex - 1;
  const std::string& name = entries[index].name;
  const FileIntegrity* expected =
      record.status == RecordStatus::Valid && index < record.files.size() ? &record.files[index] : nullptr;
  // The most direct cause is asked first: a filter failure or a truncated stream would usually
  // also show as missing bytes or a wrong hash, which say less.
  if (const char* reason = filter->failure()) return broken(NUVOK_ERROR_DAMAGED, name + ": " + reason);
  if (coder->truncated()) return broken(NUVOK_ERROR_DAMAGED, name + ": the archive is truncated");
  if (produced < entries[index].size) return broken(NUVOK_ERROR_DAMAGED, name + ": its coded data ends early");
  if (!matchesEntry(hasher, expected))
    return broken(NUVOK_ERROR_DAMAGED, name + ": its bytes do not match the archive's checksum");
  // The entry's own bytes can be right while the coder has not stopped where the next entry
  // begins. Decoding on from there would give garbage, so this ends the reading too.
  if (!filter->keptInStep()) return broken(NUVOK_ERROR_DAMAGED, name + ": the entries after it cannot be found");
  // Dropping the filter marks the entry as done: next() has nothing to skip, and read() returns
  // NUVOK_END.
  filter.reset();
  // Other entries are followed by more coded data, so the end of the stream can be judged only
  // after the last one.
  if (index + 1 == entries.size() && !coder->endedCleanly())
    return broken(NUVOK_ERROR_DAMAGED, name + ": " + kUncleanStreamEnd);
  // This calls fail() and not broken(): the phase stays Open, and next() can go on to the entries
  // that follow.
  if (expected && (expected->mode & kChangedWhileArchived))
    return fail(NUVOK_ERROR_CHANGED, name + ": it changed while it was being archived; its stored bytes are not the file");
  message.clear();
  return NUVOK_END;
}

extern "C" {

int nuvok_reader_create(nuvok_reader** reader) {
  if (!reader) return NUVOK_ERROR_PARAMETER;
  *reader = new (std::nothrow) nuvok_reader;
  return *reader ? NUVOK_OK : NUVOK_ERROR_MEMORY;
}

int nuvok_reader_set(nuvok_reader* reader, nuvok_parameter parameter, int64_t value) {
  if (!reader) return NUVOK_ERROR_PARAMETER;
  if (reader->phase != ReaderPhase::Created) return reader->fail(NUVOK_ERROR_ORDER, "parameters are set before opening");
  return reader->setShared(parameter, value);
}

int nuvok_reader_set_temp_directory(nuvok_reader* reader, const char* directory) {
  if (!reader) return NUVOK_ERROR_PARAMETER;
  if (reader->phase != ReaderPhase::Created) return reader->fail(NUVOK_ERROR_ORDER, "parameters are set before opening");
  reader->temporaryDirectory = directory ? directory : "";
  return NUVOK_OK;
}

int nuvok_reader_open(nuvok_reader* reader, nuvok_read_at_fn read, uint64_t size, void* opaque) {
  if (!reader) return NUVOK_ERROR_PARAMETER;
  // This refusal leaves the phase at Created, so the reader can still be opened with a proper
  // callback.
  if (!read) return reader->fail(NUVOK_ERROR_PARAMETER, "no read callback");
  if (reader->phase != ReaderPhase::Created || reader->stream)
    return reader->fail(NUVOK_ERROR_ORDER, "the reader has an archive already");
  reader->source.read = read;
  reader->source.opaque = opaque;
  reader->source.size = size;
  const int status = guarded(*reader, [&] { return reader->open(); });
  // A failed opening is final, since it may leave the stream made and the entries partly filled.
  if (status != NUVOK_OK) reader->phase = ReaderPhase::Broken;
  return status;
}

int nuvok_reader_open_fd(nuvok_reader* reader, int fd) {
  if (!reader) return NUVOK_ERROR_PARAMETER;
  // The size is where a seek to the end lands. A pipe cannot seek, gives -1 and is refused. The
  // descriptor's own offset is left at the end.
  const off_t end = fd >= 0 ? lseek(fd, 0, SEEK_END) : -1;
  if (end < 0) return reader->fail(NUVOK_ERROR_PARAMETER, "the descriptor is not a seekable file");
  return nuvok_reader_open(reader, readDescriptorAt, static_cast<uint64_t>(end),
                           reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

int nuvok_reader_level(const nuvok_reader* reader) {
  // A damaged entry does not remove the context, so the level, count and entries can still be
  // asked for after decoding has broken off.
  return reader && reader->phase != ReaderPhase::Created && reader->context ? reader->level : -1;
}

size_t nuvok_reader_entry_count(const nuvok_reader* reader) {
  return reader && reader->context ? reader->entries.size() : 0;
}

int nuvok_reader_has_record(const nuvok_reader* reader) {
  return reader && reader->context && reader->record.status == RecordStatus::Valid;
}

int nuvok_reader_entry(const nuvok_reader* reader, size_t index, nuvok_entry* entry) {
  if (!reader || !entry) return NUVOK_ERROR_PARAMETER;
  if (!reader->context) return NUVOK_ERROR_ORDER;
  if (index >= reader->entries.size()) return NUVOK_ERROR_PARAMETER;
  reader->describe(index, entry);
  return NUVOK_OK;
}

int nuvok_reader_next(nuvok_reader* reader, nuvok_entry* entry) {
  return reader ? reader->next(entry) : NUVOK_ERROR_PARAMETER;
}

int nuvok_reader_read(nuvok_reader* reader, void* data, size_t capacity, size_t* got) {
  if (!reader) return NUVOK_ERROR_PARAMETER;
  size_t ignored = 0;
  // read() writes through `got` without a test, so a null one is replaced by a local.
  if (!got) got = &ignored;
  if (!data && capacity > 0) return reader->fail(NUVOK_ERROR_PARAMETER, "no buffer");
  return reader->read(static_cast<unsigned char*>(data), capacity, got);
}

int nuvok_reader_skip(nuvok_reader* reader) { return reader ? reader->skip() : NUVOK_ERROR_PARAMETER; }

const char* nuvok_reader_message(const nuvok_reader* reader) { return reader ? reader->message.c_str() : ""; }

void nuvok_reader_free(nuvok_reader* reader) { delete reader; }

}  // extern "C"
