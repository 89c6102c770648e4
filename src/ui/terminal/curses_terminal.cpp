// CursesTerminal: draws the 25 x 80 Screen into the top left of a real
// terminal through ncursesw and turns its input into Keys. It must never leave
// the terminal in raw mode: restore() runs on every way out, and fatal signals
// put the terminal modes back before the process dies.
#include "ui/terminal/curses_terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <stdexcept>
#include <string>

#include "base/cp437.h"
#include "base/handlers.h"
#include "base/utf8.h"

namespace tavo3 {

namespace {

volatile std::sig_atomic_t gSignal = 0;

void onHangup(int sig) {
  gSignal = sig;
}

// What the fatal-signal handler needs, prepared while it is safe to do so:
// the terminal modes from before curses started and the terminfo strings that
// leave the alternate screen, show the cursor and reset the attributes.
struct FatalRestore {
  bool armed = false;
  termios modes{};
  char reset[256] = {};
  std::size_t resetLen = 0;
};
FatalRestore gFatal;

void onFatal(int sig) {
  if (gFatal.armed) {
    if (gFatal.resetLen > 0) {
      ssize_t ignored = ::write(STDOUT_FILENO, gFatal.reset, gFatal.resetLen);
      (void)ignored;
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &gFatal.modes);
  }
  // SA_RESETHAND put the default action back: die the way the signal says.
  std::raise(sig);
}

void appendCap(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
  std::size_t n = std::strlen(s);
  if (gFatal.resetLen + n > sizeof gFatal.reset) return;
  std::memcpy(gFatal.reset + gFatal.resetLen, s, n);
  gFatal.resetLen += n;
}

void installFatalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onFatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT})
    sigaction(sig, &sa, nullptr);
}

constexpr const char* kTooSmallUtf8 =
    "Bitte das Terminal auf mindestens 80 \u00d7 25 Zeichen vergr\u00f6\u00dfern.";
constexpr const char* kTooSmallAscii =
    "Bitte das Terminal auf mindestens 80 x 25 Zeichen vergroessern.";

// PC colour numbers (blue = 1, red = 4) to curses ones (red = 1, blue = 4).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

// For a locale that is not UTF-8: line drawing through the terminal's
// alternate character set, letters through ASCII look-alikes.
chtype acsFor(char32_t u) {
  switch (u) {
    case U'┌':
    case U'╔':
    case U'╒':
    case U'╓':
      return ACS_ULCORNER;
    case U'┐':
    case U'╗':
    case U'╕':
    case U'╖':
      return ACS_URCORNER;
    case U'└':
    case U'╚':
    case U'╘':
    case U'╙':
      return ACS_LLCORNER;
    case U'┘':
    case U'╝':
    case U'╛':
    case U'╜':
      return ACS_LRCORNER;
    case U'─':
    case U'═':
      return ACS_HLINE;
    case U'│':
    case U'║':
      return ACS_VLINE;
    case U'├':
    case U'╠':
    case U'╞':
    case U'╟':
      return ACS_LTEE;
    case U'┤':
    case U'╣':
    case U'╡':
    case U'╢':
      return ACS_RTEE;
    case U'┬':
    case U'╦':
    case U'╤':
    case U'╥':
      return ACS_TTEE;
    case U'┴':
    case U'╩':
    case U'╧':
    case U'╨':
      return ACS_BTEE;
    case U'┼':
    case U'╬':
    case U'╪':
    case U'╫':
      return ACS_PLUS;
    case U'█':
    case U'▀':
    case U'▄':
    case U'▌':
    case U'▐':
      return ACS_BLOCK;
    case U'░':
      return ACS_BOARD;
    case U'▒':
    case U'▓':
      return ACS_CKBOARD;
    default:
      return 0;
  }
}

