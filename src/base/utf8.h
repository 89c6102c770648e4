// UTF-8, the one place it is read and written: the terminal, the print
// spooler, the journal and the exports speak it, the files hold code page
// 437. Every reader of UTF-8 text decodes through here, so all of them
// agree on what is malformed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo3::utf8 {

// The character at `i`, and `i` moved past it; nullopt, `i` unmoved, when no
// well-formed character begins there: a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, a value beyond U+10FFFF, or a
// byte that never stands in UTF-8. `i` must lie within `s`.
std::optional<char32_t> decode(std::string_view s, std::size_t& i);

// The characters of a text, as the columns it takes on a terminal or on
// paper: every byte but the continuation bytes counts, so a malformed byte
// takes one column.
std::size_t length(std::string_view s);

// A text in lines of at most `width` characters (as `length` counts them),
// broken between words; a word longer than a line stands on a line alone.
std::vector<std::string> wrapWords(std::string_view text, std::size_t width);

// `cp` appended in its shortest form; `cp` must be at most U+10FFFF.
void append(std::string& out, char32_t cp);

}  // namespace tavo3::utf8
