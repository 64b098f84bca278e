// The inspector's help and usage errors: the prose around CLI11's list of
// options, the forms values take, and messages that say what to type instead.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace usage {

// The library files this build loads.
#if defined(_WIN32)
inline constexpr const char* kLibrarySuffix = ".dll";
#else
inline constexpr const char* kLibrarySuffix = ".so";
#endif

// Exit statuses, as the help explains them; 0 is all went well.
inline constexpr int kViolations = 1;    // --check found what breaks a rule
inline constexpr int kUsage = 2;
inline constexpr int kNotInspected = 3;  // a library could not be loaded, crashed, or ran out of time or bounds
inline constexpr int kCannotRun = 125;   // the inspector's own needs refused: a temporary folder, its output

// What --version says after the version, as GNU programs do.
inline constexpr const char* kLegalNotice =
    PROJECT_COPYRIGHT "\n"
    "Licensed under the " PROJECT_LICENSE ": see the file LICENSE that comes with it.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.";

// A value's form, as an option shows it in the help ("V", "SECONDS",
// "ENTRY"): its validator, whose message says the form expected. Each form
// is explained once, in the help's "Values:" section.
CLI::Validator form(std::string_view name);

// The help's description, value forms, exit statuses and examples, and the
// layout of its options: what CLI11 does not know.
void describe(CLI::App& app);

// A bash completion script for the options of `app`, the same table --help
// lists: option names, the values of a form that has a few, library files.
std::string bashCompletion(const CLI::App& app);

// Of `known`, the one `given` most likely meant: a slip of a letter or
// two, or the start of one name alone; empty when none is near.
std::string nearest(std::string_view given, const std::vector<std::string>& known);

// The one line saying what was wrong with the command line, without the
// program's name.
std::string explain(const CLI::App& app, const CLI::ParseError& error);

}  // namespace usage
