// The placeholder generator: reads interface files and writes, for each, a
// library that registers exactly that interface, every member a placeholder
// giving the zero of its type. By default it writes the DLL itself onto the
// placeholder template (dll_writer.h), with no compiler; with --sources it
// writes the C++ of the plug-in instead, for a CMake build. Errors name the
// file and line as a compiler does; on any error nothing is written, and
// what an earlier run wrote is removed, so that nothing goes on from a
// half-right interface.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "dll_writer.h"
#include "interface.h"
#include "interface_file.h"
#include "paths.h"
#include "text.h"
#if defined(PLACEHOLDER_EMBEDDED)
#include "placeholder_templates.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kErrors = 1;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "usage: placeholder INTERFACE... [-o DIR] [--tracing] [--template FILE] [--knows FILE]...\n"
    "       placeholder INTERFACE --sources -o DIR [--name NAME] [--files N] [--knows FILE]...\n"
    "       placeholder --help\n"
    "\n"
    "Reads each interface file and writes DIR/LIBRARY.dll (default DIR: the current\n"
    "folder), a 32-bit Windows plug-in library that registers exactly that interface,\n"
    "each member a placeholder giving the zero of its type. With --tracing, the\n"
    "tracing flavour, whose members report their calls to the debugger. The DLL is\n"
    "written onto the placeholder template: FILE, else the one built into this\n"
    "program, else PlaceholderTemplate.dll beside it (tracing/PlaceholderTemplate.dll\n"
    "for --tracing).\n"
    "\n"
    "With --sources it writes instead DIR/tables-1.cpp ... tables-N.cpp (N from\n"
    "--files, default 1), DIR/classes.h and DIR/plugin.cpp: a plug-in's tables and\n"
    "start routine; DIR/routines.h and DIR/routine_shapes.def: the routines it names,\n"
    "declared; and DIR/description.h, the version resource's description, for\n"
    "add_placeholder_plugin in CMake, with DIR/description.txt, the same as text, and\n"
    "DIR/classes.inc, its classes. With --name, the interface's library must be\n"
    "NAME, the file the build makes.\n"
    "\n"
    "--knows FILE names another interface file, whose classes the declarations may\n"
    "name without a warning.\n"
    "\n"
    "Errors are printed as FILE:LINE: message; the exit status is then 1 and no file\n"
    "is written. Warnings (FILE:LINE: warning: ...) leave the build to go on.\n"
    "Usage errors exit with 2.\n";

int usage(const std::string& message) {
    std::cerr << "placeholder: " << message << "\nplaceholder: run with --help for usage\n";
    return kUsage;
}

// Paths from and to the UTF-8 this program works in: on Windows the file
// system's own UTF-16 names underneath, so that any name opens.
using simhost::pathOf;
using simhost::utf8Of;

// Written beside the target and renamed over it: a reader of DIR never sees
// half a file, and a failed write leaves nothing behind.
bool writeFile(const fs::path& path, std::string_view bytes, std::string& error) {
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            error = "cannot write " + utf8Of(temporary);
            return false;
        }
    }
    std::error_code code;
    fs::rename(temporary, path, code);
    if (code) {
        fs::remove(temporary, code);
        error = "cannot write " + utf8Of(path) + ": " + code.message();
        return false;
    }
    return true;
}

void removeAll(const std::vector<fs::path>& paths) {
    std::error_code ignored;
    for (const fs::path& p : paths) fs::remove(p, ignored);
}

// The interface of a file, or its errors as FILE:LINE: message; its
// warnings the same way. The file's name and texts are the user's: shown
// safe for a terminal.
std::optional<interfaces::Interface> readInterface(const std::string& input, const std::string& name,
                                                   const std::vector<std::string>& known = {},
                                                   bool warn = true) {
    const std::string shown = simhost::shown(input);
    interfaces::File file = interfaces::readFile(input, known, warn);
    if (file.problem == interfaces::File::Problem::Folder) {
        std::cerr << "placeholder: " << shown << " is a folder, not an interface file\n";
        return std::nullopt;
    }
    if (file.problem == interfaces::File::Problem::Unreadable) {
        std::cerr << "placeholder: cannot read " << shown << '\n';
        return std::nullopt;
    }
    std::vector<interfaces::Error>& errors = file.errors;
    std::optional<interfaces::Interface>& in = file.interface;
    if (in && !name.empty() && in->library != name) {
        errors.push_back({in->libraryLine, "the library is " + in->library + ", but the build names it " + name});
        in.reset();
    }
    for (const auto* list : {&file.warnings, &errors})
        for (const interfaces::Error& e : *list)
            std::cerr << shown << ":" << e.line << ": " << simhost::shown(e.message) << '\n';
    return in;
}

