/*
 * Turns bytes into a stream of frames and back, with the coding done on a pool of workers and the
 * reading, hashing and writing on the calling thread. The caller reads one block or payload into a
 * Job and submits it; a worker replaces its input with output; the caller takes jobs back oldest
 * first and writes them, which keeps the order whatever worker finishes first. Before reading
 * more, the caller waits until the pool has a free place, and this bounds memory. The end frame is
 * made, or checked, only after the pool is drained, because the counts and the hash are complete
 * only then.
 */
#include "frontend/stream_mode.h"

#include <cerrno>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/level_parameters.h"
#include "core/platform.h"
#include "archive/integrity_record.h"
#include "frontend/stream_format.h"
#include "include/nuvok.h"

namespace nuvok {

namespace {

using Bytes = std::vector<unsigned char>;

// One frame on its way through the workers.
struct Job {
  uint64_t number = 0;     // from 1
  uint64_t offset = 0;     // input offset of the frame (decoding)
  Bytes input;             // a block (coding) or a payload (decoding)
  uint64_t contentLength = 0;
  Bytes output;            // the frame (coding) or its verified bytes (decoding)
  int status = NUVOK_OK;
  std::string message;
  // Guarded by the pool's mutex. Until it is set, the other fields belong to the worker that took
  // the job; afterwards they belong to the calling thread, which may then read them without the
  // lock.
  bool done = false;
};

// Workers that take jobs in the order given; the calling thread takes the
// results back in the same order. At most `capacity` jobs exist at once.
// Every worker is joined when the pool goes away, on every way out.
class WorkerPool {
 public:
  WorkerPool(int threads, std::function<void(Job&)> work) : capacity_(static_cast<size_t>(threads)), work_(std::move(work)) {
    // Started in the body, not in the initializer list, because a worker uses the mutex,
    // conditions and queues at once and these must already be constructed.
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { runWorker(); });
  }
  ~WorkerPool() {
    {
      // Set under the lock, so that a worker that has just found nothing to do cannot miss the
      // change between its test and its sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // A worker inside a job finishes it before it sees `stopping_`, so leaving early waits for the
    // jobs being coded, but not for those still queued.
    for (std::thread& worker : workers_) worker.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Jobs that are done but not yet taken back count too, since they still hold their output. The
  // answer stays true after the lock is released because only the calling thread adds or removes
  // jobs.
  bool full() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size() >= capacity_;
  }
  bool empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.empty();
  }
  void submit(std::unique_ptr<Job> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
      // The plain pointer stays valid: the deque moves the owning pointers, not the jobs, and a
      // job is not taken back before its worker has marked it done.
      queued_.push_back(jobs_.back().get());
    }
    wake_.notify_one();
  }
  // The oldest job, once done (waits for it); null when there is none.
  std::unique_ptr<Job> takeOldest() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobs_.empty()) return nullptr;
    // Waits for the front job even when later ones are ready: if 2 and 3 finish before 1, they
    // stay here until 1 has been taken.
    finished_.wait(lock, [this] { return jobs_.front()->done; });
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
  }

 private:
  void runWorker() {
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        // Tested before the queue is looked at, so jobs still queued are dropped when the pool
        // stops.
        if (stopping_) return;
        job = queued_.front();
        queued_.pop_front();
      }
      // An exception leaving a thread would end the process. Running out of memory becomes the
      // job's status instead, and the job is still marked done, without which takeOldest() would
      // wait forever.
      try {
        work_(*job);
      } catch (const std::bad_alloc&) {
        job->status = NUVOK_ERROR_MEMORY;
        job->message = "out of memory";
        job->output = Bytes();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      finished_.notify_all();
    }
  }

  const size_t capacity_;
  std::function<void(Job&)> work_;
  std::mutex mutex_;
  std::condition_variable wake_;      // a job was queued, or the pool stops
  std::condition_variable finished_;  // a job is done
  std::deque<std::unique_ptr<Job>> jobs_;  // every job not yet taken back, oldest first
  std::deque<Job*> queued_;                // those no worker took yet
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Reads until `size` bytes or the end: the number read, or -1.
long readFully(ByteSource& source, void* data, size_t size) {
  // A pipe may give fewer bytes than asked for. Looping here makes the block boundaries depend on
  // the block size alone, not on how the input arrives.
  size_t got = 0;
  while (got < size) {
    const long n = source.read(static_cast<unsigned char*>(data) + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

// The writer's output callback. The exception is turned into -1 here so that it does not pass
// through the library that makes the call.
int appendBytes(void* opaque, const void* data, size_t size) {
  Bytes& out = *static_cast<Bytes*>(opaque);
  const auto* bytes = static_cast<const unsigned char*>(data);
  try {
    out.insert(out.end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// Codes one block into a whole data frame, with a writer of its own.
void compressJob(Job& job, const StreamSettings& settings) {
  nuvok_writer* writer = nullptr;
  // The frame's header goes in front once the payload's length is known.
  Bytes& frame = job.output;
  frame.assign(kDataFrameHeaderSize, 0);
  const std::string name = blockEntryName(job.number);
  const nuvok_entry entry{name.c_str(), job.input.size(), 0644, 0};
  int status = nuvok_writer_create(&writer, settings.level);
  if (status == NUVOK_OK &&
      (status = nuvok_writer_set(writer, NUVOK_PARAM_THREADS, 1)) == NUVOK_OK &&
      (status = nuvok_writer_set(writer, NUVOK_PARAM_MEMORY_LIMIT, settings.memoryLimit)) == NUVOK_OK &&
      (status = nuvok_writer_open(writer, appendBytes, &frame)) == NUVOK_OK &&
      (status = nuvok_writer_add_buffer(writer, &entry, job.input.data())) == NUVOK_OK)
    status = nuvok_writer_finish(writer);
  if (status != NUVOK_OK) job.message = writer ? nuvok_writer_message(writer) : nuvok_status_string(status);
  nuvok_writer_free(writer);
  job.status = status;
  const uint64_t length = job.input.size();
  // Swapping with an empty vector frees the memory at once, where clear() would keep the capacity
  // while the job waits to be written. The length is saved first, as the header needs it.
  Bytes().swap(job.input);
  if (status != NUVOK_OK) {
    Bytes().swap(frame);
    return;
  }
  // The writer appended behind the 29 reserved bytes, so a frame of 429 bytes has a payload of
  // 400. The header is copied over the zeros without moving the payload.
  const std::string header = encodeDataFrameHeader({frame.size() - kDataFrameHeaderSize, length});
  std::memcpy(frame.data(), header.data(), header.size());
}

// What readMemory() gets as its opaque pointer. It borrows the job's input, which therefore has to
// stay in place until the reader is freed.
struct MemoryArchive {
  const Bytes* bytes;
};

long readMemory(void* opaque, uint64_t offset, void* data, size_t size) {
  const Bytes& bytes = *static_cast<MemoryArchive*>(opaque)->bytes;
  if (offset >= bytes.size()) return 0;
  // Cuts a read that runs over the end; the test above keeps this subtraction from wrapping
  // around.
  if (size > bytes.size() - offset) size = static_cast<size_t>(bytes.size() - offset);
  std::memcpy(data, bytes.data() + offset, size);
  return static_cast<long>(size);
}

// Decodes one payload with a reader of its own; `output` holds the bytes
// only when they were verified.
void decompressJob(Job& job, const StreamSettings& settings) {
  nuvok_reader* reader = nullptr;
  MemoryArchive archive{&job.input};
  nuvok_entry entry{};
  int status = nuvok_reader_create(&reader);
  if (status == NUVOK_OK && (status = nuvok_reader_set(reader, NUVOK_PARAM_THREADS, 1)) == NUVOK_OK &&
      (status = nuvok_reader_set(reader, NUVOK_PARAM_MEMORY_LIMIT, settings.memoryLimit)) == NUVOK_OK &&
      (status = nuvok_reader_open(reader, readMemory, job.input.size(), &archive)) == NUVOK_OK) {
    // An archive without a record is refused even if it would decode, because its bytes could not
    // be verified before they are written.
    if (nuvok_reader_entry_count(reader) != 1 || !nuvok_reader_has_record(reader)) {
      status = NUVOK_ERROR_FORMAT;
      job.message = "the payload is not an archive of one entry with its integrity record";
    } else if ((status = nuvok_reader_next(reader, &entry)) == NUVOK_OK && entry.size != job.contentLength) {
      status = NUVOK_ERROR_DAMAGED;
      job.message = "the payload's entry is not as long as the frame says";
    } else if (status == NUVOK_OK) {
      job.output.resize(job.contentLength);
      size_t filled = 0;
      size_t got = 0;
      while ((status = nuvok_reader_read(reader, job.output.data() + filled, job.output.size() - filled, &got)) ==
             NUVOK_OK) {
        filled += got;
        if (filled == job.output.size() && got == 0) break;
      }
      // A full buffer is not enough: the reader must also report NUVOK_END. The loop's break
      // leaves NUVOK_OK, which means all bytes came but no end followed, and that counts as
      // damage.
      if (status == NUVOK_END && filled == job.output.size()) status = NUVOK_OK;
      else if (status == NUVOK_END || status == NUVOK_OK) status = NUVOK_ERROR_DAMAGED;
    }
  }
  if (status != NUVOK_OK && job.message.empty())
    job.message = reader && *nuvok_reader_message(reader) ? nuvok_reader_message(reader) : nuvok_status_string(status);
  nuvok_reader_free(reader);
  job.status = status;
  Bytes().swap(job.input);
  if (status != NUVOK_OK) Bytes().swap(job.output);
}

std::string frameWhere(uint64_t number, uint64_t offset) {
  return "frame " + std::to_string(number) + " at input offset " + std::to_string(offset);
}

// Works on a copy of the result, so the counts of frames and bytes so far are reported along with
// the error.
StreamResult bad(StreamResult result, const std::string& message) {
  result.status = StreamStatus::Bad;
  result.message = message;
  return result;
}

bool writeOut(ByteSink& sink, const Bytes& bytes, StreamResult& result) {
  if (bytes.empty()) return true;
  if (!sink.write(bytes.data(), bytes.size())) {
    result.status = StreamStatus::WriteFailed;
    // errno is saved at once, before another call can change it.
    result.error = errno;
    return false;
  }
  result.bytesOut += bytes.size();
  return true;
}

}  // namespace

// With 8 threads requested, 100 MB each and a limit of 350 MB, 350 / 100 gives 3 workers. A limit
// of 50 MB gives 0, raised to 1, so one worker may exceed the limit.
int streamThreadCount(int requested, uint64_t perThread, uint64_t limit) {
  int threads = requested > 0 ? requested : processorsAvailable();
  if (threads > 64) threads = 64;
  if (limit > 0 && perThread > 0 && static_cast<uint64_t>(threads) * perThread > limit)
    threads = static_cast<int>(limit / perThread);
  return threads < 1 ? 1 : threads;
}

StreamResult compressStream(ByteSource& source, ByteSink& sink, const StreamSettings& settings) {
  StreamResult result;
  const int64_t blockSize = settings.blockSize > 0 ? settings.blockSize : defaultBlockSize(settings.level);
  ContentHasher hasher;
  const uint64_t perThread = static_cast<uint64_t>(levelMemory(settings.level)) + 2 * static_cast<uint64_t>(blockSize);
  const int threads = streamThreadCount(settings.threads, perThread, static_cast<uint64_t>(settings.memoryLimit));
  WorkerPool pool(threads, [&settings](Job& job) { compressJob(job, settings); });
  // Takes back the oldest frame and writes it.
  const auto writeOldest = [&]() {
    std::unique_ptr<Job> job = pool.takeOldest();
    if (job->status != NUVOK_OK) {
      result = bad(result, "cannot compress block " + std::to_string(job->number) + ": " + job->message);
      return false;
    }
    if (!writeOut(sink, job->output, result)) return false;
    ++result.frames;
    return true;
  };
  for (uint64_t number = 1;; ++number) {
    // A place is freed before the next block is allocated, so the block being read counts towards
    // the thread limit as well.
    while (pool.full())
      if (!writeOldest()) return result;
    auto job = std::make_unique<Job>();
    job->number = number;
    job->input.resize(static_cast<size_t>(blockSize));
    const long got = readFully(source, job->input.data(), job->input.size());
    if (got < 0) {
      result.status = StreamStatus::ReadFailed;
      result.error = errno;
      return result;
    }
    // Reached for an empty input, or one that is an exact multiple of the block size: 131072 bytes
    // in blocks of 65536 make two frames, and the third read gives 0. No empty frame is written.
    if (got == 0) break;
    job->input.resize(static_cast<size_t>(got));
    // Hashed here, in input order and before submit(), since the worker frees the input when it is
    // done.
    hasher.add(job->input.data(), job->input.size());
    result.bytesIn += static_cast<uint64_t>(got);
    pool.submit(std::move(job));
    if (got < blockSize) break;
  }
  while (!pool.empty())
    if (!writeOldest()) return result;
  const std::string end =
      encodeEndFrame({result.frames, result.bytesIn, hasher.digest(), static_cast<uint64_t>(blockSize)});
  writeOut(sink, Bytes(end.begin(), end.end()), result);
  return result;
}

StreamResult decompressStream(ByteSource& source, ByteSink& sink, const StreamSettings& settings) {
  StreamResult result;
  uint64_t offset = 0;  // input offset of what is read next
  bool firstStream = true;
  size_t lastGot = 0;  // bytes the last readExactly gave
  // Reads exactly `size` bytes, or says why not: 1 read, 0 the end before
  // any byte, -1 the end inside, -2 a failure.
  const auto readExactly = [&](void* data, size_t size) {
    const long got = readFully(source, data, size);
    if (got < 0) return -2;
    lastGot = static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
    result.bytesIn += static_cast<uint64_t>(got);
    if (static_cast<size_t>(got) == size) return 1;
    return got == 0 ? 0 : -1;
  };
  for (;;) {
    // One stream: data frames, then the end frame.
    unsigned char frame[kEndFrameSize];
    // Each stream gets its own pool, made once the first payload has shown the level; until then
    // it is null.
    std::unique_ptr<WorkerPool> pool;
    ContentHasher hasher;
    uint64_t frames = 0;
    uint64_t firstLength = 0;
    int level = -1;
    const auto writeOldest = [&]() {
      std::unique_ptr<Job> job = pool->takeOldest();
      if (job->status != NUVOK_OK) {
        result = bad(result, frameWhere(job->number, job->offset) + ": " + job->message);
        return false;
      }
      hasher.add(job->output.data(), job->output.size());
      if (!writeOut(sink, job->output, result)) return false;
      ++result.frames;
      return true;
    };
    // The frames before a failure are verified and written first (or fail
    // themselves, which is then the error).
    const auto drain = [&]() {
      while (pool && !pool->empty())
        if (!writeOldest()) return false;
      return true;
    };
    const auto fail = [&](const std::string& message) { return drain() ? bad(result, message) : result; };
    // Unlike `fail`, this does not drain: frames still in the pool are not written.
    const auto readFailed = [&] {
      result.status = StreamStatus::ReadFailed;
      result.error = errno;
      return result;
    };
    for (;;) {
      const uint64_t frameOffset = offset;
      const uint64_t number = frames + 1;
      const std::string where = frameWhere(number, frameOffset);
      const int got = readExactly(frame, kFramePrefixSize);
      if (got == -2) return readFailed();
      if (got == 0 && frames == 0 && !firstStream) return result;  // the end, after a whole stream
      if (got == 0 && frameOffset == 0) return bad(result, "empty input: not a nuvok stream");
      // Tells a cut frame from garbage when fewer than 5 bytes are left after a stream: 0x89 'N'
      // 'V' matches as far as it goes and is an unexpected end, while "abc" is garbage.
      const size_t magicSeen = std::min(lastGot, sizeof kStreamMagic);
      const bool magicStart = std::memcmp(frame, kStreamMagic, magicSeen) == 0;
      if (got < 0 && frames == 0 && !firstStream && !magicStart)
        return fail("garbage after the end of a stream at input offset " + std::to_string(frameOffset));
      if (got <= 0)
        return fail("unexpected end of input (" + where + (got == 0 ? ": the stream has no end frame)" : ")"));
      if (!hasStreamMagic(frame, kFramePrefixSize) || (frame[4] != kDataFrameKind && frame[4] != kEndFrameKind)) {
        if (frameOffset == 0) return bad(result, "not a nuvok stream");
        return fail(frames == 0 && !firstStream
                        ? "garbage after the end of a stream at input offset " + std::to_string(frameOffset)
                        : "not a frame: " + where);
      }
      if (frame[4] == kEndFrameKind) {
        const std::string endWhere = "end frame at input offset " + std::to_string(frameOffset);
        const int rest = readExactly(frame + kFramePrefixSize, kEndFrameSize - kFramePrefixSize);
        if (rest == -2) return readFailed();
        if (rest <= 0) return fail("unexpected end of input (" + endWhere + ")");
        EndFrame end;
        if (const char* problem = decodeEndFrame(frame, end)) return fail(std::string(problem) + ": " + endWhere);
        // The hasher is fed as frames are written, so its count and digest cover the whole stream
        // only after this.
        if (!drain()) return result;
        if (end.frames != frames || end.bytes != hasher.count() || end.hash != hasher.digest())
          return bad(result, "the " + endWhere + " does not match the stream's " + std::to_string(frames) +
                                 " frames of " + std::to_string(hasher.count()) + " bytes");
        break;
      }
      const int rest = readExactly(frame + kFramePrefixSize, kDataFrameHeaderSize - kFramePrefixSize);
      if (rest == -2) return readFailed();
      if (rest <= 0) return fail("unexpected end of input (" + where + ")");
      DataFrameHeader header;
      if (const char* problem = decodeDataFrameHeader(frame, header)) return fail(std::string(problem) + ": " + where);
      if (firstLength == 0) firstLength = header.contentLength;
      // The number of workers is worked out from the first block's length, so a longer one later
      // would break the memory limit. Shorter ones, such as the last, are fine.
      if (header.contentLength > firstLength) return fail("block longer than the stream's first: " + where);
      // A frame is read only when a place is free for it.
      while (pool && pool->full())
        if (!writeOldest()) return result;
      // The payload grows as it arrives, so that a length past the end of
      // the input takes no more memory than the input has.
      auto job = std::make_unique<Job>();
      job->number = number;
      job->offset = frameOffset;
      job->contentLength = header.contentLength;
      // Steps of 4 MiB: if a header promises 1 GiB but 10 MiB follow, the buffer is sized 4, 8,
      // then 12 MiB before the short read ends the run.
      constexpr uint64_t kStep = uint64_t{1} << 22;
      while (job->input.size() < header.payloadLength) {
        const size_t before = job->input.size();
        const size_t step = static_cast<size_t>(std::min(kStep, header.payloadLength - before));
        job->input.resize(before + step);
        const int part = readExactly(job->input.data() + before, step);
        if (part == -2) return readFailed();
        if (part <= 0) return fail("unexpected end of input (" + where + ")");
      }
      const int frameLevel = payloadLevel(job->input.data(), job->input.size());
      if (frameLevel < 0) return fail(where + ": the payload is not a nuvok archive");
      if (level < 0) {
        // Workers for this stream: as many as the memory limit allows for
        // its level and blocks.
        level = frameLevel;
        const uint64_t perThread = static_cast<uint64_t>(levelMemory(level)) + 2 * firstLength;
        const int threads = streamThreadCount(settings.threads, perThread, static_cast<uint64_t>(settings.memoryLimit));
        pool = std::make_unique<WorkerPool>(threads, [&settings](Job& j) { decompressJob(j, settings); });
      } else if (frameLevel != level) {
        // The workers were counted for the memory of one level, so a stream may not change it
        // midway.
        return fail(where + ": level " + std::to_string(frameLevel) + " differs from the stream's level " +
                    std::to_string(level));
      }
      pool->submit(std::move(job));
      // Counts the frames submitted in this stream, for numbering and for the end frame check;
      // `result.frames` counts those written, over all streams.
      ++frames;
    }
    firstStream = false;
  }
}

}  // namespace nuvok
