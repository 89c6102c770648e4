// Headless Chromium, pdftotext, pdfinfo and xmllint as child processes with
// their output in files; each browser run gets its own empty profile.
#include "support/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace tavo3::test {

namespace {

// A file that cannot be opened reads as an empty string, so a child that ended before creating its
// output files simply shows no text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string browserProgram() {
  // A variable that is set and not empty decides alone: when it names nothing executable the
  // answer is "", and PATH is not searched, so a wrong setting is not hidden by an installed
  // browser.
  if (const char* set = std::getenv("TAVO3_CHROMIUM"); set && *set)
    return ::access(set, X_OK) == 0 ? set : "";
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // A shell takes an empty PATH entry as the current directory; here it is skipped, so a
    // "chromium" lying there is not picked up.
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "chromium";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

struct Finished {
  int status = -1;  // exit code, or -1 when killed or not started
  std::string out, err;
};

// Runs argv with stdout and stderr in files, in its own process group so a
// browser that hangs is ended with all its helpers.
Finished runChild(const std::vector<std::string>& argv, const fs::path& scratch,
                  const fs::path& home = {},
                  std::chrono::seconds limit = std::chrono::seconds(90)) {
  const fs::path outFile = scratch / "child.out", errFile = scratch / "child.err";
  // Parent and child both call setpgid, because either may run first after the fork and the later
  // kill(-pid) needs the group to exist. Whichever call comes second changes nothing, so neither
  // result is checked.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setpgid(0, 0);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nul = ::open("/dev/null", O_RDONLY);
    // Setup failures end as 126 and a failed exec as 127, which the parent sees as ordinary exit
    // codes. _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be written twice.
    if (out < 0 || err < 0 || nul < 0) ::_exit(126);
    ::dup2(nul, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!home.empty()) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
      ::setenv("XDG_CACHE_HOME", home.c_str(), 1);
    }
    // execvp wants a null-terminated array of non-const pointers; these point into argv's strings,
    // which stay alive in the child's own copy of memory.
    std::vector<char*> args;
    for (const auto& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  Finished f;
  // waitpid has no timeout, so the child is polled every 20 ms against a monotonic clock that
  // changes of the system time do not move.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    // On timeout the whole group is killed and the child reaped, so no zombie stays. The status
    // keeps its initial -1, which callers treat as failure, and the error text starts with the
    // limit that ran out.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      f.out = slurp(outFile);
      f.err = "nach " + std::to_string(limit.count()) + " s abgebrochen\n" + slurp(errFile);
      return f;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The browser's helpers may outlive it for a moment; none may stay.
  ::kill(-pid, SIGKILL);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.out = slurp(outFile);
  f.err = slurp(errFile);
  return f;
}

// The end of a child's complaint: enough to see why, not the browser's noise.
std::string lastLines(const std::string& text) {
  constexpr size_t kKeep = 800;
  // Cuts by bytes: a text of 1000 keeps those from offset 200 on. The leading newline sets it off
  // from the message it is appended to.
  return "\n" + (text.size() <= kKeep ? text : text.substr(text.size() - kKeep));
}

// One headless run with one action; its profile and home are new and empty.
Finished browse(const std::string& program, const std::string& action, const fs::path& html,
                const fs::path& scratch, const std::vector<std::string>& extra = {}) {
  // Names the profile after the action without its dashes and value: "--print-to-pdf=x.pdf" has
  // '=' at 14 and gives "profile-print-to-pdf". Without '=' the count becomes huge and substr
  // takes the rest, so "--dump-dom" gives "profile-dump-dom".
  const fs::path profile = scratch / ("profile-" + action.substr(2, action.find('=') - 2));
  fs::remove_all(profile);
  fs::create_directories(profile);
  std::vector<std::string> argv = {program,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile.string()};
  // The browser's sandbox refuses to start as root; elsewhere it stays on.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(action);
  argv.push_back("file://" + fs::absolute(html).lexically_normal().string());
  Finished f = runChild(argv, scratch, profile);
  // Removed before the status is looked at, so a failed run leaves no profile behind either.
  fs::remove_all(profile);
  if (f.status != 0)
    throw std::runtime_error("chromium " + action + " scheiterte (Status " +
                             std::to_string(f.status) + "):" + lastLines(f.err));
  return f;
}

// rfind with position 0 tests only the start of the line. For "Pages" the value search starts at
// index 6, just after the colon, so "Pages:   2" gives "2"; an absent field gives "".
std::string pdfinfoField(const std::string& info, const std::string& name) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ":", 0) == 0) {
      const auto v = line.find_first_not_of(' ', name.size() + 1);
      return v == std::string::npos ? "" : line.substr(v);
    }
  return {};
}

}  // namespace

