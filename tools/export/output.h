// Output files that appear whole or not at all: written under an
// unpredictable temporary name beside the target (created exclusively),
// synced and renamed over the target only when complete. A failed or
// interrupted export removes its temporary files; what a killed one left is
// removed by the next export to the same target.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavo3::io {
class File;
}

namespace tavo3::exporter {

// New output files get the permission bits and group of this file (the
// books' EA.DBF), so an export is as private as the books; an existing
// target keeps its own.
void setAccessModel(const std::filesystem::path& model);

// A buffered byte stream to an output file or to standard output.
class Output {
 public:
  // Standard output.
  Output();
  // A new temporary file beside `target` (a link is followed to the file it
  // names). New, it gets the access of `model`, else of the access model.
  // Throws ExportError.
  explicit Output(const std::filesystem::path& target, const std::filesystem::path& model = {});
  ~Output();  // removes the temporary file unless committed
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Bytes collect in `buffer()`; flush() writes them when it holds enough.
  std::string& buffer() { return buf_; }
  void write(std::string_view s) { buf_ += s; }
  void flush(bool force = false);
  // Writes the rest, syncs and renames the file to its target.
  void commit();
  // The two halves of commit: everything on the disk; then the rename.
  void finish();
  void publish();

  const std::filesystem::path& temporaryPath() const { return tmp_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  std::unique_ptr<io::File> file_;  // the temporary; none for standard output
  std::uint64_t written_ = 0;
  std::string buf_;
  std::filesystem::path target_, tmp_;
  bool committed_ = false;
};

// A folder of output files, built whole as a new folder beside the target
// and then put in its place: an existing folder (an earlier export) is
// swapped out in one step and removed, so a kill at any point leaves the old
// export or the new one, never a mix. A folder holding anything but files
// of this export is refused and left alone.
class OutputFolder {
 public:
  explicit OutputFolder(const std::filesystem::path& dir);
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  Output& file(const std::string& name);
  void commit();

 private:
  std::filesystem::path dir_, work_;
  int workLock_ = -1;
  bool existed_ = false, committed_ = false;
  std::vector<std::unique_ptr<Output>> files_;
};

// On SIGINT, SIGTERM or SIGHUP the temporary files and folders are removed
// before the program ends.
void removeTemporariesOnSignal();

}  // namespace tavo3::exporter
