// The writer: entries are gathered, then finishing codes them as the
// program does, into the caller's sink.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "archive/archive_container.h"
#include "archive/coding_context.h"
#include "archive/file_coding.h"
#include "archive/integrity_record.h"
#include "include/nuvok.h"
#include "lib/callback_stream.h"
#include "lib/library_object.h"

using namespace nuvok;

namespace {

// Gathers descriptions of entries, then codes them into the caller's sink within one call of
// finish(). addEntry() checks names and sizes; code() opens each source twice, once to find its
// place in the order and once to code it. The header goes out first, then the coded stream, hashed
// as it passes through `target`, and then, unless the archive is bare, the record with both
// hashes. One context and one coder serve the whole stream, so the entries are coded in exactly
// the order in which the header lists them. Parameters come before the first entry, an output
// before finishing, and finishing works once.
enum class WriterPhase { Adding, Finished, Failed };

// An entry waiting to be coded. Its bytes stay with the caller and are fetched through `source`
// when the archive is finished.
struct WriterEntry {
  std::string name;
  uint64_t size;
  uint32_t mode;
  int64_t mtimeNs;
  ReadSource source;
  MemoryBlock block{};  // the bytes of an entry given as a buffer
};

// The write callback used for descriptors. write() may take only part of the data, so the loop
// goes on with the rest: if 60 of 100 bytes are taken, the next turn offers the other 40.
int writeDescriptor(void* fd, const void* data, size_t size) {
  const int descriptor = static_cast<int>(reinterpret_cast<intptr_t>(fd));
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(descriptor, bytes, size);
    // A signal that arrived before anything was written is no failure. A result of 0 is treated as
    // one, since trying again might never end.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Closes a stream when it goes out of scope.
struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

}  // namespace

struct nuvok_writer : LibraryObject {
  int level = 4;
  bool bare = false;
  WriterPhase phase = WriterPhase::Adding;
  WriteTarget target;
  bool opened = false;
  std::vector<std::unique_ptr<WriterEntry>> entries;
  uint64_t entryBytes = 0;  // the sizes of the entries added