char asciiFor(char32_t u) {
  switch (u) {
    case U'ä':
    case U'à':
    case U'á':
    case U'â':
    case U'å':
      return 'a';
    case U'Ä':
    case U'Å':
      return 'A';
    case U'ö':
    case U'ò':
    case U'ó':
    case U'ô':
      return 'o';
    case U'Ö':
      return 'O';
    case U'ü':
    case U'ù':
    case U'ú':
    case U'û':
      return 'u';
    case U'Ü':
      return 'U';
    case U'ß':
      return 's';
    case U'é':
    case U'è':
    case U'ê':
    case U'ë':
      return 'e';
    case U'É':
      return 'E';
    default:
      return '?';
  }
}

bool localeIsUtf8() {
  const char* cs = nl_langinfo(CODESET);
  return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// The key code ncurses gives a terminfo key capability, or 0.
int keyCodeOf(const char* capName) {
  char* s = tigetstr(const_cast<char*>(capName));
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return 0;
  int code = key_defined(s);
  return code > 0 ? code : 0;
}

}  // namespace

bool hangupRequested() {
  return gSignal != 0;
}

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onHangup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: the key wait must wake up
  // Raw input keeps Ctrl-C from raising SIGINT; one sent from outside asks
  // for an end like SIGTERM does.
  for (int sig : {SIGHUP, SIGTERM, SIGINT})
    sigaction(sig, &sa, nullptr);
}

struct CursesTerminal::Impl {
  SCREEN* scr = nullptr;
  bool active = false;
  bool color = false;
  bool sixteen = false;
  bool utf8 = true;
  bool tooSmall = false;
  std::array<short, 128> pairs{};  // by (fg & 15) * 8 + bg; -1: not made yet
  short nextPair = 1;
  int cursorState = -1;
  int ctrlLeft = 0, ctrlRight = 0, ctrlHome = 0, ctrlEnd = 0;
  std::deque<Key> pending;
  Screen last;
  bool haveLast = false;

  void start();
  void checkSize();
  void draw();
  void drawTooSmall();
  void cellAttr(Attr a, attr_t& at, short& pair);
  short pairFor(int fg, int bg);
  void setupKeys();
  std::optional<Key> decode(int rc, wint_t wc) const;
  void throwIfSignalled() const;
  bool inputLost() const;
};

void CursesTerminal::Impl::start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error(
        "tavo3 braucht ein Terminal (Ein- und Ausgabe) / tavo3 needs a terminal");
  tcgetattr(STDIN_FILENO, &gFatal.modes);
  scr = newterm(nullptr, stdout, stdin);
  if (scr == nullptr) {
    const char* term = std::getenv("TERM");
    throw std::runtime_error(
        std::string("tavo3: Terminal nicht nutzbar / unusable terminal (TERM=") +
        (term ? term : "") + ")");
  }
  set_term(scr);
  active = true;
  utf8 = localeIsUtf8();

  raw();  // Ctrl-C, Ctrl-S and Ctrl-Q arrive as keys
  noecho();
  nonl();  // Enter is 13, Ctrl-J stays 10
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(25);
  leaveok(stdscr, FALSE);

  const char* noColor = std::getenv("NO_COLOR");
  bool colorWanted = noColor == nullptr || noColor[0] == '\0';
  if (colorWanted && has_colors() && start_color() == OK) {
    color = true;
    sixteen = COLORS >= 16;
  }
  pairs.fill(-1);
  setupKeys();

  appendCap("rmcup");
  appendCap("cnorm");
  appendCap("sgr0");
  gFatal.armed = true;
  installFatalHandlers();

  checkSize();
}

