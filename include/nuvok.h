/*
 * nuvok.h: the nuvok compression library.
 *
 * nuvok packs files into archives with a context-mixing model and a binary
 * arithmetic coder; text is first rewritten by a dictionary word transform.
 * This header is the whole public interface, and its comments are its
 * manual. It is plain C: opaque objects, status codes, no C++ types.
 *
 * The archive
 *   An archive is a text header (the line "nuvok -L" with the level L, one
 *   "size TAB name" line per entry, the byte 26), the coded stream of all
 *   entries one after the other, and, unless it is bare, an integrity
 *   record: each entry's size, XXH3-64 hash, permission bits and
 *   modification time, and hashes of the header and the coded stream. The
 *   `nuvok` program reads and writes exactly these bytes; an archive made
 *   through this library is the same, byte for byte, as one the program
 *   makes of the same files at the same level.
 *
 *   Entries are coded in one sequence: an entry can only be decoded after
 *   every entry before it. Sizes are at most 2^31 - 1 bytes, and so is the
 *   sum of all sizes in one archive.
 *
 * Objects
 *   nuvok_writer makes one archive; nuvok_reader reads one. Each is created
 *   with its parameters, used, and freed. Every call returns a status (0 is
 *   NUVOK_OK, negative values are errors); after an error the object's
 *   message (nuvok_writer_message, nuvok_reader_message) says in plain
 *   words what went wrong. A call out of order (an entry after finishing, a
 *   second finish, reading before an archive is open) returns
 *   NUVOK_ERROR_ORDER and changes nothing.
 *
 * What the library never does
 *   It never prints, never exits, never installs signal handlers, never
 *   changes the working directory, the umask or any other process-wide
 *   state, and never writes a file the caller did not name (temporary
 *   files go to the directory set with NUVOK_PARAM_TEMP_DIRECTORY, opened
 *   already unlinked, or stay in memory). Threads it starts run only within
 *   a call on the object that started them, or while that object lives;
 *   freeing the object stops and joins them.
 *
 * Threads
 *   Separate objects may be used on separate threads at the same time. One
 *   object must not be used by two threads at once.
 *
 * Dictionaries
 *   The word transform uses the built-in dictionary carried inside the
 *   library. Archives that the `nuvok` program made with extra dictionary
 *   files beside it need those files, which the library does not look for:
 *   their entries fail with NUVOK_ERROR_DAMAGED and a message naming the
 *   dictionary.
 */
#ifndef NUVOK_H
#define NUVOK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NUVOK_BUILDING_LIBRARY) && defined(__GNUC__)
#define NUVOK_API __attribute__((visibility("default")))
#else
#define NUVOK_API
#endif

/* ---- version ------------------------------------------------------------ */

#define NUVOK_VERSION_MAJOR 0
#define NUVOK_VERSION_MINOR 1
#define NUVOK_VERSION_PATCH 0
/* MAJOR * 10000 + MINOR * 100 + PATCH */
#define NUVOK_VERSION_NUMBER (NUVOK_VERSION_MAJOR * 10000 + NUVOK_VERSION_MINOR * 100 + NUVOK_VERSION_PATCH)
#define NUVOK_VERSION_STRING "0.1.0"

/* The version of the library linked at run time, as NUVOK_VERSION_NUMBER
 * and NUVOK_VERSION_STRING give it. */
NUVOK_API unsigned nuvok_version_number(void);
NUVOK_API const char* nuvok_version_string(void);

/* ---- status codes ------------------------------------------------------- */

typedef enum nuvok_status {
  NUVOK_OK = 0,
  NUVOK_END = 1,                   /* no more entries, or an entry's bytes are all read and verified */
  NUVOK_ERROR_PARAMETER = -1,      /* an argument is invalid (null, out of range, unknown parameter) */
  NUVOK_ERROR_ORDER = -2,          /* a call out of order */
  NUVOK_ERROR_MEMORY = -3,         /* memory could not be had */
  NUVOK_ERROR_MEMORY_LIMIT = -4,   /* the level needs more memory than the limit allows; nothing allocated */
  NUVOK_ERROR_WRITE = -5,          /* the write callback or descriptor failed */
  NUVOK_ERROR_READ = -6,           /* a source failed, or gave fewer bytes than it should */
  NUVOK_ERROR_FORMAT = -7,         /* not an archive */
  NUVOK_ERROR_DAMAGED = -8,        /* damaged or cut short: a checksum or the coded data does not agree */
  NUVOK_ERROR_LIMIT = -9,          /* beyond what the format holds (a size, a total, a name) */
  NUVOK_ERROR_CHANGED = -10        /* an entry's source changed while it was being read */
} nuvok_status;

