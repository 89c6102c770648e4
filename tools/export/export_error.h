// The one way the exporter fails: a German sentence for the user. main
// writes it as the single line on standard error and ends with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace tavo3::exporter {

class ExportError : public std::runtime_error {
 public:
  explicit ExportError(const std::string& message) : std::runtime_error(message) {}
};

// Why a file operation failed (errno), in German: the C library's own texts
// are English in the locale the exporter runs in.
std::string systemReason(int err);

}  // namespace tavo3::exporter