void CursesTerminal::Impl::setupKeys() {
  struct Def {
    int* code;
    const char* cap;
    const char* seqs[2];
  };
  // xterm's modified-key sequences, and rxvt's for the arrows.
  const Def defs[] = {{&ctrlLeft, "kLFT5", {"\033[1;5D", "\033Od"}},
                      {&ctrlRight, "kRIT5", {"\033[1;5C", "\033Oc"}},
                      {&ctrlHome, "kHOM5", {"\033[1;5H", "\033[7^"}},
                      {&ctrlEnd, "kEND5", {"\033[1;5F", "\033[8^"}}};
  int spare = KEY_MAX + 1;
  for (const Def& d : defs) {
    *d.code = keyCodeOf(d.cap);
    for (const char* seq : d.seqs) {
      int known = key_defined(seq);
      if (known > 0) {
        if (*d.code == 0) *d.code = known;
        continue;
      }
      if (*d.code == 0) {
        // A code nobody has bound yet.
        while (char* bound = keybound(spare, 0)) {
          std::free(bound);
          ++spare;
        }
        *d.code = spare++;
      }
      define_key(seq, *d.code);
    }
  }
  // Terminals often send other sequences for the editing keys than their
  // TERM's description says (tmux or screen under TERM=xterm, rxvt, the
  // VT220 forms); those that mean nothing else are taught to curses too.
  const struct {
    int code;
    const char* seq;
  } extras[] = {{KEY_HOME, "\033[1~"}, {KEY_HOME, "\033[7~"},  {KEY_HOME, "\033[H"},
                {KEY_HOME, "\033OH"},  {KEY_END, "\033[4~"},   {KEY_END, "\033[8~"},
                {KEY_END, "\033[F"},   {KEY_END, "\033OF"},    {KEY_IC, "\033[2~"},
                {KEY_DC, "\033[3~"},   {KEY_PPAGE, "\033[5~"}, {KEY_NPAGE, "\033[6~"},
                {KEY_UP, "\033[A"},    {KEY_DOWN, "\033[B"},   {KEY_RIGHT, "\033[C"},
                {KEY_LEFT, "\033[D"},  {KEY_UP, "\033OA"},     {KEY_DOWN, "\033OB"},
                {KEY_RIGHT, "\033OC"}, {KEY_LEFT, "\033OD"},   {KEY_ENTER, "\033OM"}};
  for (const auto& e : extras)
    if (key_defined(e.seq) == 0) define_key(e.seq, e.code);
  // keypad() also switches the numeric keypad to its application mode, in
  // which a terminal sends ESC O and a letter for each key of it even when
  // NumLock is on; amounts are typed there, so those keys are the characters
  // on their caps (some descriptions call a few of them keypad corners).
  static const char kKeypad[] = "pqrstuvwxyjklmnoX";
  static const char kCaps[] = "0123456789*+,-./=";
  for (std::size_t i = 0; kKeypad[i] != '\0'; ++i) {
    const char seq[] = {'\033', 'O', kKeypad[i], '\0'};
    if (key_defined(seq) != 0) define_key(seq, 0);
    define_key(seq, static_cast<unsigned char>(kCaps[i]));
  }
}

void CursesTerminal::Impl::checkSize() {
  bool small = LINES < kRows || COLS < kCols;
  if (small) {
    tooSmall = true;
    drawTooSmall();
    return;
  }
  if (tooSmall) {
    tooSmall = false;
    erase();
    clearok(curscr, TRUE);
  }
  if (haveLast) draw();
}

void CursesTerminal::Impl::drawTooSmall() {
  erase();
  attrset(A_NORMAL);
  // Broken between words to the width there is.
  int row = 0;
  for (const std::string& line :
       utf8::wrapWords(utf8 ? kTooSmallUtf8 : kTooSmallAscii, static_cast<std::size_t>(COLS)))
    mvaddstr(row++, 0, line.c_str());
  curs_set(0);
  cursorState = 0;
  refresh();
}

short CursesTerminal::Impl::pairFor(int fg, int bg) {
  // Pair 0 is not used for white on black: curses draws it in the
  // terminal's default colours, which need not be white on black.
  short& p = pairs[fg * 8 + bg];
  if (p >= 0) return p;
  if (nextPair >= COLOR_PAIRS) return 0;
  short cfg = fg >= 8 ? static_cast<short>(kPcToCurses[fg - 8] + 8) : kPcToCurses[fg];
  init_pair(nextPair, cfg, kPcToCurses[bg]);
  p = nextPair++;
  return p;
}

