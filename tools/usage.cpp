/*
 * Supplies the wording of the command line: the help text, the checks on option values, a bash
 * completion script and the messages for input that CLI11 rejects. One table, built in forms(),
 * drives much of it: form() turns a row into a validator, describe() prints the rows as the help's
 * list of values, and explain() looks a row up by an option's type name to say what a missing
 * value should look like. The option names themselves are read back from the CLI::App, so
 * completion and error messages follow whatever options were added to it before the call.
 * nearest() supplies the guesses both for unknown options and for misspelt entry points.
 */
#include "usage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "diff.h"
#include "simhost.h"

namespace usage {
namespace {

constexpr std::size_t kWidth = 79;   // the help's lines, a terminal's and a man page's
constexpr std::size_t kColumn = 26;  // where the options' descriptions start
// The SECONDS and BYTES rows in forms() spell their bounds out as text, so a change to these
// constants needs the same change there.
constexpr double kLeastSeconds = 0.001, kMostSeconds = 1e6;  // a bound the clock can hold
// The address space a child may take: room for a library and the host's
// copies, and no more than a 32-bit process can give.
constexpr std::uint64_t kLeastBytes = std::uint64_t{16} << 20, kMostBytes = std::uint64_t{1} << 40;

// `text` in lines of at most `width`, starting at column `used`, the lines
// after the first indented by `indent`.
std::string wrap(std::string_view text, std::size_t indent, std::size_t width = kWidth, std::size_t used = 0) {
    // Splits at single spaces and rejoins with them, counting bytes as columns. `used` only tells
    // how full the first line already is; the caller has written that part itself.
    std::string out;
    std::size_t column = used;
    bool lineStart = true;
    while (!text.empty()) {
        std::size_t end = text.find(' ');
        std::string_view word = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The 1 is the space that would go before the word: at column 75 a word of 4 makes 75 + 1
        // + 4 = 80, past 79, and moves to the next line. The lineStart test lets a word longer
        // than the line stand whole, rather than break again before it without end or leave an
        // empty line.
        if (!lineStart && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            lineStart = true;
        }
        if (!lineStart) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out;
}

std::string entryNames() {
    std::string names;
    for (simhost::Entry e : simhost::kEntries) names += (names.empty() ? "" : ", ") + std::string(simhost::entryName(e));
    return names;
}

std::optional<double> number(const std::string& text) {
    // strtod skips leading white space by itself, so that is refused here, and empty text with it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The whole text must have been read: "5.8x" stops at the x, and text with no number in it
    // stops at its first character. What strtod takes beyond plain decimals, such as exponents,
    // nan and inf, passes.
    if (*end != '\0') return std::nullopt;
    return value;
}

// A host version as users write it, as the number the host reports:
// "2006.04", "2006r4" and "2006 Release 4" are one version. A year's
// release with one decimal ("2006.1") reads both as release 1 and as the
// number 2006.10, and an older version's trailing zero ("5.10") is lost
// from the number: both are refused, so that no one gets the other host.
std::string readVersion(std::string& text) {
    if (text == "nan" || text == "inf" || text == "-inf") return "";
    std::string lower;
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The count of leading digits, or npos when there is nothing else. Only exactly four can be a
    // year with a release after it.
    const std::size_t year = lower.find_first_not_of("0123456789");
    for (std::string_view word : {"r", " release "}) {
        // The test of `year` has to come first: compare() throws when its position is past the
        // end, as npos would be for "2006".
        if (year != 4 || lower.compare(year, word.size(), word) != 0) continue;
        const std::string release = lower.substr(year + word.size());
        if (release.empty() || release.size() > 2 || release.find_first_not_of("0123456789") != std::string::npos ||
            release == "0" || release == "00")
            return "not a version (a release is 1 to 99)";
        // Rewrites the caller's text to the number the host reports, padded to two decimals:
        // "2006r4" becomes "2006.04" and "2006r12" becomes "2006.12".
        text = lower.substr(0, 4) + "." + (release.size() == 1 ? "0" : "") + release;
        return "";
    }
    if (!number(text)) return "not a version";
    const std::size_t point = text.find('.');
    // Both ambiguities below lie in how the decimals are written, so a number without a point has
    // neither, and one with an exponent is taken as it stands.
    if (point == std::string::npos || text.find_first_of("eE") != std::string::npos) return "";
    // Steps over a sign, so that the length of `whole` counts digits alone and tells a year from
    // an older version.
    const std::size_t digits = text[0] == '-' || text[0] == '+' ? 1 : 0;
    const std::string whole = text.substr(digits, point - digits), fraction = text.substr(point + 1);
    // "2006.1" ends here, with 2006.01 or 2006r1 offered for the release and 2006.10 for the
    // number. "2006.10" has two decimals and passes.
    if (whole.size() == 4 && fraction.size() == 1)
        return "ambiguous (write " + whole + ".0" + fraction + " or " + whole + "r" + fraction + " for release " +
               fraction + ", " + whole + "." + fraction + "0 for the number)";
    // "5.10" is refused and "5.1" offered, as the last digit other than 0 ends the shorter form.
    // Decimals that are zeros alone, as in "5.00", pass: there is no shorter fraction to confuse
    // them with.
    if (whole.size() < 4 && fraction.size() >= 2 && fraction.back() == '0' &&
        fraction.find_first_not_of('0') != std::string::npos) {
        std::string shorter = fraction.substr(0, fraction.find_last_not_of('0') + 1);
        return "ambiguous (the host reports it as " + whole + "." + shorter + "; write that)";
    }
    return "";
}

// One kind of option value. The name does double duty: the help prints it, and findForm() matches
// it against an option's type name. As `check` is a plain function pointer, the lambdas in the
// table cannot capture anything.
struct Form {
    std::string name;
    std::string expected;                     // in the help, and in the message for a malformed value
    std::string more;                         // in the help only
    std::string (*check)(std::string&);       // "" when the text has the form, which it may rewrite
};

const std::vector<Form>& forms() {
    // Built on the first call and never changed after, so pointers to its elements, which
    // findForm() returns and the validators keep, stay valid while the program runs.
    static const std::vector<Form> all = {
        {"V", "a REALbasic version such as 2006r4, 2006.04, 5.8 or nan",
         "(a release as it is named, 2006r4 or \"2006 Release 4\", or the decimal number the host reports, "
         "2006.04 for the fourth release of 2006, with two decimals, so 2006.01 and not 2006.1; nan, inf and -inf "
         "give a host that reports those)",
         readVersion},
        {"SECONDS", "a number of seconds from 0.001 to 1000000, such as 30 or 0.5", "",
         [](std::string& text) {
             auto n = number(text);
             if (!n) return std::string("not a number");
             // Written as "within both bounds" so that nan, which number() accepts, fails the
             // comparisons and is out of range too.
             return *n >= kLeastSeconds && *n <= kMostSeconds ? std::string() : std::string("out of range");
         }},
        {"BYTES", "a number of bytes from 16777216 (16 MiB) to 1099511627776 (1 TiB), such as 268435456", "",
         [](std::string& text) {
             // strtoull would take leading white space and a sign, and turn "-1" into a huge
             // value; digits alone are let through to it.
             if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                 return std::string("not a whole number");
             // strtoull sets errno on overflow but does not clear it on success, so an earlier
             // error would otherwise be taken for this one.
             errno = 0;
             std::uint64_t n = std::strtoull(text.c_str(), nullptr, 10);
             return errno == 0 && n >= kLeastBytes && n <= kMostBytes ? std::string() : std::string("out of range");
         }},
        {"ENTRY", "one of the host's entry points: " + entryNames(), "",
         [](std::string& text) {
             std::vector<std::string> names;
             for (simhost::Entry e : simhost::kEntries) names.push_back(simhost::entryName(e));
             // The match is exact, while nearest() ignores case: a name in the wrong case is
             // refused but comes back as the guess.
             if (std::find(names.begin(), names.end(), text) != names.end()) return std::string();
             std::string guess = nearest(text, names);
             return "not an entry point" + (guess.empty() ? "" : " (did you mean " + guess + "?)");
         }},
    };
    return all;
}

// Null when no form has that name, as for an option whose type is none of the table's.
const Form* findForm(std::string_view name) {
    for (const Form& f : forms())
        if (f.name == name) return &f;
    return nullptr;
}

std::string examples() {
    const std::string s = kLibrarySuffix;
    const std::pair<std::string, std::string> all[] = {
        {"inspector Lumivex" + s,
         "the listing of one library, as a host of " + simhost::versionText(simhost::Profile{}.version) + " receives it"},
        {"inspector --check --host-version 5.8 Lumivex" + s + " Rostavo" + s,
         "checks two libraries against what a host of 5.8 relies on"},
        {"inspector --json --no-log --without PluginRegisterMethod Lumivex" + s,
         "the listing as JSON, from a host without PluginRegisterMethod"},
        {"inspector --diff --host-version 5.8 Old" + s + " New" + s,
         "what changed for a project from one build to the next, as a host of 5.8 receives them"},
    };
    std::string out = "Examples:\n";
    // The last 6 matches the six spaces written just before the description, so that its first
    // line breaks at the same column as the rest.
    for (const auto& [command, what] : all) out += "  " + command + "\n      " + wrap(what, 6, kWidth, 6) + "\n";
    return out;
}

// Options as "--name FORM" or "--name FORM ...", defaults in the description,
// and descriptions wrapped: what a reader needs, and nothing of CLI11's types.
class Layout : public CLI::Formatter {
public:
    // The same column that make_option_desc() subtracts from the width; the two must agree for the
    // lines to fit.
    Layout() { column_width(kColumn); }
    std::string make_option_opts(const CLI::Option* opt) const override {
        // A text set on the option itself takes precedence over anything worked out from its type.
        if (!opt->get_option_text().empty()) return " " + opt->get_option_text();
        if (opt->get_type_size() == 0) return "";  // a flag
        std::string type = opt->get_type_name();
        // CLI11 joins validators' descriptions to the type name with colons; only the part before
        // the first is shown. Without a colon, find() gives npos and the name stays whole.
        type = type.substr(0, type.find(':'));
        return " " + type + (opt->get_expected_max() == CLI::detail::expected_max_vector_size ? " ..." : "");
    }
    std::string make_option_desc(const CLI::Option* opt) const override {
        std::string text = opt->get_description();
        if (!opt->get_default_str().empty()) text += " (default " + opt->get_default_str() + ")";
        // 79 - 26 = 53 characters are left beside the option names. No indent is added, as the
        // column is the base formatter's to lay out.
        return wrap(text, 0, kWidth - kColumn);
    }
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        std::string text = CLI::Formatter::make_help(app, name, mode);
        // Each pass takes one newline out of a run of three, so four in a row need two passes, and
        // no more than one empty line is left between sections.
        for (std::size_t at; (at = text.find("\n\n\n")) != std::string::npos;) text.erase(at, 1);
        return text;
    }
    std::string make_usage(const CLI::App* app, std::string name) const override {
        // "   or: " is as wide as "Usage: ", which puts the two command lines under each other.
        return CLI::Formatter::make_usage(app, name) + "   or: " + name + " --help | --version\n";
    }
};

}  // namespace

// `name` has to be one of the table's names, since the validator follows the pointer without a
// test. A check that rewrites the text does so on the string CLI11 passes in, which is how
// "2006r4" can reach the option as "2006.04".
CLI::Validator form(std::string_view name) {
    const Form* f = findForm(name);
    return CLI::Validator(
        [f](std::string& text) {
            std::string problem = f->check(text);
            return problem.empty() ? problem : "'" + text + "' is " + problem + "; expected " + f->name + ", " + f->expected;
        },
        "");
}

void describe(CLI::App& app) {
    const std::string s = kLibrarySuffix;
    app.description(
        wrap("Loads REALbasic plug-in libraries (LIBRARY: a " + s +
                 " file) into a simulated host, each in a process of its own, and shows what they hand the host. "
                 "Without a mode it prints each library's text listing, headed \"library: NAME\": its classes with "
                 "their properties, methods, events, constants and shared methods, its global methods, and the log "
                 "of entry-point lookups and calls. With several libraries a last line per library says which "
                 "classes it needs from the others. The host is one of " +
                 simhost::versionText(simhost::Profile{}.version) +
                 " that offers every entry point, unless "
                 "the options say otherwise. Whatever a library does, a crash, a hang or an exit included, is "
                 "reported in one line on standard error. With --diff it compares two sides, each a library or an "
                 "interface file, and classes each change as compatible or incompatible for a project.",
             0) +
        "\n");
    app.formatter(std::make_shared<Layout>());

    std::string footer = "Values:\n";
    for (const Form& f : forms()) {
        // Pads short names so that descriptions start at column 12: "V" takes 2 + 1 + 9 and
        // "SECONDS" 2 + 7 + 3. A name of 8 or more gets one space, and head.size() then tells
        // wrap() where the first line really starts.
        std::string head = "  " + f.name + std::string(f.name.size() < 8 ? 10 - f.name.size() : 1, ' ');
        footer += head + wrap(f.expected + (f.more.empty() ? "" : " " + f.more), 12, kWidth, head.size()) + "\n";
    }
    footer += "\nExit status:\n";
    // The incompatible case carries the kChanged bit as well, so a script that tests that bit
    // alone catches both kinds of change.
    const std::pair<int, const char*> statuses[] = {
        {0, "all went well"},
        {kViolations, "--check found violations"},
        {kUsage, "a usage error; the message says what was wrong"},
        {kNotInspected,
         "a library could not be inspected: not loadable, crashed, ended the process, timed out or reached a "
         "bound (whatever else was found); with --diff also an interface file with errors, or one path given "
         "twice"},
        {diff::kChanged, "--diff found changes, all compatible"},
        {diff::kChanged | diff::kIncompatible,
         "--diff found changes, incompatible ones among them (the bits 4 and 8, which scripts can test)"},
        {kCannotRun,
         "the inspector itself could not run or write its output (no temporary folder, a full disk), as env and "
         "timeout say with 125; the message says why"},
    };
    for (const auto& [status, meaning] : statuses) {
        const std::string number = std::to_string(status);
        // One digit and two spaces, or two digits and one, both bring the meaning to column 5.
        footer += "  " + number + std::string(number.size() < 2 ? 2 : 1, ' ') + wrap(meaning, 5, kWidth, 5) + "\n";
    }
    footer += "\n" + examples();
    app.footer(footer);
}

std::string bashCompletion(const CLI::App& app) {
    std::string options, values;
    // An option with an empty group is one CLI11 hides from the help, and it is left out of the
    // completion as well.
    for (const CLI::Option* opt : app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); })) {
        for (const std::string& n : opt->get_lnames()) options += " --" + n;
        for (const std::string& n : opt->get_snames()) options += " -" + n;
        // Positional arguments have no long name and are passed over here too; the script
        // completes them as files.
        if (opt->get_expected_max() == 0 || opt->get_lnames().empty()) continue;  // a flag
        // The words a value may be, where the form has a few; else nothing to offer.
        std::string words;
        if (opt->get_type_name() == "ENTRY")
            for (simhost::Entry e : simhost::kEntries) words += (words.empty() ? "" : " ") + std::string(simhost::entryName(e));
        else if (opt->get_type_name() == "V")
            words = "2006r4 2006.04 5.9 5.8 nan";
        // Each such option gets a branch of the script's case on the previous word. With no words
        // to offer the branch still returns, so that neither options nor library files are
        // suggested where a value belongs.
        values += "        --" + opt->get_lnames().front() + ")\n            COMPREPLY=($(compgen -W \"" + words +
                  "\" -- \"$cur\"))\n            return ;;\n";
    }
    // The script tries the previous word first, then options if the current word starts with a
    // dash, then files: -X with '!' keeps only names ending in the library suffix, and the folders
    // are added so that one can go down into them. substr(1) drops the space before the first
    // option, so at least one visible option must exist.
    return "# bash completion for inspector, made by the inspector from its own options\n"
           "_inspector() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    case $prev in\n" +
           values +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           options.substr(1) +
           "\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -f -X '!*" +
           std::string(kLibrarySuffix) +
           "' -- \"$cur\") $(compgen -d -- \"$cur\"))\n"
           "}\n"
           "complete -o filenames -F _inspector inspector\n";
}

