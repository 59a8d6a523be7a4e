#pragma once
// Which command-line arguments are PDF paths to open.
#include <string>
#include <vector>

namespace ostrel {

// An argument whose lower-cased text ends in ".pdf" and that names an existing path (links followed).
bool is_openable_pdf(const std::string& arg);

// The arguments after element 0 (the program path) that `is_openable_pdf` accepts, unchanged, in order.
std::vector<std::string> collect_pdf_args(const std::vector<std::string>& args);

}  // namespace ostrel