/* A short fixed text for a status, such as "damaged archive". Never null. */
NUVOK_API const char* nuvok_status_string(int status);

/* ---- parameters ---------------------------------------------------------- */

typedef enum nuvok_parameter {
  /* Writer: the level, 0 (store) to 9; 4 by default. Each level doubles the
   * memory of the one before it from level 4 on. */
  NUVOK_PARAM_LEVEL = 1,
  /* Writer and reader: the most threads to use, 1 to 64; 0 (the default)
   * lets the library choose. The archive is the same for every value. */
  NUVOK_PARAM_THREADS = 2,
  /* Writer and reader: the most memory, in bytes, that coding may need; 0
   * (the default) means no limit. A level that needs more is refused with
   * NUVOK_ERROR_MEMORY_LIMIT before anything is allocated. */
  NUVOK_PARAM_MEMORY_LIMIT = 3,
  /* Writer: nonzero writes a bare archive, without the integrity record. */
  NUVOK_PARAM_BARE = 4,
  /* Writer and reader: the bytes of scratch space (the word transform's
   * temporary streams) kept in memory before they go to a temporary file;
   * 64 MiB by default. */
  NUVOK_PARAM_SCRATCH_MEMORY = 5
} nuvok_parameter;

/* The memory in bytes that coding at `level` (0 to 9) needs on one thread,
 * as NUVOK_PARAM_MEMORY_LIMIT compares it; 0 for an invalid level. */
NUVOK_API uint64_t nuvok_level_memory(int level);

/* ---- callbacks ---------------------------------------------------------- */

/* Takes `size` bytes of archive. Returns 0 when all were taken, nonzero on
 * failure (the call that wrote then fails with NUVOK_ERROR_WRITE). */
typedef int (*nuvok_write_fn)(void* opaque, const void* data, size_t size);

/* Gives up to `size` bytes from `offset` into `data`. Returns the number of
 * bytes given (fewer only at the end of the source), or -1 on failure. */
typedef long (*nuvok_read_at_fn)(void* opaque, uint64_t offset, void* data, size_t size);

/* ---- entries ----------------------------------------------------------- */

typedef struct nuvok_entry {
  const char* name;   /* stored name: no LF, CR or byte 26, at most 500 bytes */
  uint64_t size;      /* bytes */
  uint32_t mode;      /* permission bits (the low 12 bits are kept) */
  int64_t mtime_ns;   /* modification time, nanoseconds since the epoch */
} nuvok_entry;

/* ---- writing ------------------------------------------------------------ */

typedef struct nuvok_writer nuvok_writer;

/* Creates a writer at `level` (0 to 9). */
NUVOK_API int nuvok_writer_create(nuvok_writer** writer, int level);
/* Sets a parameter; only before the first entry. */
NUVOK_API int nuvok_writer_set(nuvok_writer* writer, nuvok_parameter parameter, int64_t value);
/* The directory for temporary files (null: the system's, from TMPDIR). */
NUVOK_API int nuvok_writer_set_temp_directory(nuvok_writer* writer, const char* directory);
/* Where the archive goes: a callback, or a descriptor open for writing
 * (never closed by the library). Once, before finishing. */
NUVOK_API int nuvok_writer_open(nuvok_writer* writer, nuvok_write_fn write, void* opaque);
NUVOK_API int nuvok_writer_open_fd(nuvok_writer* writer, int fd);

/* Adds an entry whose bytes are `entry->size` bytes at `data`, which must
 * stay valid until nuvok_writer_finish returns. */
NUVOK_API int nuvok_writer_add_buffer(nuvok_writer* writer, const nuvok_entry* entry, const void* data);
/* Adds an entry whose bytes `read` gives from offset 0 to entry->size. The
 * library reads an entry more than once (to choose its transform, to code
 * it, to check the transform against it), until nuvok_writer_finish
 * returns. A source that gives fewer bytes than the size is stored padded
 * with 255 (the format's rule for a file that shrank), marked as changed in
 * the record, and finishing then returns NUVOK_ERROR_CHANGED after writing
 * a complete archive. */
NUVOK_API int nuvok_writer_add_source(nuvok_writer* writer, const nuvok_entry* entry, nuvok_read_at_fn read,
                                      void* opaque);
/* Codes every entry and writes the archive: the header, the coded stream,
 * the record. The entries are stored in the order the format gives them
 * (grouped by the transform chosen for each), not always the order of
 * adding. Once. */
NUVOK_API int nuvok_writer_finish(nuvok_writer* writer);
/* Bytes of archive written so far. */
NUVOK_API uint64_t nuvok_writer_bytes_written(const nuvok_writer* writer);
/* What went wrong in the last failed call, in plain words; "" when none. */
NUVOK_API const char* nuvok_writer_message(const nuvok_writer* writer);
/* Frees the writer (null is allowed), stopping any thread it runs. */
NUVOK_API void nuvok_writer_free(nuvok_writer* writer);