void CursesTerminal::Impl::cellAttr(Attr a, attr_t& at, short& pair) {
  int fg = a & 0x0F;
  int bg = (a >> 4) & 0x07;
  at = (a & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  if (color) {
    if (fg >= 8 && !sixteen) {
      at |= A_BOLD;
      fg -= 8;
    }
    pair = pairFor(fg, bg);
    return;
  }
  // Monochrome: a lit background is reverse video, a bright foreground bold.
  if (bg != 0)
    at |= A_REVERSE;
  else if (fg >= 8)
    at |= A_BOLD;
}

void CursesTerminal::Impl::draw() {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = last.at(r, c);
      attr_t at;
      short pair;
      cellAttr(cell.attr, at, pair);
      char32_t u = cell.ch == 0 ? U' ' : cp437::toUnicode(cell.ch);
      if (!utf8 && u >= 0x80) {
        if (chtype acs = acsFor(u)) {
          mvaddch(r, c, acs | at | COLOR_PAIR(pair));
          continue;
        }
        // The locale may still have the letter (ISO-8859-1 has the umlauts).
        char mb[MB_LEN_MAX];
        std::mbstate_t st{};
        if (std::wcrtomb(mb, static_cast<wchar_t>(u), &st) == static_cast<std::size_t>(-1))
          u = static_cast<unsigned char>(asciiFor(u));
      }
      wchar_t wc[2] = {static_cast<wchar_t>(u), L'\0'};
      cchar_t cc;
      setcchar(&cc, wc, at, pair, nullptr);
      // Writing the bottom right cell reports ERR (the cursor cannot move
      // past it) although the cell is drawn.
      mvadd_wch(r, c, &cc);
    }
  }
  int want = last.cursorVisible() ? 1 : 0;
  if (want != cursorState) {
    curs_set(want);
    cursorState = want;
  }
  int cr = last.row(), cc = last.col();
  if (cr < 0) cr = 0;
  if (cr >= kRows) cr = kRows - 1;
  if (cc < 0) cc = 0;
  if (cc >= kCols) cc = kCols - 1;
  move(cr, cc);
  refresh();  // curses sends only the cells that changed
}

void CursesTerminal::Impl::throwIfSignalled() const {
  int sig = gSignal;
  if (sig == 0) return;
  std::string name = sig == SIGHUP    ? "SIGHUP"
                     : sig == SIGTERM ? "SIGTERM"
                     : sig == SIGINT  ? "SIGINT"
                                      : std::to_string(sig);
  throw ProgramEnd{1, "tavo3: Programm beendet durch Signal " + name};
}