  int addEntry(const nuvok_entry* entry, std::unique_ptr<WriterEntry> added);
  int finish();
  int code(CodingContext& context, std::FILE* out);
};

// The checks come before the first change, so a refused entry leaves the list and its total as
// they were.
int nuvok_writer::addEntry(const nuvok_entry* entry, std::unique_ptr<WriterEntry> added) {
  if (phase != WriterPhase::Adding) return fail(NUVOK_ERROR_ORDER, "the archive is finished: no entry can be added");
  if (!entry || !entry->name) return fail(NUVOK_ERROR_PARAMETER, "an entry needs a name");
  if (const char* why = unstorableNameReason(entry->name, static_cast<int64_t>(entry->size)))
    return fail(NUVOK_ERROR_LIMIT, std::string(entry->name) + ": " + why);
  const uint64_t limit = static_cast<uint64_t>(kMaxTotalSize);
  // Comparing with what is left, not with a sum, avoids a wrap in 64 bits. `entryBytes` never
  // exceeds the limit, so the subtraction cannot go below 0. Were the limit 100 with 70 added, 30
  // more would pass and 31 would be refused.
  if (entry->size > limit || entry->size > limit - entryBytes)
    return fail(NUVOK_ERROR_LIMIT, "sizes must total less than 2 gigabytes");
  entryBytes += entry->size;
  added->name = entry->name;
  added->size = entry->size;
  added->mode = entry->mode;
  added->mtimeNs = entry->mtime_ns;
  added->source.size = entry->size;
  entries.push_back(std::move(added));
  message.clear();
  return NUVOK_OK;
}

int nuvok_writer::finish() {
  if (phase != WriterPhase::Adding) return fail(NUVOK_ERROR_ORDER, "the archive is finished already");
  if (!opened) return fail(NUVOK_ERROR_ORDER, "the writer has no output: open it first");
  // Set ahead of the work, so that every early return leaves a writer that cannot be finished
  // again: part of an archive may have gone to the sink by then.
  phase = WriterPhase::Failed;
  if (const int status = checkMemory(level)) return status;
  Stream out(openWriteStream(target));
  if (!out) return fail(NUVOK_ERROR_MEMORY, "cannot make the output stream");
  // Declared after `out` and so destroyed before it, because the coder inside writes to that
  // stream.
  auto context = std::make_unique<CodingContext>();
  configure(*context);
  int status = guarded(*this, [&] { return code(*context, out.get()); });
  if (status == NUVOK_OK || status == NUVOK_ERROR_CHANGED) {
    // Bytes may still wait in the stream's buffer, so a failing sink can show only at this flush.
    // NUVOK_ERROR_CHANGED is let in as well, since the archive is complete then; a write failure
    // replaces it.
    if (std::fflush(out.get()) != 0 || target.failed) status = fail(NUVOK_ERROR_WRITE, "the archive could not be written");
  }
  if (status == NUVOK_OK || status == NUVOK_ERROR_CHANGED) phase = WriterPhase::Finished;
  return status;
}

int nuvok_writer::code(CodingContext& context, std::FILE* out) {
  // The order of the header: by each entry's order key, ties in the order
  // of adding.
  std::multimap<int, WriterEntry*> order;
  for (const auto& entry : entries) {
    entry->source.position = 0;
    Stream input(openReadStream(entry->source));
    if (!input) return fail(NUVOK_ERROR_MEMORY, "cannot make an input stream");
    // No coder is passed in this first pass, so nothing is coded; orderKey() works from what the
    // call leaves in context.filters.
    createFilterFor(context.filters, input.get(), nullptr);
    order.emplace(orderKey(context.filters), entry.get());
  }
  // One digit is enough for levels 0 to 9, and the reader takes the last character of this line as
  // the level.
  std::string header = std::string(kProgramName) + " -" + static_cast<char>('0' + level) + "\r\n";
  int64_t total = 0;
  for (const auto& [key, entry] : order) {
    header += std::to_string(entry->size) + "\t" + entry->name + "\r\n";
    total += static_cast<int64_t>(entry->size);
  }
  header += '\x1a';
  ContentHasher headerHasher;
  headerHasher.add(header.data(), header.size());
  // The flush has to come before hashing is turned on. Header bytes still in the buffer would
  // otherwise reach the target later and be counted in the hash of the coded stream.
  if (std::fwrite(header.data(), 1, header.size(), out) != header.size() || std::fflush(out) != 0)
    return fail(NUVOK_ERROR_WRITE, "the archive could not be written");

  ContentHasher streamHasher;
  target.hashing = &streamHasher;
  // The hasher is gone when this returns, however it returns.
  struct StopHashing {
    WriteTarget& target;
    // `target` outlives this function, and finish() may still flush `out` or close it afterwards;
    // a pointer left here would then lead to a hasher that no longer exists.
    ~StopHashing() { target.hashing = nullptr; }
  } stopHashing{target};
  context.engine.memory.largePagesWanted = total >= kLargePageInput;
  // A second thread is kept before the tables are made.
  const bool secondThread = usesSecondThread(BitCoder::Compress, level, total, threads, processorsAvailable());
  context.engine.setThreads(threads, secondThread);
  BitCoder& coder = context.openCoder(level, BitCoder::Compress, out);
  if (secondThread) context.model()->startPipeline();

  std::vector<FileIntegrity> stored;
  bool changed = false;
  for (const auto& [key, entry] : order) {
    // The first pass moved the position and may have marked the source as short. Both are reset,
    // so that only the reading done for coding decides whether the entry changed.
    entry->source.position = 0;
    entry->source.short_ = false;
    Stream input(openReadStream(entry->source));
    if (!input) return fail(NUVOK_ERROR_MEMORY, "cannot make an input stream");
    // nuvok_reader::next clears the type at the same point; the two sides have to begin an entry
    // in the same state.
    context.filters.filterType = 0;
    const std::unique_ptr<FileFilter> filter(createFilterFor(context.filters, input.get(), &coder));
    const StoredFile file = compressFile(coder, *filter, input.get(), static_cast<int>(entry->size));
    coder.drain();
    if (entry->source.failed) {
      // Leaving here skips coder.flush() below, so the model's pipeline is stopped explicitly
      // before the error is returned.
      if (MainContextModel* model = context.model()) model->stopPipeline();
      return fail(NUVOK_ERROR_READ, entry->name + ": its source failed");
    }
    const bool entryChanged = file.lengthChanged || entry->source.short_;
    if (entryChanged) {
      changed = true;
      // The message is set without fail() because coding goes on. When several entries changed,
      // the last one is named.
      message = entry->name + ": its source gave fewer or more bytes than its size; stored padded with 255";
    }
    // A changed entry is marked in the record: readers never call it good.
    stored.push_back({entry->size, file.hash, (entry->mode & 07777) | (entryChanged ? kChangedWhileArchived : 0),
                      entry->mtimeNs});
    // Asked after each entry, so that a sink that has failed does not cost the coding of all the
    // entries still to come.
    if (target.failed) {
      if (MainContextModel* model = context.model()) model->stopPipeline();
      return fail(NUVOK_ERROR_WRITE, "the archive could not be written");
    }
  }
  coder.flush();
  // The order matters: the coder's last bytes must pass through the target while it still hashes,
  // and hashing must stop before the record is written, whose bytes are no part of the coded
  // stream.
  if (std::fflush(out) != 0) return fail(NUVOK_ERROR_WRITE, "the archive could not be written");
  target.hashing = nullptr;
  if (!bare) {
    const std::string record = encodeIntegrityRecord(stored, headerHasher.digest(), streamHasher.digest());
    if (std::fwrite(record.data(), 1, record.size(), out) != record.size())
      return fail(NUVOK_ERROR_WRITE, "the archive could not be written");
  }
  // The message naming the changed entry is kept for the caller; only full success clears it.
  if (changed) return NUVOK_ERROR_CHANGED;
  message.clear();
  return NUVOK_OK;
}

extern "C" {

int nuvok_writer_create(nuvok_writer** writer, int level) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  *writer = nullptr;
  // `*writer` is null by now, so a caller that gets an error from here on holds no stray pointer
  // and may still pass it to nuvok_writer_free.
  if (level < 0 || level > 9) return NUVOK_ERROR_PARAMETER;
  nuvok_writer* made = new (std::nothrow) nuvok_writer;
  if (!made) return NUVOK_ERROR_MEMORY;
  made->level = level;
  *writer = made;
  return NUVOK_OK;
}

int nuvok_writer_set(nuvok_writer* writer, nuvok_parameter parameter, int64_t value) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  if (writer->phase != WriterPhase::Adding || !writer->entries.empty())
    return writer->fail(NUVOK_ERROR_ORDER, "parameters are set before the first entry");
  switch (parameter) {
    case NUVOK_PARAM_LEVEL:
      if (value < 0 || value > 9) return writer->fail(NUVOK_ERROR_PARAMETER, "the level must be 0 to 9");
      writer->level = static_cast<int>(value);
      return NUVOK_OK;
    case NUVOK_PARAM_BARE:
      writer->bare = value != 0;
      return NUVOK_OK;
    default:
      return writer->setShared(parameter, value);
  }
}