int writeSources(const std::string& input, const std::string& directory, const std::string& name,
                 unsigned long files, const std::vector<std::string>& known) {
    const fs::path dir = pathOf(directory);
    std::vector<fs::path> outputs = {dir / "classes.h",  dir / "plugin.cpp", dir / "description.h",
                                     dir / "routines.h", dir / "routine_shapes.def", dir / "description.txt",
                                     dir / "classes.inc"};
    for (unsigned long i = 1; i <= files; ++i) outputs.push_back(dir / ("tables-" + std::to_string(i) + ".cpp"));
    auto in = readInterface(input, name, known);
    if (!in) {
        removeAll(outputs);
        return kErrors;
    }
    interfaces::Sources sources = interfaces::generate(*in, files);
    std::error_code code;
    fs::create_directories(dir, code);
    std::string error;
    std::vector<const std::string*> contents = {&sources.header, &sources.start, &sources.description,
                                                &sources.routines, &sources.shapes, &sources.descriptionText,
                                                &sources.classList};
    for (const std::string& t : sources.tables) contents.push_back(&t);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!writeFile(outputs[i], *contents[i], error)) {
            removeAll(outputs);
            std::cerr << "placeholder: " << error << '\n';
            return kErrors;
        }
    }
    return 0;
}

// The template of the flavour asked for, as the help says.
std::optional<dll_writer::Bytes> findTemplate(const std::string& given, bool tracing,
                                              [[maybe_unused]] const fs::path& program,
                                              std::string& from) {
    std::string bytes;
    if (!given.empty()) {
        from = given;
        if (!interfaces::readBytes(pathOf(given), bytes)) return std::nullopt;
        return dll_writer::Bytes(bytes.begin(), bytes.end());
    }
#if defined(PLACEHOLDER_EMBEDDED)
    from = "the built-in template";
    if (tracing) return dll_writer::Bytes(std::begin(kTracingTemplate), std::end(kTracingTemplate));
    return dll_writer::Bytes(std::begin(kTemplate), std::end(kTemplate));
#else
    const fs::path beside = program.parent_path() / (tracing ? "tracing" : "") / "PlaceholderTemplate.dll";
    from = utf8Of(beside);
    if (!interfaces::readBytes(beside, bytes)) return std::nullopt;
    return dll_writer::Bytes(bytes.begin(), bytes.end());
#endif
}

