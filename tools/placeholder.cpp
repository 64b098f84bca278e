// The placeholder generator: reads an interface file and writes the C++ of
// a plug-in that registers exactly that interface, every member a
// placeholder giving the zero of its type. Errors name the file and line as
// a compiler does; on any error nothing is written, and what an earlier run
// wrote is removed, so that no build goes on from a half-right interface.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "interface.h"
#include "text.h"

namespace {

constexpr int kErrors = 1;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "usage: placeholder INTERFACE -o DIR [--name NAME] [--files N]\n"
    "       placeholder --help\n"
    "\n"
    "Reads the interface file INTERFACE and writes DIR/tables-1.cpp ... tables-N.cpp\n"
    "(N from --files, default 1), DIR/classes.h and DIR/plugin.cpp: a plug-in's\n"
    "tables and start routine, each member a placeholder; and DIR/description.h,\n"
    "the version resource's description.\n"
    "With --name, the interface's library must be NAME, the file the build makes.\n"
    "Errors are printed as FILE:LINE: message; the exit status is then 1 and no file\n"
    "is written. Warnings (FILE:LINE: warning: ...) leave the build to go on.\n"
    "Usage errors exit with 2.\n";

int usage(const std::string& message) {
    std::cerr << "placeholder: " << message << "\nplaceholder: run with --help for usage\n";
    return kUsage;
}

// Written beside the target and renamed over it: a reader of DIR never sees
// half a file.
bool writeFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            error = "cannot write " + temporary.string();
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) error = "cannot write " + path.string() + ": " + code.message();
    return !code;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input, directory, name;
    unsigned long files = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (arg == "-o" || arg == "--name" || arg == "--files") {
            if (i + 1 == argc) return usage(arg + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--files") {
                char* end = nullptr;
                files = std::strtoul(value.c_str(), &end, 10);
                if (value.empty() || *end || files < 1 || files > 1000) return usage("--files takes 1 to 1000");
            } else {
                (arg == "-o" ? directory : name) = value;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else if (!input.empty()) {
            return usage("one interface file at a time");
        } else {
            input = arg;
        }
    }
    if (input.empty()) return usage("no interface file given");
    if (directory.empty()) return usage("no output folder given (-o DIR)");

    const std::filesystem::path dir(directory);
    std::vector<std::filesystem::path> outputs = {dir / "classes.h", dir / "plugin.cpp", dir / "description.h"};
    for (unsigned long i = 1; i <= files; ++i) outputs.push_back(dir / ("tables-" + std::to_string(i) + ".cpp"));
    auto removeOutputs = [&] {
        std::error_code ignored;
        for (const auto& p : outputs) std::filesystem::remove(p, ignored);
    };

    // A folder opens as a stream on Linux and reads as an empty file.
    std::error_code code;
    if (std::filesystem::is_directory(input, code)) {
        removeOutputs();
        std::cerr << "placeholder: " << simhost::shown(input) << " is a folder, not an interface file\n";
        return kErrors;
    }
    std::ifstream file(input, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) {
        removeOutputs();
        std::cerr << "placeholder: cannot read " << simhost::shown(input) << '\n';
        return kErrors;
    }
    std::vector<interfaces::Error> errors, warnings;
    auto in = interfaces::read(text.str(), errors, &warnings);
    // The file's name and texts are the user's: shown safe for a terminal.
    const std::string shownInput = simhost::shown(input);
    for (const interfaces::Error& w : warnings)
        std::cerr << shownInput << ":" << w.line << ": " << simhost::shown(w.message) << '\n';
    if (in && !name.empty() && in->library != name) {
        errors.push_back({in->libraryLine, "the library is " + in->library + ", but the build names it " + name});
        in.reset();
    }
    if (!in) {
        removeOutputs();
        for (const interfaces::Error& e : errors)
            std::cerr << shownInput << ":" << e.line << ": " << simhost::shown(e.message) << '\n';
        return kErrors;
    }

    interfaces::Sources sources = interfaces::generate(*in, files);
    std::filesystem::create_directories(dir, code);
    std::string error;
    std::vector<const std::string*> contents = {&sources.header, &sources.start, &sources.description};
    for (const std::string& t : sources.tables) contents.push_back(&t);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!writeFile(outputs[i], *contents[i], error)) {
            removeOutputs();
            std::cerr << "placeholder: " << error << '\n';
            return kErrors;
        }
    }
    return 0;
}