/* ---- reading ------------------------------------------------------------ */

typedef struct nuvok_reader nuvok_reader;

NUVOK_API int nuvok_reader_create(nuvok_reader** reader);
/* Sets a parameter (threads, memory limit, scratch memory); before opening. */
NUVOK_API int nuvok_reader_set(nuvok_reader* reader, nuvok_parameter parameter, int64_t value);
NUVOK_API int nuvok_reader_set_temp_directory(nuvok_reader* reader, const char* directory);
/* Opens an archive of `size` bytes that `read` gives, or the archive in a
 * descriptor open for reading (read with pread; never closed by the
 * library). Checks the header and the integrity record before anything is
 * decoded: NUVOK_ERROR_FORMAT for something that is not an archive,
 * NUVOK_ERROR_DAMAGED for a damaged header or record, and
 * NUVOK_ERROR_MEMORY_LIMIT when the archive's level needs more than the
 * limit. Once. */
NUVOK_API int nuvok_reader_open(nuvok_reader* reader, nuvok_read_at_fn read, uint64_t size, void* opaque);
NUVOK_API int nuvok_reader_open_fd(nuvok_reader* reader, int fd);

/* After opening: the level, the number of entries, and whether the archive
 * has an integrity record (without one an entry's bytes cannot be checked
 * against a hash: see nuvok_reader_read). */
NUVOK_API int nuvok_reader_level(const nuvok_reader* reader);
NUVOK_API size_t nuvok_reader_entry_count(const nuvok_reader* reader);
NUVOK_API int nuvok_reader_has_record(const nuvok_reader* reader);
/* Entry `index` as the header and the record give it, without decoding.
 * The name stays valid while the reader lives. Without a record mode and
 * time are 0. */
NUVOK_API int nuvok_reader_entry(const nuvok_reader* reader, size_t index, nuvok_entry* entry);

/* Moves to the next entry to be decoded (the first, after opening) and
 * describes it: NUVOK_OK, or NUVOK_END after the last. Moving on before an
 * entry's bytes were all read decodes and discards the rest. */
NUVOK_API int nuvok_reader_next(nuvok_reader* reader, nuvok_entry* entry);
/* Decodes up to `capacity` of the current entry's bytes into `data` and
 * sets `*got`. Returns NUVOK_OK while bytes come, and NUVOK_END (with *got
 * 0) once the entry is complete and its bytes matched the record's hash:
 * only then is the entry good. NUVOK_ERROR_CHANGED instead when the record
 * marks the entry as changed while it was being archived: its bytes are
 * what was stored, not the file (the entries after it are still good). NUVOK_ERROR_DAMAGED when they did not (or
 * its coded data could not be decoded); every entry after a damaged one
 * fails too, since it cannot be found. An archive without a record gives
 * NUVOK_END when the entry decoded without a sign of damage. */
NUVOK_API int nuvok_reader_read(nuvok_reader* reader, void* data, size_t capacity, size_t* got);
/* Decodes and discards the rest of the current entry, verifying it as
 * nuvok_reader_read does: NUVOK_END when it was good. */
NUVOK_API int nuvok_reader_skip(nuvok_reader* reader);
NUVOK_API const char* nuvok_reader_message(const nuvok_reader* reader);
NUVOK_API void nuvok_reader_free(nuvok_reader* reader);

/* ---- one-shot helpers --------------------------------------------------- */

/* Packs `size` bytes at `data` into a one-entry archive in memory (entry
 * `name`, mode 0644, time 0) at `level` with the default parameters. On
 * success `*archive` is a block from malloc, to be released with
 * nuvok_free, of `*archive_size` bytes. */
NUVOK_API int nuvok_pack(const void* data, size_t size, const char* name, int level, void** archive,
                         size_t* archive_size);
/* Unpacks a one-entry archive in memory: `*data` (from malloc, release with
 * nuvok_free) holds the entry's `*size` bytes, verified. `memory_limit` as
 * NUVOK_PARAM_MEMORY_LIMIT (0: none). An archive of another number of
 * entries is NUVOK_ERROR_FORMAT. */
NUVOK_API int nuvok_unpack(const void* archive, size_t archive_size, uint64_t memory_limit, void** data,
                           size_t* size);
/* Releases a block from nuvok_pack or nuvok_unpack (null is allowed). */
NUVOK_API void nuvok_free(void* block);

#ifdef __cplusplus
}
#endif

#endif /* NUVOK_H */
