#pragma once
// UTF-8 checks and Unicode lower-casing, for names that come from the file system. Any thread.
//
// Lower-casing is the full default mapping of the Unicode standard (multi-code-point forms such as
// U+0130's, and the Final_Sigma rule), from ICU's root locale, which WebKitGTK loads anyway. Not the C
// library's towlower, whose answers depend on the process locale and which knows neither
// multi-code-point forms nor the final sigma.
#include <string>
#include <string_view>

namespace ostrel::fw::os {

bool is_valid_utf8(std::string_view text);

// Appends code point `cp` to `out`, encoded as UTF-8.
void append_utf8(std::string& out, char32_t cp);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view text);

// The Unicode lower-case form of UTF-8 `text`; ill-formed bytes are copied unchanged.
std::string to_lower(std::string_view text);

}  // namespace ostrel::fw::os