// The terminal went away without a hang-up signal: the input reports end of
// file at once, again and again.
bool CursesTerminal::Impl::inputLost() const {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::optional<Key> CursesTerminal::Impl::decode(int rc, wint_t wc) const {
  if (rc == KEY_CODE_YES) {
    int k = static_cast<int>(wc);
    switch (k) {
      case KEY_UP:
        return Key{Key::kUp};
      case KEY_DOWN:
        return Key{Key::kDown};
      case KEY_LEFT:
        return Key{Key::kLeft};
      case KEY_RIGHT:
        return Key{Key::kRight};
      case KEY_HOME:
      case KEY_A1:
      case KEY_FIND:
        return Key{Key::kHome};
      case KEY_END:
      case KEY_C1:
      case KEY_SELECT:
        return Key{Key::kEnd};
      case KEY_PPAGE:
      case KEY_A3:
        return Key{Key::kPgUp};
      case KEY_NPAGE:
      case KEY_C3:
        return Key{Key::kPgDn};
      case KEY_IC:
        return Key{Key::kIns};
      case KEY_DC:
        return Key{Key::kDel};
      case KEY_BACKSPACE:
        return Key{Key::kBackspace};
      case KEY_ENTER:
        return Key{Key::kEnter};
      default:
        break;
    }
    if (k == ctrlLeft) return Key{Key::kCtrlLeft};
    if (k == ctrlRight) return Key{Key::kCtrlRight};
    if (k == ctrlHome) return Key{Key::kCtrlHome};
    if (k == ctrlEnd) return Key{Key::kCtrlEnd};
    return std::nullopt;  // function keys and the like mean nothing here
  }
  char32_t u = static_cast<char32_t>(wc);
  if (u == 0) return std::nullopt;
  if (u == 127) return Key{Key::kBackspace};
  if (u < 128) return Key{static_cast<int>(u)};
  // Alt-C sent as a meta character (0x80 | 'c' or 'C').
  if (u == 0xE3 || u == 0xC3) return Key{Key::kAltC};
  // A character code page 437 lacks could not be typed on the PC either:
  // dropped, which is what a field does with any refused character.
  if (auto b = cp437::fromUnicode(u)) return Key{*b};
  return std::nullopt;
}

CursesTerminal::CursesTerminal() : impl_(std::make_unique<Impl>()) {
  impl_->start();
}

CursesTerminal::~CursesTerminal() {
  restore();
}

void CursesTerminal::restore() {
  if (!impl_ || !impl_->active) return;
  impl_->active = false;
  gFatal.armed = false;
  curs_set(1);
  endwin();
  delscreen(impl_->scr);
  impl_->scr = nullptr;
}

void CursesTerminal::show(const Screen& screen) {
  if (!impl_->active) return;
  impl_->last = screen;
  impl_->haveLast = true;
  if (!impl_->tooSmall) impl_->draw();
}

std::optional<Key> CursesTerminal::readKey(int timeoutMs) {
  using clock = std::chrono::steady_clock;
  Impl& m = *impl_;
  if (!m.active) throw ProgramEnd{1, "tavo3: Terminal geschlossen"};
  const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  bool polledOnce = false;
  for (;;) {
    m.throwIfSignalled();
    if (!m.pending.empty() && !m.tooSmall) {
      Key k = m.pending.front();
      m.pending.pop_front();
      return k;
    }
    // Wait in short slices so that a hang-up is noticed.
    int slice = 100;
    if (timeoutMs >= 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
      if (left <= 0 && polledOnce) return std::nullopt;
      slice = static_cast<int>(std::max<long long>(0, std::min<long long>(slice, left)));
    }
    polledOnce = true;
    auto before = clock::now();
    wtimeout(stdscr, slice);
    wint_t wc = 0;
    int rc = wget_wch(stdscr, &wc);
    if (rc == ERR) {
      if (slice > 0 && clock::now() - before < std::chrono::milliseconds(slice / 2) &&
          m.inputLost())
        throw ProgramEnd{1, "tavo3: Programm beendet, das Terminal ist nicht mehr da"};
      continue;
    }
    if (rc == KEY_CODE_YES && wc == KEY_RESIZE) {
      m.checkSize();
      continue;
    }
    if (m.tooSmall) continue;  // nothing can be seen: keys typed now are dropped
    auto key = m.decode(rc, wc);
    if (!key) continue;
    if (key->code == Key::kEsc) {
      // Alt-C as ESC and the letter. curses has already waited the escape
      // delay for a byte after ESC, so only a letter it has read counts;
      // waiting again would make a lone Esc twice as slow.
      wtimeout(stdscr, 0);
      wint_t next = 0;
      int rc2 = wget_wch(stdscr, &next);
      if (rc2 == OK && (next == L'c' || next == L'C')) return Key{Key::kAltC};
      if (rc2 != ERR) {
        if (rc2 == KEY_CODE_YES && next == KEY_RESIZE)
          m.checkSize();
        else if (auto k2 = m.decode(rc2, next))
          m.pending.push_back(*k2);
      }
    }
    return key;
  }
}

std::optional<Key> CursesTerminal::pollKey() {
  if (!impl_->active) return std::nullopt;
  return readKey(0);
}

void CursesTerminal::flushKeys() {
  impl_->pending.clear();
  if (impl_->active) flushinp();
}

bool CursesTerminal::isColor() const {
  return impl_->color;
}

}  // namespace tavo3