// Compares without leading dashes, case or anything from "=" on, but returns the name as `known`
// spells it, or an empty string when nothing is close enough.
std::string nearest(std::string_view given, const std::vector<std::string>& known) {
    auto bare = [](std::string_view name) {
        // For a name of dashes alone find_first_not_of() gives npos, which substr() would throw
        // on; min() turns it into an empty result.
        std::string out(name.substr(std::min(name.find_first_not_of('-'), name.size())));
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string a = bare(given.substr(0, given.find('=')));
    if (a.empty()) return "";
    // Letters inserted, left out, changed or swapped (optimal string alignment).
    auto distance = [](const std::string& x, const std::string& y) {
        // d[i][j] is the least number of slips between the first i letters of x and the first j of
        // y. The first row and column are pure insertions or omissions, and the answer is the last
        // cell.
        std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
        for (std::size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= x.size(); ++i)
            for (std::size_t j = 1; j <= y.size(); ++j) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] != y[j - 1])});
                // Two neighbours swapped count as one slip, not two changes: "josn" is 1 from
                // "json", by way of d[1][1] + 1.
                if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[x.size()][y.size()];
    };
    std::string best, prefixOf;
    // The bound is exclusive: up to 4 letters may be 1 slip away, longer names 2. Each better
    // match lowers it, so among equals the first in `known` wins.
    std::size_t bestDistance = a.size() <= 4 ? 2 : 3, prefixes = 0;  // anything further is no slip
    for (const std::string& name : known) {
        const std::string b = bare(name);
        if (std::size_t n = distance(a, b); n < bestDistance) bestDistance = n, best = name;
        // Catches names cut short, which are too many letters away for the distance: "host" is 8
        // from "host-version". One letter is too little to go by.
        if (a.size() >= 2 && b.rfind(a, 0) == 0) ++prefixes, prefixOf = name;
    }
    if (!best.empty()) return best;
    // A beginning shared by several names points to none of them, so no guess is made.
    return prefixes == 1 ? prefixOf : "";
}

