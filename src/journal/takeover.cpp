// Each takeover line is its fixed part (number, time, record, booking, mark),
// then the pruefwert of the line before, then its own. The fixed parts are
// made and hashed on several cores, a window of chunks ahead; this thread
// finishes each line's hash in chain order from the saved hash state, which
// costs two blocks of SHA-256 a line, and a writer thread writes each chunk
// from its slot, which is then free to be made again.
#include "journal/takeover.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "journal/journal_entry.h"
#include "journal/journal_record.h"
#include "journal/sha256.h"
#include "storage/table.h"

namespace tavo3::journal {

namespace {

constexpr std::uint32_t kChunkRecords = 128;
// Made ahead of the writes, two for each worker: about 1 MB, the largest
// share of the takeover's own memory (more makes it no faster).
constexpr std::size_t kWindowChunks = 16;
constexpr std::size_t kMaxWorkers = 8;

constexpr std::string_view kPreviousKey = ",\"vorgaenger\":\"";
constexpr std::string_view kHashKey = "\",\"pruefwert\":\"";
constexpr std::string_view kLineEnd = "\"}\n";

// A JSON string as nlohmann-json writes it in toLine. Plain printable ASCII
// goes as it is; anything else (umlauts, quotes, control bytes) is left to
// nlohmann-json itself, so the escapes stay its own.
void appendString(std::string& out, std::string_view s) {
  const bool plain = std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  out += nlohmann::ordered_json(std::string(s))
             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void appendNumber(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

// One chunk of lines: their bytes with room for the two hashes, where each
// line's room begins, and each line's hash state after its fixed part.
struct Chunk {
  std::string bytes;
  std::vector<std::size_t> previousAt;
  std::vector<Sha256> fixedPart;
  bool ready = false;
};

void makeChunk(const Table& table, const BookingLayout& layout, std::uint32_t first,
               std::uint32_t last, std::uint64_t firstNumber, std::string_view zeitJson, Chunk& c) {
  c.bytes.clear();
  c.previousAt.clear();
  c.fixedPart.clear();
  const std::string blanks(Sha256::kHexLength, '0');
  for (std::uint32_t r = first; r <= last; ++r) {
    const std::size_t start = c.bytes.size();
    const std::string_view raw = table.recordBytes(r);
    const StoredBooking b = journalBooking(layout, raw, r);
    c.bytes += "{\"nr\":";
    appendNumber(c.bytes, firstNumber + (r - first));
    c.bytes += ",\"zeit\":";
    c.bytes += zeitJson;
    c.bytes += ",\"art\":\"uebernahme\",\"satz\":";
    appendNumber(c.bytes, r);
    c.bytes += ",\"vorher\":null,\"nachher\":{";
    for (int i = 0; i < kBookingFieldCount; ++i) {
      const auto f = static_cast<BookingField>(i);
      if (i) c.bytes += ',';
      c.bytes += '"';
      c.bytes += fieldName(f);
      c.bytes += "\":";
      appendString(c.bytes, storedText(b, f));
    }
    c.bytes += "},\"markiert\":";
    c.bytes += b.deleted ? "true" : "false";
    c.bytes += kPreviousKey;
    Sha256 h;
    h.update(std::string_view(c.bytes).substr(start));
    c.fixedPart.push_back(h);
    c.previousAt.push_back(c.bytes.size());
    c.bytes += blanks;
    c.bytes += kHashKey;
    c.bytes += blanks;
    c.bytes += kLineEnd;
  }
}

}  // namespace

void writeTakeovers(const Table& table, std::uint32_t from, const std::string& zeit,
                    ChainEnd& chain, const std::function<void(std::string_view)>& write) {
  const std::uint32_t count = table.recCount();
  if (from == 0 || from > count) return;
  const BookingLayout layout(table.fields());
  std::string zeitJson;
  appendString(zeitJson, zeit);
  const std::uint64_t firstNumber = chain.number + 1;
  const std::size_t chunks = (count - from) / kChunkRecords + 1;
  const std::size_t window = std::min(kWindowChunks, chunks);
  // Declared before the threads, so they outlive them on every way out.
  std::vector<Chunk> slots(window);

  std::mutex lock;
  // Each kind of thread waits on its own: a thread woken for nothing costs
  // more than a chunk's wait, thousands of times a takeover.
  std::condition_variable slotFree, made, chainedOn, allWritten;
  // Chunks handed to a worker, chained by this thread, written by the writer.
  std::size_t nextToMake = 0, chained = 0, written = 0;
  bool stop = false;
  std::exception_ptr failed;
  const auto wakeAll = [&] {
    slotFree.notify_all();
    made.notify_all();
    chainedOn.notify_all();
    allWritten.notify_all();
  };
  const auto fail = [&](std::exception_ptr e) {
    const std::lock_guard<std::mutex> hold(lock);
    if (!failed) failed = std::move(e);
    stop = true;
    wakeAll();
  };

  // A slot is made again only once its chunk before is written.
  const auto worker = [&] {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> hold(lock);
        slotFree.wait(
            hold, [&] { return stop || nextToMake >= chunks || nextToMake < written + window; });
        if (stop || nextToMake >= chunks) return;
        k = nextToMake++;
      }
      Chunk& c = slots[k % window];
      try {
        const std::uint32_t first = from + static_cast<std::uint32_t>(k * kChunkRecords);
        const std::uint32_t last =
            std::min<std::uint64_t>(count, std::uint64_t{first} + kChunkRecords - 1);
        makeChunk(table, layout, first, last, firstNumber + (first - from), zeitJson, c);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      const std::lock_guard<std::mutex> hold(lock);
      c.ready = true;
      made.notify_one();
    }
  };
  // The chained chunks to `write` in order, straight from their slots.
  const auto writer = [&] {
    for (std::size_t k = 0; k < chunks; ++k) {
      {
        std::unique_lock<std::mutex> hold(lock);
        chainedOn.wait(hold, [&] { return stop || chained > k; });
        if (stop) return;
      }
      try {
        write(slots[k % window].bytes);
      } catch (...) {
        fail(std::current_exception());
        return;
      }
      const std::lock_guard<std::mutex> hold(lock);
      ++written;
      slotFree.notify_one();
      if (written == chunks) allWritten.notify_one();
    }
  };

  {
    std::vector<std::jthread> threads;
    // Stops the threads before they are joined, on every way out.
    struct StopOnExit {
      std::mutex& lock;
      bool& stop;
      const std::function<void()> wake;
      ~StopOnExit() {
        const std::lock_guard<std::mutex> hold(lock);
        stop = true;
        wake();
      }
    };
    const std::size_t workers =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
    threads.emplace_back(writer);
    for (std::size_t t = 0; t < std::min(workers, chunks); ++t)
      threads.emplace_back(worker);
    StopOnExit stopping{lock, stop, wakeAll};

    std::string previous = chain.hash;
    for (std::size_t k = 0; k < chunks; ++k) {
      Chunk& c = slots[k % window];
      {
        std::unique_lock<std::mutex> hold(lock);
        made.wait(hold, [&] { return c.ready || failed; });
        if (failed) std::rethrow_exception(failed);
      }
      for (std::size_t i = 0; i < c.previousAt.size(); ++i) {
        char* room = c.bytes.data() + c.previousAt[i];
        previous.copy(room, Sha256::kHexLength);
        Sha256& h = c.fixedPart[i];
        h.update(std::string_view(room, Sha256::kHexLength));
        h.update("\"}");
        char* own = room + Sha256::kHexLength + kHashKey.size();
        h.finishHex(own);
        previous.assign(own, Sha256::kHexLength);
      }
      const std::lock_guard<std::mutex> hold(lock);
      c.ready = false;
      ++chained;
      chainedOn.notify_one();
    }
    {
      std::unique_lock<std::mutex> hold(lock);
      allWritten.wait(hold, [&] { return written == chunks || failed; });
      if (failed) std::rethrow_exception(failed);
    }
    chain.number = firstNumber + (count - from);
    chain.hash = previous;
  }
}

}  // namespace tavo3::journal
