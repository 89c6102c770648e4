// The measuring children below the program: the floors every figure is set
// against, and the index rebuild on its own.
//
// floor_reused: EA.DBF read once from the page cache into a buffer that was
//   allocated and touched before (its pages exist), so only the copy out of
//   the page cache is timed: the same kind of work at every size.
// floor_fresh: the same read into a new zero-filled buffer, as a start-up
//   that reads the whole file into a fresh vector pays it (page faults,
//   zeroing, copy).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench_common.h"
#include "books/booking_table.h"
#include "gen/headless.h"
#include "storage/file_io.h"
#include "storage/table.h"
#include "ui/terminal/console.h"

namespace tavo3::bench {
namespace {

// Reads the whole file at `fd` into `buf`; throws on a short read.
void readInto(int fd, char* buf, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buf + done, size - done, static_cast<off_t>(done));
    if (n <= 0) throw std::runtime_error("benchmark: cannot read EA.DBF");
    done += static_cast<std::size_t>(n);
  }
}

int floorReused() {
  const int fd = ::open("EA.DBF", O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("benchmark: cannot open EA.DBF");
  struct stat sb {};
  ::fstat(fd, &sb);
  const auto size = static_cast<std::size_t>(sb.st_size);
  std::unique_ptr<char[]> buf(new char[size]);
  readInto(fd, buf.get(), size);  // pages of the buffer and of the cache exist now
  const double w = wallMs(), c = cpuMs();
  readInto(fd, buf.get(), size);
  emit(Timing{"floor_reused", wallMs() - w, cpuMs() - c, peakKiB()});
  ::close(fd);
  return 0;
}

int floorFresh() {
  const double w = wallMs(), c = cpuMs();
  io::Status st;
  auto f = io::realFileSystem().open("EA.DBF", io::OpenMode::Read, st);
  std::vector<char> bytes;
  if (!f || !f->readAll(bytes).ok()) throw std::runtime_error("benchmark: cannot read EA.DBF");
  emit(Timing{"floor_fresh", wallMs() - w, cpuMs() - c, peakKiB()});
  return 0;
}

// buildIndex on the open table: keys sorted, the file written and synced.
int indexRebuild() {
  TimingTerminal term{benchToday()};
  Console con{term, term};
  gen::ThrowingHandlers handlers{"benchmark: "};
  con.setHandlers(handlers);
  BookingTable t(con.environment());
  if (!t.open("EA.DBF")) throw std::runtime_error("benchmark: cannot open EA.DBF");
  const double w = wallMs(), c = cpuMs();
  t.buildIndex("REBUILD.NTX");
  emit(Timing{"index_rebuild", wallMs() - w, cpuMs() - c, peakKiB()});
  return 0;
}

}  // namespace

int runTableChild(const std::string& scenario, const std::vector<std::string>&) {
  if (scenario == "floor_reused") return floorReused();
  if (scenario == "floor_fresh") return floorFresh();
  if (scenario == "index_rebuild") return indexRebuild();
  return -1;
}

}  // namespace tavo3::bench