int writeLibraries(const std::vector<std::string>& inputs, const std::string& directory, bool tracing,
                   const std::string& templateFile, const fs::path& program, const std::vector<std::string>& known) {
    const fs::path dir = pathOf(directory.empty() ? "." : directory);
    // Read all first: a faulty file anywhere writes nothing, and removes the
    // library an earlier run wrote under its name.
    std::vector<interfaces::Interface> read;
    std::vector<fs::path> stale;
    bool faulty = false;
    std::map<std::string, std::string> writtenBy;  // library, interface file: one DLL each
    for (const std::string& input : inputs) {
        auto in = readInterface(input, "", known);
        if (in && !writtenBy.emplace(in->library, input).second) {
            std::cerr << simhost::shown(input) << ":" << in->libraryLine << ": the library "
                      << simhost::shown(in->library) << " is also " << simhost::shown(writtenBy[in->library])
                      << "'s\n";
            in.reset();
        }
        if (in) {
            read.push_back(std::move(*in));
            continue;
        }
        // A faulty NAME.interface names its library NAME; a file named
        // otherwise says nothing of a DLL a user may have beside it.
        faulty = true;
        if (pathOf(input).extension() == ".interface") stale.push_back(dir / (utf8Of(pathOf(input).stem()) + ".dll"));
    }
    // A member that names a routine of its own needs a compiler.
    for (const interfaces::Interface& in : read)
        for (const interfaces::Class& c : in.classes)
            for (const interfaces::Method& m : c.methods)
                if (!m.routine.empty() || !m.setterRoutine.empty()) {
                    std::cerr << simhost::shown(writtenBy[in.library]) << ":" << m.line << ": the routine "
                              << (m.routine.empty() ? m.setterRoutine : m.routine)
                              << " is the plug-in's own C++: build it with --sources (add_placeholder_plugin)\n";
                    stale.push_back(dir / pathOf(in.library + ".dll"));
                    faulty = true;
                }
    if (faulty) {
        removeAll(stale);
        return kErrors;
    }
    std::string from;
    const auto image = findTemplate(templateFile, tracing, program, from);
    if (!image) {
        std::cerr << "placeholder: cannot read the template " << from << '\n';
        return kErrors;
    }
    const dll_writer::Release release = {PLACEHOLDER_VERSION_MAJOR, PLACEHOLDER_VERSION_MINOR,
                                         PLACEHOLDER_VERSION_PATCH, PLACEHOLDER_VERSION,
                                         PLACEHOLDER_COMPANY,       PLACEHOLDER_COPYRIGHT,
                                         PLACEHOLDER_PRODUCT};
    for (const interfaces::Interface& in : read) {
        std::string error;
        const fs::path output = dir / pathOf(in.library + ".dll");
        auto bytes = dll_writer::write(in, *image, tracing, release, error);
        std::error_code code;
        if (bytes) fs::create_directories(dir, code);
        else error = from + ": " + error;
        if (!bytes || !writeFile(output, {reinterpret_cast<const char*>(bytes->data()), bytes->size()}, error)) {
            removeAll({output});
            std::cerr << "placeholder: " << error << '\n';
            return kErrors;
        }
    }
    return 0;
}

int run(const std::vector<std::string>& args, const fs::path& program) {
    std::vector<std::string> inputs, knows;
    std::string directory, name, templateFile;
    bool sources = false, tracing = false, filesGiven = false;
    unsigned long files = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "-o" || arg == "--name" || arg == "--files" || arg == "--template" || arg == "--knows") {
            if (i + 1 == args.size()) return usage(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--files") {
                char* end = nullptr;
                files = std::strtoul(value.c_str(), &end, 10);
                if (value.empty() || *end || files < 1 || files > 1000) return usage("--files takes 1 to 1000");
                filesGiven = true;
            } else if (arg == "--knows") {
                knows.push_back(value);
            } else {
                (arg == "-o" ? directory : arg == "--name" ? name : templateFile) = value;
            }
        } else if (arg == "--sources" || arg == "--tracing") {
            (arg == "--sources" ? sources : tracing) = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) return usage("no interface file given");
    // The classes of the files it knows, read as any interface file is;
    // their warnings are their own build's to give.
    std::vector<std::string> known;
    for (const std::string& file : knows) {
        auto other = readInterface(file, "", {}, false);
        if (!other) return kErrors;
        for (const interfaces::Class& c : other->classes) known.push_back(c.name);
    }
    if (!sources) {
        if (!name.empty() || filesGiven) return usage("--name and --files go with --sources");
        return writeLibraries(inputs, directory, tracing, templateFile, program, known);
    }
    if (tracing || !templateFile.empty()) return usage("--tracing and --template write a DLL, not --sources");
    if (inputs.size() > 1) return usage("one interface file at a time with --sources");
    if (directory.empty()) return usage("no output folder given (-o DIR)");
    return writeSources(inputs.front(), directory, name, files, known);
}

#if !defined(_WIN32)
// Where this program lies, for the template beside it: where the system
// says, else as it was started.
fs::path programPath(const fs::path& argv0) {
    std::error_code code;
    fs::path self = fs::read_symlink("/proc/self/exe", code);
    return code ? argv0 : self;
}
#endif

}  // namespace

#if defined(_WIN32)
// The arguments as Windows has them, in UTF-16, taken to UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8Of(fs::path(argv[i])));
    return run(args, fs::path(argv[0]));
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc), programPath(argv[0]));
}
#endif
