/*
 * two_buffers.c: write an archive of two buffers with nuvok_writer, list it,
 * and read one entry back with nuvok_reader, all in memory.
 *
 *   cc two_buffers.c $(pkg-config --cflags --libs nuvok) -o two_buffers
 *   cc two_buffers.c $(pkg-config --static --cflags --libs nuvok) -o two_buffers
 *
 * Prints the archive's entries and whether the entry read back is the
 * buffer it was made from; the exit status is 0 only when it is.
 */
#include <nuvok.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The archive, grown by the writer's callback. */
struct memory {
  unsigned char* bytes;
  size_t size;
  size_t capacity;
};

static int append(void* opaque, const void* data, size_t size) {
  struct memory* m = opaque;
  if (m->size + size > m->capacity) {
    size_t capacity = m->capacity ? m->capacity * 2 : 65536;
    while (capacity < m->size + size) capacity *= 2;
    unsigned char* grown = realloc(m->bytes, capacity);
    if (!grown) return -1;
    m->bytes = grown;
    m->capacity = capacity;
  }
  memcpy(m->bytes + m->size, data, size);
  m->size += size;
  return 0;
}

static long read_at(void* opaque, uint64_t offset, void* data, size_t size) {
  const struct memory* m = opaque;
  if (offset >= m->size) return 0;
  if (size > m->size - offset) size = (size_t)(m->size - offset);
  memcpy(data, m->bytes + offset, size);
  return (long)size;
}

static int failed(const char* what, int status, const char* message) {
  fprintf(stderr, "two_buffers: %s: %s (%s)\n", what, nuvok_status_string(status), message);
  return 1;
}

int main(void) {
  static const char text[] =
      "The quick brown fox jumps over the lazy dog. The dog sleeps; the fox runs on.\n";
  static unsigned char table[4096];
  for (size_t i = 0; i < sizeof table; ++i) table[i] = (unsigned char)(i * i >> 3);

  const nuvok_entry entries[2] = {
      {"notes/fox.txt", sizeof text - 1, 0644, 0},
      {"table.bin", sizeof table, 0600, 1700000000LL * 1000000000LL},
  };
  const void* buffers[2] = {text, table};

  /* Write. */
  struct memory archive = {NULL, 0, 0};
  nuvok_writer* writer = NULL;
  int status = nuvok_writer_create(&writer, 4);
  if (status != NUVOK_OK) return failed("create a writer", status, "");
  status = nuvok_writer_set(writer, NUVOK_PARAM_THREADS, 1);
  if (status == NUVOK_OK) status = nuvok_writer_open(writer, append, &archive);
  for (int i = 0; i < 2 && status == NUVOK_OK; ++i) status = nuvok_writer_add_buffer(writer, &entries[i], buffers[i]);
  if (status == NUVOK_OK) status = nuvok_writer_finish(writer);
  if (status != NUVOK_OK) return failed("write the archive", status, nuvok_writer_message(writer));
  nuvok_writer_free(writer);
  printf("nuvok %s: archive of %zu bytes\n", nuvok_version_string(), archive.size);

  /* List. */
  nuvok_reader* reader = NULL;
  status = nuvok_reader_create(&reader);
  if (status != NUVOK_OK) return failed("create a reader", status, "");
  status = nuvok_reader_open(reader, read_at, archive.size, &archive);
  if (status != NUVOK_OK) return failed("open the archive", status, nuvok_reader_message(reader));
  printf("level %d, %zu entries\n", nuvok_reader_level(reader), nuvok_reader_entry_count(reader));
  for (size_t i = 0; i < nuvok_reader_entry_count(reader); ++i) {
    nuvok_entry e;
    status = nuvok_reader_entry(reader, i, &e);
    if (status != NUVOK_OK) return failed("list the archive", status, nuvok_reader_message(reader));
    printf("%04o %12lld %8llu %s\n", (unsigned)e.mode, (long long)(e.mtime_ns / 1000000000),
           (unsigned long long)e.size, e.name);
  }

  /* Read the text back: entries are decoded in their stored order, so the
   * ones before it are skipped (each still verified). */
  static unsigned char got_text[sizeof text];
  size_t total = 0;
  nuvok_entry e;
  while ((status = nuvok_reader_next(reader, &e)) == NUVOK_OK && strcmp(e.name, entries[0].name) != 0) {
    status = nuvok_reader_skip(reader);
    if (status != NUVOK_END) return failed("skip an entry", status, nuvok_reader_message(reader));
  }
  if (status != NUVOK_OK) return failed("find notes/fox.txt", status, nuvok_reader_message(reader));
  for (;;) {
    size_t got = 0;
    status = nuvok_reader_read(reader, got_text + total, sizeof got_text - total, &got);
    total += got;
    if (status != NUVOK_OK) break;
  }
  if (status != NUVOK_END) return failed("read notes/fox.txt", status, nuvok_reader_message(reader));
  nuvok_reader_free(reader);
  free(archive.bytes);

  const int same = total == sizeof text - 1 && memcmp(got_text, text, total) == 0;
  printf("%s: %zu bytes read back, %s\n", entries[0].name, total, same ? "identical" : "DIFFERENT");
  return same ? 0 : 1;
}