std::string browserMissing() {
  if (const char* set = std::getenv("TAVO3_CHROMIUM"); set && *set && browserProgram().empty())
    return std::string("kein Browser: TAVO3_CHROMIUM=") + set + " ist kein ausführbares Programm";
  if (browserProgram().empty())
    return "kein Browser: chromium ist nicht installiert (oder TAVO3_CHROMIUM setzen)";
  return {};
}

// The runs must follow one another: each overwrites the same child.out and child.err in outDir, so
// a result is taken into memory before the next child starts. For the same reason two simultaneous
// calls need different directories.
BrowserView viewInBrowser(const fs::path& html, const fs::path& outDir) {
  const std::string program = browserProgram();
  if (program.empty()) throw std::runtime_error(browserMissing());
  if (!fs::is_regular_file(html)) throw std::runtime_error("keine Seite: " + html.string());
  fs::create_directories(outDir);
  BrowserView v;
  v.dom = browse(program, "--dump-dom", html, outDir).out;
  v.pdf = outDir / (html.stem().string() + ".pdf");
  v.png = outDir / (html.stem().string() + ".png");
  // Results of an earlier call are deleted first, so the existence check after the runs proves
  // that these runs wrote the files.
  fs::remove(v.pdf);
  fs::remove(v.png);
  browse(program, "--print-to-pdf=" + v.pdf.string(), html, outDir, {"--no-pdf-header-footer"});
  browse(program, "--screenshot=" + v.png.string(), html, outDir, {"--window-size=1366,768"});
  if (!fs::exists(v.pdf) || !fs::exists(v.png))
    throw std::runtime_error("chromium hat kein PDF oder Bildschirmfoto geschrieben");

  // "-" sends the text to standard output, which runChild collects. If the program is not
  // installed the status is 127 and this throws.
  const Finished text = runChild({"pdftotext", "-layout", v.pdf.string(), "-"}, outDir);
  if (text.status != 0) throw std::runtime_error("pdftotext scheiterte:" + lastLines(text.err));
  v.pdfText = text.out;
  const Finished info = runChild({"pdfinfo", v.pdf.string()}, outDir);
  if (info.status != 0) throw std::runtime_error("pdfinfo scheiterte:" + lastLines(info.err));
  // A missing "Pages" field arrives as "" and becomes 0 pages, not an exception.
  v.pdfPages = std::atoi(pdfinfoField(info.out, "Pages").c_str());
  v.pdfPageSize = pdfinfoField(info.out, "Page size");
  return v;
}

std::string svgProblems(const std::string& document, const fs::path& workDir) {
  fs::create_directories(workDir);
  std::string problems;
  int count = 0;
  for (size_t at = document.find("<svg"); at != std::string::npos;
       at = document.find("<svg", at + 1)) {
    const size_t end = document.find("</svg>", at);
    // The count is raised only once a closing tag is found, hence the + 1 here. Problems gathered
    // so far are kept, and the search stops.
    if (end == std::string::npos)
      return problems + "SVG-Grafik " + std::to_string(count + 1) + " endet nicht (kein </svg>)\n";
    const fs::path file = workDir / ("grafik-" + std::to_string(++count) + ".svg");
    // The 6 is the length of "</svg>": with at = 10 and end = 50, 46 bytes are written, closing
    // tag included. The temporary stream closes at the end of the statement, so the file is
    // complete before xmllint reads it.
    std::ofstream(file, std::ios::binary) << document.substr(at, end + 6 - at);
    const Finished lint = runChild({"xmllint", "--noout", file.string()}, workDir);
    if (lint.status != 0) problems += "SVG-Grafik " + std::to_string(count) + ": " + lint.err;
    at = end;
  }
  if (count == 0) return "keine SVG-Grafik";
  return problems;
}

}  // namespace tavo3::test