int nuvok_writer_set_temp_directory(nuvok_writer* writer, const char* directory) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  // Unlike nuvok_writer_set, this is still allowed after entries were added.
  if (writer->phase != WriterPhase::Adding) return writer->fail(NUVOK_ERROR_ORDER, "the archive is finished already");
  writer->temporaryDirectory = directory ? directory : "";
  return NUVOK_OK;
}

int nuvok_writer_open(nuvok_writer* writer, nuvok_write_fn write, void* opaque) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  if (!write) return writer->fail(NUVOK_ERROR_PARAMETER, "no write callback");
  if (writer->opened || writer->phase != WriterPhase::Adding)
    return writer->fail(NUVOK_ERROR_ORDER, "the writer has an output already");
  writer->target.write = write;
  writer->target.opaque = opaque;
  writer->opened = true;
  return NUVOK_OK;
}

int nuvok_writer_open_fd(nuvok_writer* writer, int fd) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  if (fd < 0) return writer->fail(NUVOK_ERROR_PARAMETER, "not a descriptor");
  // The descriptor travels inside the pointer value itself, and writeDescriptor casts it back;
  // there is nothing to allocate or free.
  return nuvok_writer_open(writer, writeDescriptor, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
}

int nuvok_writer_add_buffer(nuvok_writer* writer, const nuvok_entry* entry, const void* data) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  // A null entry passes this test and is refused by addEntry(), which also sets the message.
  if (entry && entry->size > 0 && !data) return writer->fail(NUVOK_ERROR_PARAMETER, "no bytes for the entry");
  auto added = std::make_unique<WriterEntry>();
  added->block = {static_cast<const unsigned char*>(data), entry ? static_cast<size_t>(entry->size) : 0};
  added->source.read = readMemoryAt;
  // Points into the same WriterEntry. Moving the unique_ptr, or growing the vector that holds it,
  // does not move the object, so the pointer stays good.
  added->source.opaque = &added->block;
  return writer->addEntry(entry, std::move(added));
}

int nuvok_writer_add_source(nuvok_writer* writer, const nuvok_entry* entry, nuvok_read_at_fn read, void* opaque) {
  if (!writer) return NUVOK_ERROR_PARAMETER;
  if (!read) return writer->fail(NUVOK_ERROR_PARAMETER, "no read callback");
  auto added = std::make_unique<WriterEntry>();
  added->source.read = read;
  added->source.opaque = opaque;
  return writer->addEntry(entry, std::move(added));
}

int nuvok_writer_finish(nuvok_writer* writer) { return writer ? writer->finish() : NUVOK_ERROR_PARAMETER; }

uint64_t nuvok_writer_bytes_written(const nuvok_writer* writer) { return writer ? writer->target.written : 0; }

const char* nuvok_writer_message(const nuvok_writer* writer) { return writer ? writer->message.c_str() : ""; }

void nuvok_writer_free(nuvok_writer* writer) { delete writer; }

}  // extern "C"
