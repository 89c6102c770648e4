// Output files that appear whole or not at all: written under an
// unpredictable temporary name beside the target (created exclusively),
// synced and renamed over the target only when complete. A failed or
// interrupted export removes its temporary files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavo3::exporter {

// A buffered byte stream to an output file or to standard output.
class Output {
 public:
  // Standard output.
  Output();
  // A new temporary file beside `target`. Throws ExportError.
  explicit Output(const std::filesystem::path& target);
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
  int fd_ = 1;
  std::string buf_;
  std::filesystem::path target_, tmp_;
  bool committed_ = false;
};

// A folder of output files: an existing folder gets its files one by one at
// commit; a new one is written as a temporary folder beside it and renamed
// when complete.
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
  bool created_ = false, committed_ = false;
  std::vector<std::unique_ptr<Output>> files_;
};

// On SIGINT, SIGTERM or SIGHUP the temporary files and folders are removed
// before the program ends.
void removeTemporariesOnSignal();

}  // namespace tavo3::exporter