// The order of the tests matters, as the first that applies gives the message; an error that none
// of them can reword keeps CLI11's own text.
std::string explain(const CLI::App& app, const CLI::ParseError& error) {
    // An unknown option is named first: alone, it leaves no library given too.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) || dynamic_cast<const CLI::RequiredError*>(&error)) {
        std::vector<std::string> known;
        for (const CLI::Option* opt : app.get_options([](const CLI::Option* o) { return !o->get_group().empty(); })) {
            for (const std::string& n : opt->get_lnames()) known.push_back("--" + n);
            for (const std::string& n : opt->get_snames()) known.push_back("-" + n);
        }
        for (const std::string& arg : app.remaining()) {
            // Leftovers without a dash are not options. If there are no others, control goes on to
            // the tests below.
            if (arg.empty() || arg[0] != '-') continue;
            std::string guess = nearest(arg, known);
            return "unknown option " + arg + (guess.empty() ? "" : "; did you mean " + guess + "?");
        }
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // "--name: ... missing": the value's form, where the option has one.
        std::string text = error.what();
        // Relies on CLI11 putting the option's name before the first colon. Should the text
        // differ, no option matches and the function's last line answers.
        std::string name = text.substr(0, text.find(':'));
        for (const CLI::Option* opt : app.get_options())
            if (opt->check_name(name))
                if (const Form* f = findForm(opt->get_type_name()))
                    return name + ": a value is missing; expected " + f->name + ", " + f->expected;
    }
    // Any missing required argument is reported as a missing library, which fits only as long as
    // the libraries are the one thing required.
    if (dynamic_cast<const CLI::RequiredError*>(&error))
        return std::string("no library given: name one or more ") + kLibrarySuffix + " files";
    if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        std::string text = error.what();
        if (std::size_t at = text.find(" excludes "); at != std::string::npos)
            return text.substr(0, at) + " and " + text.substr(at + 10) + " contradict each other: give one of them";
    }
    return error.what();
}

}  // namespace usage
